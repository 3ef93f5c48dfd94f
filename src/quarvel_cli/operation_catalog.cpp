/*
 * Holds the list of declared operations as JSON text compiled into the program and offers it in
 * two forms: the raw text, and a parsed catalog that is built on first use and then shared. The
 * command arm takes the parsed form and renders it again, so what it prints follows the record
 * definitions and not the layout of the text. Parsing is a function of its own that reports bad
 * input by throwing, while the shared accessor treats a failure on the built-in text as fatal. A
 * change to an operation is made in the text alone, and the parsed form follows from it.
 */
#include "quarvel_cli/operation_catalog.hpp"

#include <cstdio>
#include <cstdlib>

#include "quarvel_cli/arms.hpp"

namespace quarvel_cli::operation_catalog {

namespace {

// Row order is the catalog order. The generator's row lists its command word
// first on purpose: the printed record puts "host_function" first anyway.
constexpr std::string_view kCatalogText = R"catalog({
  "schema_version": 1,
  "catalog_name": "quarvel-operations",
  "product": "Quarvel",
  "operations": [
    {"id": "quarvel.doctor", "summary": "Check that the Quarvel CLI, its local cache, the project runtime and the bundled sample data are usable.", "owner": "quarvel", "domain": "diagnostics", "stability": "beta",
     "surfaces": ["host-cli"], "bindings": {"host_cli": "doctor"}},
    {"id": "quarvel.operation_catalog", "summary": "Return the declared Quarvel platform automation catalog.", "owner": "quarvel", "domain": "diagnostics", "stability": "beta",
     "surfaces": ["host-cli"], "bindings": {"host_cli": "operation-catalog"}},
    {"id": "quarvel.import_las_bundle", "summary": "Import a LAS file into an optimized local package bundle.", "owner": "quarvel", "domain": "las", "stability": "beta",
     "surfaces": ["host-cli"], "bindings": {"host_cli": "import"}},
    {"id": "quarvel.inspect_las_file", "summary": "Inspect a LAS file and report its summary, encoding, index, issues and curves without writing anything.", "owner": "quarvel", "domain": "las", "stability": "beta",
     "surfaces": ["host-cli"], "bindings": {"host_cli": "inspect-file"}},
    {"id": "quarvel.open_bundle_summary", "summary": "Open a local package bundle and return its summary.", "owner": "quarvel", "domain": "package", "stability": "beta",
     "surfaces": ["host-cli"], "bindings": {"host_cli": "summary"}},
    {"id": "quarvel.list_bundle_curves", "summary": "List the curve mnemonics stored in a local package bundle.", "owner": "quarvel", "domain": "package", "stability": "beta",
     "surfaces": ["host-cli"], "bindings": {"host_cli": "list-curves"}},
    {"id": "quarvel.examples_root", "summary": "Report local example paths and default read options for development.", "owner": "quarvel", "domain": "diagnostics", "stability": "internal",
     "surfaces": ["host-cli"], "bindings": {"host_cli": "examples"}},
    {"id": "quarvel.generate_fixture_packages", "summary": "Generate package fixtures from a LAS corpus for validation workflows.", "owner": "quarvel", "domain": "validation", "stability": "internal",
     "surfaces": ["host-cli", "host-api"], "bindings": {"host_cli": "generate-fixture-packages", "host_function": "quarvel_cli::generate_fixture_packages"}},
    {"id": "quarvel.create_project", "summary": "Create a local Quarvel project with its manifest, catalog and asset folders.", "owner": "quarvel", "domain": "project", "stability": "beta",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::create", "host_cli": "create-project"}},
    {"id": "quarvel.open_project", "summary": "Open a local Quarvel project and bring its catalog schema up to date.", "owner": "quarvel", "domain": "project", "stability": "beta",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::open", "host_cli": "open-project"}},
    {"id": "quarvel.project_summary", "summary": "Summarize the wells, wellbores, asset collections and assets of a local Quarvel project.", "owner": "quarvel", "domain": "project", "stability": "beta",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::summary", "host_cli": "project-summary"}},
    {"id": "quarvel.list_project_wells", "summary": "List the wells recorded in a local Quarvel project.", "owner": "quarvel", "domain": "project", "stability": "beta",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::well_summaries", "host_cli": "list-project-wells"}},
    {"id": "quarvel.list_project_wellbores", "summary": "List the wellbores of one well in a local Quarvel project.", "owner": "quarvel", "domain": "project", "stability": "beta",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::wellbore_summaries", "host_cli": "list-project-wellbores"}},
    {"id": "quarvel.list_project_surveys", "summary": "List survey-backed seismic assets in a local Quarvel project.", "owner": "quarvel", "domain": "project", "stability": "beta",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::project_well_overlay_inventory", "host_cli": "list-project-surveys"}},
    {"id": "quarvel.project_operator_lock", "summary": "Return the operator package lock pinned in a local Quarvel project.", "owner": "quarvel", "domain": "operators", "stability": "beta",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::operator_lock", "host_cli": "project-operator-lock"}},
    {"id": "quarvel.install_operator_package", "summary": "Install an operator package manifest into a local Quarvel project and pin it in the project lock.", "owner": "quarvel", "domain": "operators", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::install_operator_package", "host_cli": "install-operator-package"}},
    {"id": "quarvel.list_project_compute_catalog", "summary": "List the compute functions that apply to a specific project asset under the current operator lock.", "owner": "quarvel", "domain": "compute", "stability": "beta",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::list_compute_catalog", "host_cli": "list-project-compute-catalog"}},
    {"id": "quarvel.list_project_operator_catalog", "summary": "List operators available for a specific project asset under the current operator lock across structured and seismic families.", "owner": "quarvel", "domain": "operators", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::list_operator_catalog", "host_cli": "list-project-operator-catalog"}},
    {"id": "quarvel.preview_project_trace_local_processing", "summary": "Preview a trace-local seismic pipeline for a project survey asset using canonical asset-id requests.", "owner": "quarvel", "domain": "operators", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::preview_trace_local_processing", "host_cli": "preview-project-trace-local-processing"}},
    {"id": "quarvel.run_project_trace_local_processing", "summary": "Run a trace-local seismic pipeline for a project survey asset using canonical asset-id requests.", "owner": "quarvel", "domain": "operators", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::run_trace_local_processing", "host_cli": "run-project-trace-local-processing"}},
    {"id": "quarvel.preview_project_subvolume_processing", "summary": "Preview a subvolume derivation for a project survey asset using canonical asset-id requests.", "owner": "quarvel", "domain": "operators", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::preview_subvolume_processing", "host_cli": "preview-project-subvolume-processing"}},
    {"id": "quarvel.run_project_subvolume_processing", "summary": "Run a subvolume derivation for a project survey asset using canonical asset-id requests.", "owner": "quarvel", "domain": "operators", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::run_subvolume_processing", "host_cli": "run-project-subvolume-processing"}},
    {"id": "quarvel.preview_project_post_stack_neighborhood_processing", "summary": "Preview a post-stack neighborhood pipeline for a project survey asset using canonical asset-id requests.", "owner": "quarvel", "domain": "operators", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::preview_post_stack_neighborhood_processing", "host_cli": "preview-project-post-stack-neighborhood-processing"}},
    {"id": "quarvel.run_project_post_stack_neighborhood_processing", "summary": "Run a post-stack neighborhood pipeline for a project survey asset using canonical asset-id requests.", "owner": "quarvel", "domain": "operators", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::run_post_stack_neighborhood_processing", "host_cli": "run-project-post-stack-neighborhood-processing"}},
    {"id": "quarvel.preview_project_gather_processing", "summary": "Preview a gather-native seismic pipeline for a project survey asset using canonical asset-id requests.", "owner": "quarvel", "domain": "operators", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::preview_gather_processing", "host_cli": "preview-project-gather-processing"}},
    {"id": "quarvel.run_project_gather_processing", "summary": "Run a gather-native seismic pipeline for a project survey asset using canonical asset-id requests.", "owner": "quarvel", "domain": "operators", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::run_gather_processing", "host_cli": "run-project-gather-processing"}},
    {"id": "quarvel.run_project_velocity_scan", "summary": "Run a velocity scan analysis for a project survey asset using canonical asset-id requests.", "owner": "quarvel", "domain": "operators", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::run_velocity_scan", "host_cli": "run-project-velocity-scan"}},
    {"id": "quarvel.preview_well_folder_import", "summary": "Inspect a well-folder import root and summarize discovered source families before commit.", "owner": "quarvel", "domain": "well-import", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::preview_well_folder_import", "host_cli": "preview-well-folder-import"}},
    {"id": "quarvel.preview_well_source_import", "summary": "Inspect selected well source files and propose an import draft before commit.", "owner": "quarvel", "domain": "well-import", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::preview_well_source_import_sources", "host_cli": "preview-well-source-import"}},
    {"id": "quarvel.scan_vendor_project", "summary": "Scan a vendor project folder and return a schema-versioned inventory of import candidates.", "owner": "quarvel", "domain": "vendor-import", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::scan_vendor_project", "host_cli": "vendor-scan"}},
    {"id": "quarvel.plan_vendor_project_import", "summary": "Freeze selected vendor objects into a vendor-import plan with warnings and blocking issues.", "owner": "quarvel", "domain": "vendor-import", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::plan_vendor_project_import", "host_cli": "vendor-plan"}},
    {"id": "quarvel.commit_vendor_project_import", "summary": "Validate or execute a frozen vendor-import plan.", "owner": "quarvel", "domain": "vendor-import", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::commit_vendor_project_import", "host_cli": "vendor-commit"}},
    {"id": "quarvel.vendor_runtime_probe", "summary": "Probe an external vendor runtime and capture structured visibility and open-status diagnostics.", "owner": "quarvel", "domain": "vendor-import", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::probe_vendor_project_runtime", "host_cli": "vendor-runtime-probe"}},
    {"id": "quarvel.vendor_connector_contract", "summary": "Return the declared connector contract for a vendor import surface, including phases and provenance guarantees.", "owner": "quarvel", "domain": "vendor-import", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::vendor_project_connector_contract", "host_cli": "vendor-connector-contract"}},
    {"id": "quarvel.vendor_bridge_capabilities", "summary": "Return the declared bridge capabilities for a vendor import surface, including runtimes and artifact kinds.", "owner": "quarvel", "domain": "vendor-import", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::vendor_project_bridge_capabilities", "host_cli": "vendor-bridge-capabilities"}},
    {"id": "quarvel.vendor_bridge_run", "summary": "Prepare or execute a bridge artifact for a selected vendor object.", "owner": "quarvel", "domain": "vendor-import", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::run_vendor_project_bridge", "host_cli": "vendor-bridge-run"}},
    {"id": "quarvel.vendor_bridge_commit", "summary": "Run bridge preparation and then validate or execute canonical commit for a bridged vendor object.", "owner": "quarvel", "domain": "vendor-import", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::bridge_commit_vendor_project_object", "host_cli": "vendor-bridge-commit"}},
    {"id": "quarvel.inspect_horizon_xyz", "summary": "Inspect horizon xyz files and summarize their points, extents and parsing issues.", "owner": "quarvel", "domain": "seismic", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::inspect_horizon_xyz_files", "host_cli": "inspect-horizon-xyz"}},
    {"id": "quarvel.preview_horizon_source_import", "summary": "Preview how horizon xyz sources map onto a survey store before import.", "owner": "quarvel", "domain": "seismic", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::preview_horizon_source_import", "host_cli": "preview-horizon-source-import"}},
    {"id": "quarvel.list_asset_collections", "summary": "List the asset collections recorded in a local Quarvel project.", "owner": "quarvel", "domain": "project", "stability": "beta",
     "surfaces": ["host-api"], "bindings": {"host_function": "quarvel::QuarvelProject::list_asset_collections"}},
    {"id": "quarvel.list_assets", "summary": "List the assets of a collection in a local Quarvel project.", "owner": "quarvel", "domain": "project", "stability": "beta",
     "surfaces": ["host-api"], "bindings": {"host_function": "quarvel::QuarvelProject::list_assets"}},
    {"id": "quarvel.import_las_asset", "summary": "Import a LAS file into a local Quarvel project as a versioned log asset.", "owner": "quarvel", "domain": "ingest", "stability": "beta",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::import_las", "host_cli": "import-las-asset"}},
    {"id": "quarvel.import_las_asset_with_binding", "summary": "Import a LAS file as a versioned log asset bound to an explicit well and wellbore.", "owner": "quarvel", "domain": "ingest", "stability": "beta",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::import_las_with_binding", "host_cli": "import-las-asset-with-binding"}},
    {"id": "quarvel.import_tops_source_with_binding", "summary": "Import a tops source file as a versioned tops asset bound to an explicit well and wellbore.", "owner": "quarvel", "domain": "ingest", "stability": "beta",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::import_tops_source", "host_cli": "import-tops-source-with-binding"}},
    {"id": "quarvel.resolve_well_panel_source", "summary": "Resolve the well-panel payload used by platform consumers and embedders.", "owner": "quarvel", "domain": "view", "stability": "beta",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::resolve_well_panel_source", "host_cli": "resolve-well-panel-source"}},
    {"id": "quarvel.resolve_survey_map_source", "summary": "Resolve the survey-map payload used by platform consumers and embedders.", "owner": "quarvel", "domain": "map", "stability": "beta",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::resolve_survey_map_source", "host_cli": "resolve-survey-map-source"}},
    {"id": "quarvel.resolve_wellbore_trajectory", "summary": "Resolve the stations of a project wellbore trajectory with minimum-curvature geometry.", "owner": "quarvel", "domain": "geometry", "stability": "beta",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::resolve_wellbore_trajectory", "host_cli": "resolve-wellbore-trajectory"}},
    {"id": "quarvel.resolve_section_well_overlays", "summary": "Project wellbore trajectories onto an inline or crossline section of a project survey asset.", "owner": "quarvel", "domain": "geometry", "stability": "beta",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::resolve_section_well_overlays", "host_cli": "resolve-section-well-overlays"}},
    {"id": "quarvel.run_project_compute", "summary": "Run a compute function on a project asset and publish its output as a derived asset.", "owner": "quarvel", "domain": "compute", "stability": "beta",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel::QuarvelProject::run_compute", "host_cli": "run-project-compute"}},
    {"id": "quarvel.run_avo_reflectivity", "summary": "Compute AVO reflectivity across incidence angles for an elastic interface request.", "owner": "quarvel", "domain": "seismic-analysis", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel_seismic_runtime::avo_reflectivity", "host_cli": "run-avo-reflectivity"}},
    {"id": "quarvel.run_rock_physics_attribute", "summary": "Compute a rock-physics attribute from elastic property samples.", "owner": "quarvel", "domain": "rock-physics", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel_seismic_runtime::rock_physics_attribute", "host_cli": "run-rock-physics-attribute"}},
    {"id": "quarvel.run_avo_intercept_gradient_attribute", "summary": "Compute AVO intercept and gradient attributes from elastic property samples.", "owner": "quarvel", "domain": "seismic-analysis", "stability": "preview",
     "surfaces": ["host-api", "host-cli"], "bindings": {"host_function": "quarvel_seismic_runtime::avo_intercept_gradient_attribute", "host_cli": "run-avo-intercept-gradient-attribute"}},
    {"id": "quarvel.inspect_package_summary", "summary": "Inspect package summary through the package command service.", "owner": "quarvel", "domain": "package", "stability": "beta",
     "surfaces": ["host-api"], "bindings": {"host_function": "quarvel::PackageCommandService::inspect_package_summary"}},
    {"id": "quarvel.inspect_package_metadata", "summary": "Inspect package metadata through the package command service.", "owner": "quarvel", "domain": "package", "stability": "beta",
     "surfaces": ["host-api"], "bindings": {"host_function": "quarvel::PackageCommandService::inspect_package_metadata"}},
    {"id": "quarvel.validate_package", "summary": "Validate a package through the package command service.", "owner": "quarvel", "domain": "validation", "stability": "beta",
     "surfaces": ["host-api"], "bindings": {"host_function": "quarvel::PackageCommandService::validate_package"}},
    {"id": "quarvel.open_package_session", "summary": "Open a mutable package session through the package command service.", "owner": "quarvel", "domain": "session", "stability": "beta",
     "surfaces": ["host-api"], "bindings": {"host_function": "quarvel::PackageCommandService::open_package_session"}}
  ]
}
)catalog";

}  // namespace

// Returns a view of the compiled-in text without copying or parsing it. The literal lives as long
// as the program, so the view stays valid. A row that lists "host-cli" among its surfaces has a
// "host_cli" binding, and one that lists "host-api" has a "host_function" binding; keep both sides
// in step when editing. Of the 56 rows, 7 have only the command binding, 6 only the function
// binding and 43 have both. Adding a row makes 57, and the operation count expected by the doctor
// test must change with it.
std::string_view operation_catalog_json() { return kCatalogText; }

// Turns a given text into a new catalog and keeps nothing between calls. It takes the text as a
// parameter, so it also works on input other than the built-in text. A json::Error is passed on to
// the caller, who can then decide what a failure means; operation_catalog() below is the caller
// that decides to end the program. The result is returned by value and belongs to the caller,
// unlike the shared object that operation_catalog() hands out.
OperationCatalog parse_operation_catalog(std::string_view text) {
  // The template argument selects the record type that the text is read into, so the rules for
  // which keys and values are accepted come from OperationCatalog's own definition. A new key in
  // the rows has to be considered there as well as in the text.
  return quarvel_platform::json::from_str<OperationCatalog>(text);
}

// Gives access to one shared catalog, parsed on the first call and reused by later ones. The
// language guarantees that the initializer of a local static runs once even if several threads
// arrive together: one runs it and the others wait. The reference stays valid until statics are
// destroyed at program exit, so callers need no copy, but code that runs during that destruction
// should not rely on it.
const OperationCatalog& operation_catalog() {
  // The lambda is called on the spot, which lets the initializer contain a try block while the
  // catalog itself stays const. It must not call operation_catalog() again, directly or through a
  // helper, because entering the initializer of a local static a second time from the same thread
  // is undefined behaviour.
  static const OperationCatalog catalog = [] {
    try {
      // Parses the same text that operation_catalog_json() returns, so the raw and the parsed form
      // cannot drift apart. Only json::Error is caught below. Another exception, such as
      // std::bad_alloc, leaves the function with the static still uninitialized, and the next call
      // tries the whole initialization again.
      return parse_operation_catalog(operation_catalog_json());
    } catch (const quarvel_platform::json::Error& e) {
      // The text is fixed at build time: failing here is a defect of the build.
      std::fprintf(stderr, "quarvel operation catalog to parse: %s\n", e.what());
      // Ends the process because there is no catalog to return a reference to. Letting the error
      // escape would make each later call parse the same fixed text and fail in the same way. The
      // message goes to stderr beforehand, as abort runs no destructors and no exit handlers and
      // gives no later chance to explain.
      std::abort();
    }
  }();
  // Reached only with a fully parsed catalog, since the failing path above does not return. The
  // object is const, so sharing one reference among callers cannot let one of them change what
  // another sees.
  return catalog;
}

}  // namespace quarvel_cli::operation_catalog

namespace quarvel_cli::arms {

// Takes the argument list only to match the form of an arm and reads nothing from it. Inside this
// function the plain name means the arm itself, but a name in front of "::" is looked up among
// namespaces and types only, so the qualified call reaches the accessor and does not recurse.
// Rendering starts from the parsed records: the row for generate-fixture-packages lists "host_cli"
// first in the text, yet "host_function" comes first in the output. Whoever needs the exact
// built-in text should use operation_catalog_json() instead.
std::string operation_catalog(const Args&) { return render(operation_catalog::operation_catalog()); }

}  // namespace quarvel_cli::arms
