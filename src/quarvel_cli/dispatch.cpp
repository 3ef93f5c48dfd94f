/*
 * Turns a command line into one handler call and an exit status. main prepares the process and
 * passes the arguments to main_entry, which stores them for the usage text and calls run; run
 * finds the word in the command table, checks the argument count and calls the handler. Most
 * handlers return their document as a string that run writes out, while a printing handler writes
 * its own. Failures travel as exceptions to main_entry, which prints them and returns 1. A missing
 * or unknown word or a wrong count prints the usage instead and counts as a normal return, so the
 * status is 0.
 */
#include "quarvel_cli/dispatch.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <exception>
#include <filesystem>
#include <new>

#include <fmt/format.h>

#include "quarvel_cli/arms.hpp"
#include "quarvel_platform/cpu/level.hpp"
#include "quarvel_platform/paths/paths.hpp"

namespace quarvel_cli {

using quarvel_core::LasError;

namespace {

// Says how a row's n and m are compared with the argument count; count_ok gives each value its
// meaning. Only Range reads m, and Any reads neither.
enum class Rule { Exactly, OneOrTwo, Range, AtLeast, Any };

// Rows are filled by position, so the field order is part of the table's format. `printing` comes
// last with a default so that ordinary rows can leave it out. Each row sets either `arm` or
// `printing`, and run relies on that. The string views refer to literals, which live as long as
// the program.
struct Command {
  std::string_view word;
  Rule rule;
  // Two more than the operands: `create-project <project_root>` has one operand and so n is 3.
  std::size_t n;  // argument count (program path included)
  std::size_t m;  // upper bound for Range
  Arm arm;
  std::string_view usage;          // operands shown in the usage line; empty: no line
  PrintingArm printing = nullptr;  // in place of `arm`
};

using arms::not_available;

// The 50 command words in usage order (`examples` has no usage line).
const std::array<Command, 50> kCommands = {{
    {"doctor", Rule::Exactly, 2, 0, arms::doctor, "doctor"},
    {"operation-catalog", Rule::Exactly, 2, 0, arms::operation_catalog, "operation-catalog"},
    {"create-project", Rule::Exactly, 3, 0, arms::create_project, "create-project <project_root>"},
    {"open-project", Rule::Exactly, 3, 0, arms::open_project, "open-project <project_root>"},
    {"project-summary", Rule::Exactly, 3, 0, arms::project_summary, "project-summary <project_root>"},
    {"import-las-asset", Rule::OneOrTwo, 4, 0, arms::import_las_asset,
     "import-las-asset <project_root> <las_path> [collection_name]"},
    {"import-las-asset-with-binding", Rule::OneOrTwo, 5, 0, arms::import_las_asset_with_binding,
     "import-las-asset-with-binding <project_root> <las_path> <binding_json_path|-> [collection_name]"},
    {"import-tops-source-with-binding", Rule::Range, 5, 7, arms::import_tops_source_with_binding,
     "import-tops-source-with-binding <project_root> <tops_source_path> <binding_json_path|-> "
     "[collection_name] [depth_reference]"},
    {"list-project-wells", Rule::Exactly, 3, 0, arms::list_project_wells, "list-project-wells <project_root>"},
    {"list-project-wellbores", Rule::Exactly, 4, 0, arms::list_project_wellbores,
     "list-project-wellbores <project_root> <well_id>"},
    {"list-project-surveys", Rule::Exactly, 3, 0, arms::list_project_surveys, "list-project-surveys <project_root>"},
    {"resolve-well-panel-source", Rule::Exactly, 4, 0, arms::resolve_well_panel_source,
     "resolve-well-panel-source <project_root> <request_json_path|->"},
    {"resolve-survey-map-source", Rule::Exactly, 4, 0, nullptr,
     "resolve-survey-map-source <project_root> <request_json_path|->", arms::resolve_survey_map_source},
    {"resolve-wellbore-trajectory", Rule::Exactly, 4, 0, arms::resolve_wellbore_trajectory,
     "resolve-wellbore-trajectory <project_root> <wellbore_id>"},
    {"resolve-section-well-overlays", Rule::Exactly, 4, 0, arms::resolve_section_well_overlays,
     "resolve-section-well-overlays <project_root> <request_json_path|->"},
    {"project-operator-lock", Rule::Exactly, 3, 0, arms::project_operator_lock, "project-operator-lock <project_root>"},
    {"install-operator-package", Rule::Exactly, 4, 0, arms::install_operator_package,
     "install-operator-package <project_root> <manifest_path>"},
    {"list-project-compute-catalog", Rule::Exactly, 4, 0, arms::list_project_compute_catalog,
     "list-project-compute-catalog <project_root> <asset_id>"},
    {"list-project-operator-catalog", Rule::Exactly, 4, 0, arms::list_project_operator_catalog,
     "list-project-operator-catalog <project_root> <asset_id>"},
    {"run-project-compute", Rule::Exactly, 4, 0, arms::run_project_compute,
     "run-project-compute <project_root> <request_json_path|->"},
    {"preview-project-trace-local-processing", Rule::Exactly, 4, 0, arms::preview_project_trace_local_processing,
     "preview-project-trace-local-processing <project_root> <request_json_path|->"},
    {"run-project-trace-local-processing", Rule::Exactly, 4, 0, arms::run_project_trace_local_processing,
     "run-project-trace-local-processing <project_root> <request_json_path|->"},
    {"preview-project-subvolume-processing", Rule::Exactly, 4, 0, arms::preview_project_subvolume_processing,
     "preview-project-subvolume-processing <project_root> <request_json_path|->"},
    {"run-project-subvolume-processing", Rule::Exactly, 4, 0, arms::run_project_subvolume_processing,
     "run-project-subvolume-processing <project_root> <request_json_path|->"},
    {"preview-project-post-stack-neighborhood-processing", Rule::Exactly, 4, 0,
     arms::preview_project_post_stack_neighborhood_processing,
     "preview-project-post-stack-neighborhood-processing <project_root> <request_json_path|->"},
    {"run-project-post-stack-neighborhood-processing", Rule::Exactly, 4, 0,
     arms::run_project_post_stack_neighborhood_processing,
     "run-project-post-stack-neighborhood-processing <project_root> <request_json_path|->"},
    {"preview-project-gather-processing", Rule::Exactly, 4, 0, arms::preview_project_gather_processing,
     "preview-project-gather-processing <project_root> <request_json_path|->"},
    {"run-project-gather-processing", Rule::Exactly, 4, 0, arms::run_project_gather_processing,
     "run-project-gather-processing <project_root> <request_json_path|->"},
    {"run-project-velocity-scan", Rule::Exactly, 4, 0, arms::run_project_velocity_scan,
     "run-project-velocity-scan <project_root> <request_json_path|->"},
    {"run-avo-reflectivity", Rule::Exactly, 3, 0, arms::run_avo_reflectivity,
     "run-avo-reflectivity <request_json_path|->"},
    {"run-rock-physics-attribute", Rule::Exactly, 3, 0, arms::run_rock_physics_attribute,
     "run-rock-physics-attribute <request_json_path|->"},
    {"run-avo-intercept-gradient-attribute", Rule::Exactly, 3, 0, arms::run_avo_intercept_gradient_attribute,
     "run-avo-intercept-gradient-attribute <request_json_path|->"},
    {"preview-well-folder-import", Rule::Exactly, 3, 0, arms::preview_well_folder_import,
     "preview-well-folder-import <folder_path>"},
    {"preview-well-source-import", Rule::AtLeast, 4, 0, arms::preview_well_source_import,
     "preview-well-source-import <source_root_path> <source_path>..."},
    {"vendor-scan", Rule::Exactly, 4, 0, arms::vendor_scan, "vendor-scan <vendor> <project_root>"},
    {"vendor-plan", Rule::Exactly, 3, 0, arms::vendor_plan, "vendor-plan <request_json_path|->"},
    {"vendor-commit", Rule::Exactly, 3, 0, arms::vendor_commit, "vendor-commit <request_json_path|->"},
    // clang-format off
    {"vendor-runtime-probe", Rule::Exactly, 3, 0, arms::vendor_runtime_probe, "vendor-runtime-probe <request_json_path|->"},
    {"vendor-connector-contract", Rule::Exactly, 3, 0, arms::vendor_connector_contract, "vendor-connector-contract <vendor>"},
    {"vendor-bridge-capabilities", Rule::Exactly, 3, 0, arms::vendor_bridge_capabilities, "vendor-bridge-capabilities <vendor>"},
    {"vendor-bridge-run", Rule::Exactly, 3, 0, arms::vendor_bridge_run, "vendor-bridge-run <request_json_path|->"},
    {"vendor-bridge-commit", Rule::Exactly, 3, 0, arms::vendor_bridge_commit, "vendor-bridge-commit <request_json_path|->"},
    // clang-format on
    {"inspect-horizon-xyz", Rule::AtLeast, 3, 0, arms::inspect_horizon_xyz, "inspect-horizon-xyz <input.xyz>..."},
    {"preview-horizon-source-import", Rule::AtLeast, 4, 0, arms::preview_horizon_source_import,
     "preview-horizon-source-import <store_path> <input.xyz>..."},
    {"import", Rule::Exactly, 4, 0, arms::import_bundle, "import <input.las> <bundle_dir>"},
    {"inspect-file", Rule::Exactly, 3, 0, arms::inspect_file, "inspect-file <input.las>"},
    {"summary", Rule::Exactly, 3, 0, arms::package_summary, "summary <bundle_dir>"},
    {"list-curves", Rule::Exactly, 3, 0, arms::list_curves, "list-curves <bundle_dir>"},
    {"generate-fixture-packages", Rule::Exactly, 4, 0, arms::generate_fixture_packages,
     "generate-fixture-packages <input_root> <output_root>"},
    {"examples", Rule::Any, 0, 0, arms::examples, ""},
}};

// Checks the number of entries only, never their content. It is what lets the handlers index args
// without testing its size, so a row's numbers must cover each index its handler uses
// unconditionally.
bool count_ok(const Command& c, std::size_t count) {
  switch (c.rule) {
    case Rule::Exactly: return count == c.n;
    // One optional trailing operand: import-las-asset has n = 4, so 4 or 5 entries pass and 3 or 6
    // do not.
    case Rule::OneOrTwo: return count == c.n || count == c.n + 1;
    // Both ends are included: import-tops-source-with-binding has 5 and 7, which leaves room for
    // two optional operands.
    case Rule::Range: return count >= c.n && count <= c.m;
    case Rule::AtLeast: return count >= c.n;
    case Rule::Any: return true;
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new rule is not handled.
  return false;
}

// Copy of the arguments for print_usage, which takes no parameters. It is empty until main_entry
// fills it, so a direct call to run before that shows the fallback program name.
Args g_process_args;

}  // namespace

namespace arms {
std::string not_available(const Args& args) {
  throw LasError::validation(
      fmt::format("command `{}` is not available in this build", args.size() > 1 ? args[1] : ""));
}
}  // namespace arms

// Falls back to a fixed name in two cases: there are no arguments at all, which a caller of exec
// can bring about, or args[0] yields no file name.
std::string program_name(const Args& args) {
  if (args.empty()) return "quarvel";
  return quarvel_platform::paths::file_name_text(args[0]).value_or("quarvel");
}

// Rows with an empty usage text are left out, so the 50 rows give a heading and 49 command lines.
// With the program name "quarvel" the first of these reads "  quarvel doctor".
std::vector<std::string> usage_lines(std::string_view program) {
  std::vector<std::string> lines;
  lines.emplace_back("Usage:");
  for (const auto& c : kCommands)
    if (!c.usage.empty()) lines.push_back(fmt::format("  {} {}", program, c.usage));
  return lines;
}

// Writes line by line to standard error and gives up at the first write error, without reporting
// it: the stream that would carry the message is the one that failed.
void print_usage() {
  for (const auto& line : usage_lines(program_name(g_process_args))) {
    std::string out = line + "\n";
    try {
      write_all(2, out);
    } catch (const LasError&) {
      return;
    }
  }
}

// The handler's exceptions pass through untouched; turning them into messages and a status is left
// to main_entry.
void run(const Args& args) {
  // args[1] is read below, so an empty command line has to leave here.
  if (args.size() < 2) return print_usage();
  const Command* found = nullptr;
  for (const auto& c : kCommands)
    if (c.word == args[1]) {
      // Points into the constant table, so it stays valid after the loop.
      found = &c;
      break;
    }
  // The null test must come first, since count_ok dereferences the row.
  if (!found || !count_ok(*found, args.size())) return print_usage();
  // Must be tested before `arm` is called, because a printing row has a null arm. Such a handler
  // also gets no newline added here.
  if (found->printing != nullptr) return found->printing(args);
  // The whole document is built before the first byte is written, so a handler that throws leaves
  // standard output empty.
  std::string document = found->arm(args);
  // Added to the string so that document and newline go out in one write_all call.
  document.push_back('\n');
  write_all(1, document);
}

namespace {
// Called from inside the catch blocks of main_entry, whose sibling handlers would not catch a
// second exception. Both building the text and writing it can throw, so everything is swallowed
// here and the status is still 1.
int report_failure(const LasError& e) {
  try {
    write_all(2, e.display() + "\n");
  } catch (...) {
  }
  return 1;
}
}  // namespace

// Stores the arguments before run, because the usage text takes the program name from that copy.
int main_entry(const Args& args) {
  g_process_args = args;
  // The order of the handlers matters: std::bad_alloc derives from std::exception, so placed after
  // the general handler it would never be reached.
  try {
    run(args);
    return 0;
  } catch (const LasError& e) {
    return report_failure(e);
  } catch (const quarvel_platform::json::Error& e) {
    // Wrapped as a LasError so that JSON failures are printed through the same display text as the
    // others.
    return report_failure(LasError::json(e));
  } catch (const std::bad_alloc&) {
    // Out of memory ends as any other failure, never as an abort.
    return report_failure(LasError::os(ENOMEM));
  } catch (const std::exception& e) {
    // Last resort for standard exceptions that have no handler of their own; only their what()
    // text survives.
    return report_failure(LasError::io(e.what()));
  }
}

// Being inside a namespace, this is not where the language starts the program; a global main has
// to call it. The signal setting comes first so that it covers each write that follows.
int main(int argc, char** argv) {
  // A closed pipe must surface as a write error, not kill the process silently.
  std::signal(SIGPIPE, SIG_IGN);
  // Read before any work: a QUARVEL_CPU_LEVEL that names no level ends the
  // run here.
  quarvel_platform::cpu::level();
  // Copies argc strings, leaving out the null pointer that ends argv.
  Args args(argv, argv + argc);
  return main_entry(args);
}

}  // namespace quarvel_cli
