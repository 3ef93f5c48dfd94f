/*
 * Builds a JSON health report from six checks of the host and the program. The process state the
 * checks depend on is captured once in a DoctorEnvironment and passed down, so the report can also
 * be built for an environment put together by hand. The helpers turn a LasError into a returned
 * error text, so one failed check does not keep the later ones from running. Each result is pushed
 * to one array, and the totals are counted from that array at the end. A "fail" makes the whole
 * report fail, while a "warn" is only counted. Two checks touch the disk: one writes a probe file
 * in the cache, the other creates a temporary project.
 */
#include "quarvel_cli/doctor.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "quarvel_cli/arms.hpp"
#include "quarvel_cli/operation_catalog.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_package/storage/files.hpp"
#include "quarvel_package/storage/paths.hpp"
#include "quarvel_parser/parser/reader.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"

namespace quarvel_cli {

using quarvel_core::LasError;
namespace files = quarvel_package::storage::files;
using quarvel_package::storage::display_text;

namespace {

// Copies the value, because a later change to the environment can invalidate the pointer from
// getenv. A variable that is set but empty gives an empty string, not nullopt.
std::optional<std::string> env_bytes(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// Treats a value that is not valid UTF-8 as unset. For QUARVEL_HOME this means the cache root
// falls back to the home folder.
std::optional<std::string> env_text(const char* name) {
  auto v = env_bytes(name);
  if (v && !quarvel_platform::text::is_valid_utf8(*v)) return std::nullopt;
  return v;
}

std::string os_text(int err) { return LasError::os(err).message(); }

// Elements of an initializer_list are const, so each value is copied out of the list by set; a
// std::move at the call only saves the copy into it.
json::Value object(std::initializer_list<std::pair<const char*, json::Value>> members) {
  json::Value v = json::Value::object();
  for (const auto& [k, x] : members) v.set(k, x);
  return v;
}

json::Value path_value(const fs::path& p) { return json::Value(display_text(p)); }

constexpr std::string_view kOs =
#if defined(__APPLE__)
    "macos";
#elif defined(__linux__)
    "linux";
#elif defined(_WIN32)
    "windows";
#else
    "unknown";
#endif

// Fixed by the preprocessor, so it names the architecture the program was built for: an x86_64
// build run under emulation still reports x86_64.
constexpr std::string_view kArch =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#elif defined(__i386__)
    "x86";
#elif defined(__arm__)
    "arm";
#else
        "unknown";
#endif

// Everything but Windows counts as "unix", even where kOs is "unknown".
constexpr std::string_view kFamily =
#if defined(_WIN32)
    "windows";
#else
    "unix";
#endif

}  // namespace

// Gathers everything without failing on a missing item: absent values stay unset, and `executable`
// holds either a path or the text of the error.
DoctorEnvironment DoctorEnvironment::from_process() {
  DoctorEnvironment env;
  env.quarvel_home = env_text("QUARVEL_HOME");
  env.home = env_bytes("HOME");
  env.userprofile = env_bytes("USERPROFILE");
  env.sample_las = env_text("QUARVEL_SAMPLE_LAS");
  std::error_code ec;
  // The error_code overload reports a working directory that has been deleted through ec instead
  // of throwing; current_dir then stays unset.
  fs::path cwd = fs::current_path(ec);
  if (!ec) env.current_dir = cwd;
  char buf[4096];
  // readlink adds no terminating null and cuts a long target silently. So n is used as the length,
  // and a result that fills all 4096 bytes is reported as too long, since it cannot be told from a
  // cut one; 4095 bytes is the longest accepted. Where /proc does not exist the call fails and its
  // error text is kept.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n < 0) env.executable = os_text(errno);
  else if (static_cast<std::size_t>(n) == sizeof buf) env.executable = os_text(ENAMETOOLONG);
  else env.executable = fs::path(std::string(buf, static_cast<std::size_t>(n)));
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR is treated like an unset one.
  env.temp_dir = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
  return env;
}

// Gives each check the same four members. checks_with_status later looks for "status" by that
// name, so the two must stay in step.
json::Value doctor_check(std::string_view name, std::string_view status, std::string_view message,
                         json::Value details) {
  return object({{"name", json::Value(name)},
                 {"status", json::Value(status)},
                 {"message", json::Value(message)},
                 {"details", std::move(details)}});
}

// Tolerates any JSON: a value that is not an array gives 0, and entries that are not objects or
// have no string "status" are skipped.
std::size_t checks_with_status(const json::Value& checks, std::string_view status) {
  std::size_t n = 0;
  if (!checks.is_array()) return 0;
  for (const auto& c : checks.items()) {
    const json::Value* s = c.is_object() ? c.find("status") : nullptr;
    if (s && s->is_string() && s->as_string() == status) ++n;
  }
  return n;
}

std::optional<fs::path> home_dir(const DoctorEnvironment& env) {
  if (env.home) return fs::path(*env.home);
  if (env.userprofile) return fs::path(*env.userprofile);
  return std::nullopt;
}

// QUARVEL_HOME wins over the home folder and gets no ".quarvel" level: /srv/q gives /srv/q/cache,
// while a home of /home/u gives /home/u/.quarvel/cache.
Outcome<fs::path> quarvel_cache_root(const DoctorEnvironment& env) {
  if (env.quarvel_home) return fs::path(*env.quarvel_home) / "cache";
  if (auto home = home_dir(env)) return *home / ".quarvel" / "cache";
  // The explicit std::string selects the error alternative; a bare literal could convert to a path
  // as well and would be ambiguous.
  return std::string("Could not determine home directory for Quarvel cache.");
}

// Tests by doing rather than by reading permission bits: it creates the folder if needed, writes a
// small file and removes it. The folder itself stays behind.
Outcome<fs::path> writable_cache_check(const DoctorEnvironment& env) {
  auto root = quarvel_cache_root(env);
  if (auto* err = std::get_if<std::string>(&root)) return *err;
  const fs::path& dir = std::get<fs::path>(root);
  try {
    files::create_dirs(dir);
    // The process id keeps two runs at the same time from using the same probe file.
    fs::path probe = dir / fmt::format(".doctor-write-test-{}", ::getpid());
    files::write_bytes(probe, "quarvel doctor\n");
    // Part of the test: a failed removal is also reported as a failed check.
    files::remove_file(probe);
  } catch (const LasError& e) {
    return e.message();
  }
  return dir;
}

Outcome<json::Value> project_runtime_check(const DoctorEnvironment& env) {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives a negative count, which is reported instead of ending up in the
  // folder name.
  if (millis < 0) return std::string("second time provided was later than self");
  // Process 4321 at millisecond 1700000000000 gets quarvel-doctor-4321-1700000000000.
  fs::path root = env.temp_dir / fmt::format("quarvel-doctor-{}-{}", ::getpid(), millis);
  // Our own folder, private to this user: never one that is already there.
  if (::mkdir(root.c_str(), 0700) != 0) return os_text(errno);
  json::Value summary;
  // `project` is local to this block, so it is destroyed before the folder is removed below.
  try {
    auto project = quarvel_project::project::QuarvelProject::create(root);
    summary = quarvel_platform::json::to_value(project.summary());
  } catch (const LasError& e) {
    return e.display();
  } catch (const quarvel_platform::json::Error& e) {
    return LasError::json(e).display();
  }
  // The check has already succeeded here, so a failed clean-up does not change its result. The
  // reported root normally no longer exists.
  try {
    files::remove_tree(root);
  } catch (const LasError&) {
  }
  return object({{"temporary_project_root", path_value(root)}, {"summary", std::move(summary)}});
}

// The order is the priority, since sample_workflow_check stops at the first file that exists: the
// explicit variable, then the working directory, then the folders above the executable.
std::vector<fs::path> sample_las_candidates(const DoctorEnvironment& env) {
  std::vector<fs::path> out;
  if (env.sample_las) out.emplace_back(*env.sample_las);
  if (env.current_dir) out.push_back(*env.current_dir / "examples" / "sample.las");
  if (const auto* exe = std::get_if<fs::path>(&env.executable)) {
    fs::path at = *exe;
    // Tries up to six levels, starting with the executable's own path. For /opt/q/bin/quarvel
    // these are that path, /opt/q/bin, /opt/q, /opt and /, five in all.
    for (int i = 0; i < 6 && !at.empty(); ++i) {
      out.push_back(at / "examples" / "sample.las");
      fs::path parent = at.parent_path();
      // The root is its own parent, so without this the same candidate would be added again.
      if (parent == at) break;
      at = parent;
    }
  }
  return out;
}

// The first candidate that exists decides the result. If it cannot be parsed the check fails at
// once, even if a later candidate would be readable.
std::variant<SampleRead, SampleNotFound, SampleFailed> sample_workflow_check(const DoctorEnvironment& env) {
  auto candidates = sample_las_candidates(env);
  for (const auto& c : candidates) {
    if (!files::exists(c)) continue;
    try {
      auto doc = quarvel_parser::parser::import_las_file(c);
      auto names = doc.curve_names();
      json::Value samples;
      // front() needs a non-empty list. The sample count is the length of the first curve alone,
      // and `samples` keeps its default value when there is none.
      if (!names.empty())
        if (const auto* curve = doc.get_curve(names.front())) samples = json::Value(std::uint64_t{curve->len()});
      return SampleRead{object({{"path", path_value(c)},
                                {"curve_count", json::Value(std::uint64_t{names.size()})},
                                {"sample_count", std::move(samples)}})};
    } catch (const LasError& e) {
      return SampleFailed{e.display()};
    }
  }
  // Lists the paths tried, so the reader can see where a sample would have been found.
  json::Value searched = json::Value::array();
  for (const auto& c : candidates) searched.push(path_value(c));
  return SampleNotFound{object({{"searched_paths", std::move(searched)}})};
}

json::Value doctor_report() { return doctor_report(DoctorEnvironment::from_process()); }

json::Value doctor_report(const DoctorEnvironment& env) {
  json::Value checks = json::Value::array();
  auto fail_details = [](std::string text) { return object({{"error", json::Value(std::move(text))}}); };

  if (const auto* exe = std::get_if<fs::path>(&env.executable))
    checks.push(doctor_check("native_runtime", "pass", "Quarvel CLI executable is available.",
                             object({{"version", json::Value(kCliVersion)}, {"path", path_value(*exe)}})));
  else
    checks.push(doctor_check("native_runtime", "fail", "Quarvel CLI executable path could not be resolved.",
                             fail_details(std::get<std::string>(env.executable))));

  checks.push(
      doctor_check("platform", "pass", "Host platform detected.",
                   object({{"os", json::Value(kOs)}, {"arch", json::Value(kArch)}, {"family", json::Value(kFamily)}})));

  auto cache = writable_cache_check(env);
  if (const auto* dir = std::get_if<fs::path>(&cache))
    checks.push(doctor_check("writable_cache", "pass", "Quarvel cache directory is writable.",
                             object({{"path", path_value(*dir)}})));
  else
    checks.push(doctor_check("writable_cache", "fail", "Quarvel cache directory is not writable.",
                             fail_details(std::get<std::string>(cache))));

  auto project = project_runtime_check(env);
  if (auto* details = std::get_if<json::Value>(&project))
    checks.push(doctor_check("project_runtime", "pass",
                             "Local project runtime can create and summarize a temporary project.",
                             std::move(*details)));
  else
    checks.push(doctor_check("project_runtime", "fail",
                             "Local project runtime failed to create or summarize a temporary project.",
                             fail_details(std::get<std::string>(project))));

  // There is no fail branch: once the call has returned, the check only reports what the catalog
  // holds.
  const auto& catalog = operation_catalog::operation_catalog();
  checks.push(doctor_check("operation_catalog", "pass", "Operation catalog is embedded and readable.",
                           object({{"catalog_name", json::Value(catalog.catalog_name)},
                                   {"schema_version", json::Value(std::uint64_t{catalog.schema_version})},
                                   {"operation_count", json::Value(std::uint64_t{catalog.operations.size()})}})));

  auto sample = sample_workflow_check(env);
  if (auto* read = std::get_if<SampleRead>(&sample))
    checks.push(
        doctor_check("sample_workflow", "pass", "Bundled sample LAS file can be parsed.", std::move(read->details)));
  else if (auto* missing = std::get_if<SampleNotFound>(&sample))
    checks.push(doctor_check("sample_workflow", "warn",
                             "No bundled sample LAS file was found from this install context.",
                             std::move(missing->details)));
  else
    checks.push(doctor_check("sample_workflow", "fail", "Bundled sample LAS file exists but could not be parsed.",
                             fail_details(std::get<SampleFailed>(sample).error)));

  // Counted from the finished array, so a new check must be pushed above this point.
  std::size_t failures = checks_with_status(checks, "fail");
  std::size_t warnings = checks_with_status(checks, "warn");
  std::size_t count = checks.items().size();
  // With six checks, no failure and one warning, "ok" is true, "status" is "pass" and "warnings"
  // is 1.
  return object({{"ok", json::Value(failures == 0)},
                 {"status", json::Value(failures == 0 ? "pass" : "fail")},
                 {"product", json::Value("Quarvel")},
                 {"doctor_schema_version", json::Value(1)},
                 {"cli_version", json::Value(kCliVersion)},
                 {"summary", object({{"checks", json::Value(std::uint64_t{count})},
                                     {"failures", json::Value(std::uint64_t{failures})},
                                     {"warnings", json::Value(std::uint64_t{warnings})}})},
                 {"checks", std::move(checks)}});
}

namespace arms {

// A failing report is returned like a good one, so the exit status is still 0; a script has to
// read "ok" from the document.
std::string doctor(const Args&) { return render(doctor_report()); }

}  // namespace arms

}  // namespace quarvel_cli
