// The compute and operator catalogs of one asset, and the conversion of a
// compute catalog entry into an operator catalog entry.

#include "quarvel_project/project/compute/compute_catalogs.hpp"

#include <fmt/format.h>

#include "quarvel_compute/registry/registry.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_package/storage/package.hpp"
#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/compute/operator_lock.hpp"
#include "quarvel_project/project/packages/log_import.hpp"
#include "quarvel_project/project/packages/seismic_asset_metadata.hpp"
#include "quarvel_project/project/seismic/operator_catalog.hpp"
#include "quarvel_project/project/wells/marker_horizon_residuals.hpp"
#include "quarvel_project/project_contracts/operator_contracts.hpp"

namespace quarvel_project::project::inline compute {

namespace ops = quarvel_operators;
namespace registry = quarvel_compute::registry;
using quarvel_core::LasError;
using quarvel_platform::json::plain_decimal;
using project_contracts::project_compute_contract_ref;

namespace {

// Tells whether the project's resolved packages include the built-in one. `list_compute_catalog`
// offers the registry's own functions only when this is true, so a project without that package
// sees external operators alone.
bool built_in_package_locked(const std::vector<OperatorPackageManifest>& packages) {
  for (const auto& p : packages)
    if (p.package_name == quarvel_compute::functions::kBuiltinOperatorPackage) return true;
  return false;
}

// The starting point for each listing. It carries the family even if nothing replaces it, so the
// later conversion can still choose the right subject kind for a catalog without functions.
ComputeCatalog empty_catalog(AssetSemanticFamily family) {
  ComputeCatalog catalog;
  catalog.asset_family = family;
  return catalog;
}

// The asset's curve descriptors (classified afresh when its manifest has
// none) and the session mnemonics of its all-numeric curves.
LogCatalogContext log_catalog_context(const AssetRecord& asset) {
  LogCatalogContext context;
  context.descriptors = asset.manifest.curve_semantics;
  // The manifest's descriptors are preferred; only an empty list causes the curves to be
  // classified from the package. The result is used for this listing and is not written back to
  // the manifest.
  if (context.descriptors.empty()) context.descriptors = classify_log_curves_from_package(asset.package_path);
  // The package is opened even when the manifest has descriptors, because which curves are numeric
  // is decided from their data here.
  const auto session = quarvel_package::storage::open_package(asset.package_path);
  for (const auto& curve : session.file().curves.items)
    if (curve.numeric_data()) context.numeric_curve_names.push_back(curve.session_mnemonic());
  return context;
}

// Takes the entries by value and moves them over, so a temporary list is not copied. New entries
// go behind the existing ones, which keeps built-in functions ahead of external operators.
void append(std::vector<ComputeCatalogEntry>& to, std::vector<ComputeCatalogEntry> entries) {
  for (auto& e : entries) to.push_back(std::move(e));
}

}  // namespace

// Decides which asset kinds have a compute catalog at all. Six kinds map to a family; the others
// throw a validation error whose text depends on the group they belong to. There is no default
// label, so a compiler can warn when a new kind is added without a decision here.
AssetSemanticFamily asset_semantic_family(AssetKind kind) {
  switch (kind) {
    case AssetKind::Log: return AssetSemanticFamily::Log;
    case AssetKind::Trajectory: return AssetSemanticFamily::Trajectory;
    case AssetKind::TopSet: return AssetSemanticFamily::TopSet;
    case AssetKind::WellMarkerSet: return AssetSemanticFamily::WellMarkerSet;
    case AssetKind::PressureObservation: return AssetSemanticFamily::PressureObservation;
    case AssetKind::DrillingObservation: return AssetSemanticFamily::DrillingObservation;
    case AssetKind::WellMarkerHorizonResidualSet:
      throw LasError::validation("compute catalog is not implemented for well marker horizon residual assets");
    case AssetKind::CheckshotVspObservationSet:
    case AssetKind::ManualTimeDepthPickSet:
    case AssetKind::WellTieObservationSet:
    case AssetKind::WellTimeDepthAuthoredModel:
    case AssetKind::RawSourceBundle:
      throw LasError::validation("compute catalog is not implemented for well time-depth observation/model assets");
    case AssetKind::WellTimeDepthModel:
      throw LasError::validation("compute catalog is not implemented for well time-depth model assets");
    // Leaves the switch for the throw below, which also covers a value outside the enumeration, so
    // the function cannot end without a result.
    case AssetKind::SeismicTraceData: break;
  }
  throw LasError::validation("compute catalog is not implemented for seismic assets yet");
}

// Lists the operators of the locked packages that apply to one family, in package order and then
// operator order. `log_context` is passed on to the availability check of each operator; callers
// give nullptr for families other than Log.
std::vector<ComputeCatalogEntry> external_operator_catalog_entries(const std::vector<OperatorPackageManifest>& packages,
                                                                   AssetSemanticFamily family,
                                                                   const LogCatalogContext* log_context) {
  std::vector<ComputeCatalogEntry> entries;
  for (const auto& package : packages) {
    // The built-in functions already come from the compute registry, so listing this package as
    // well would show them twice.
    if (package.package_name == quarvel_compute::functions::kBuiltinOperatorPackage) continue;
    for (const auto& op : package.operators)
      if (op.asset_family == family)
        entries.push_back(quarvel_compute::operators::available_catalog_entry_for_operator(op, log_context));
  }
  return entries;
}

// Maps operator ids to their manifests, the built-in package included, so that registry functions
// can pick up manifest data too.
std::map<std::string, OperatorManifest> operator_manifest_index(const std::vector<OperatorPackageManifest>& packages) {
  std::map<std::string, OperatorManifest> index;
  // `emplace` does not overwrite: if two packages declare the same operator id, the manifest of
  // the earlier package stays.
  for (const auto& package : packages)
    for (const auto& op : package.operators) index.emplace(op.id, op);
  return index;
}

std::string operator_group_id(std::string_view category) { return ops::group_id(category); }

// A compute entry has a single description, so it fills both text fields, and the third field
// stays empty.
ops::OperatorDocumentation compute_operator_documentation(const ComputeCatalogEntry& entry) {
  return ops::OperatorDocumentation{entry.metadata.description, entry.metadata.description, std::nullopt};
}

std::vector<ops::OperatorParameterDoc> compute_parameter_docs(const ComputeCatalogEntry& entry) {
  std::vector<ops::OperatorParameterDoc> docs;
  for (const auto& definition : entry.parameters) docs.push_back(compute_parameter_doc(definition));
  return docs;
}

ops::OperatorParameterDoc compute_parameter_doc(const ComputeParameterDefinition& definition) {
  ops::OperatorParameterDoc doc;
  // Keeps a missing number missing, so an absent bound does not turn into a zero; numbers that are
  // present become decimal text.
  const auto decimal = [](const std::optional<double>& v) -> std::optional<std::string> {
    if (!v) return std::nullopt;
    return plain_decimal(*v);
  };
  // The values are assigned by position, so their order must follow the fields of
  // OperatorParameterDoc. The fifth value is true when there is no default. It tests whether the
  // optional is set and not the number in it: a default of 0.0 still counts as a default.
  if (const auto* n = std::get_if<registry::NumberParameterDefinition>(&definition)) {
    doc = {n->name, n->label, n->description,  "number",       !n->default_value, decimal(n->default_value),
           n->unit, {},       decimal(n->min), decimal(n->max)};
  } else if (const auto* s = std::get_if<registry::StringParameterDefinition>(&definition)) {
    // A text default is passed on unchanged. There is no unit, list of choices or range for a
    // string, so those places are left empty.
    doc = {s->name,      s->label, s->description, "string",    !s->default_value, s->default_value,
           std::nullopt, {},       std::nullopt,   std::nullopt};
  } else {
    // The last of the three alternatives. `std::get` throws for any other, so a new parameter type
    // would fail here instead of being described as a boolean.
    const auto& b = std::get<registry::BooleanParameterDefinition>(definition);
    std::optional<std::string> default_text;
    // The outer test asks whether a default exists and the inner one reads it, so a default of
    // false becomes the text "false" and not a missing default.
    if (b.default_value) default_text = *b.default_value ? "true" : "false";
    doc = {b.name,       b.label,           b.description, "boolean",   !b.default_value, std::move(default_text),
           std::nullopt, {"true", "false"}, std::nullopt,  std::nullopt};
  }
  return doc;
}

const std::string& compute_parameter_name(const ComputeParameterDefinition& definition) {
  return registry::parameter_name(definition);
}

// Looks the label up by the position of the active alternative: index 1 gives "curve_pair". The
// views point to string literals and stay valid after the call.
std::string_view compute_input_spec_label(const ComputeInputSpec& spec) {
  static constexpr std::string_view kLabels[] = {"single_curve",
                                                 "curve_pair",
                                                 "trajectory_asset",
                                                 "top_set_asset",
                                                 "well_marker_set_asset",
                                                 "pressure_observation_asset",
                                                 "drilling_observation_asset"};
  // Checks only that the numbers of labels and alternatives agree. Reordering the alternatives of
  // ComputeInputSpec still compiles and would give wrong labels, so the list above has to be
  // reordered with them.
  static_assert(std::size(kLabels) == std::variant_size_v<ComputeInputSpec>);
  return kLabels[spec.index()];
}

// Only the unavailable alternative carries reasons, and they are passed on; whatever else the
// variant holds counts as available.
ops::OperatorAvailability operator_availability_from_compute(const ComputeAvailability& availability) {
  if (const auto* u = std::get_if<registry::UnavailableCompute>(&availability))
    return ops::OperatorUnavailable{u->reasons};
  return ops::OperatorAvailable{};
}

// Collects input labels and parameter names once, then moves them into the detail type of the
// family. Each call takes one branch, so the moved lists are not used again.
ops::OperatorDetail operator_detail_from_compute_entry(AssetSemanticFamily family, const ComputeCatalogEntry& entry) {
  std::vector<std::string> input_kinds;
  for (const auto& spec : entry.input_specs) input_kinds.emplace_back(compute_input_spec_label(spec));
  std::vector<std::string> parameter_names;
  for (const auto& definition : entry.parameters) parameter_names.push_back(compute_parameter_name(definition));
  switch (family) {
    case AssetSemanticFamily::Log: {
      // Only the log detail has binding names, along with the default output mnemonic and the
      // output curve type. Only the parameter name of each candidate is kept.
      std::vector<std::string> binding_names;
      for (const auto& candidate : entry.binding_candidates) binding_names.push_back(candidate.parameter_name);
      return ops::LogComputeDetail{entry.metadata.default_output_mnemonic,
                                   std::string(quarvel_compute::semantics::name(entry.metadata.output_curve_type)),
                                   std::move(input_kinds), std::move(parameter_names), std::move(binding_names)};
    }
    case AssetSemanticFamily::Trajectory:
      return ops::TrajectoryComputeDetail{std::move(input_kinds), std::move(parameter_names)};
    case AssetSemanticFamily::TopSet:
      return ops::TopSetComputeDetail{std::move(input_kinds), std::move(parameter_names)};
    case AssetSemanticFamily::WellMarkerSet:
      return ops::WellMarkerComputeDetail{std::move(input_kinds), std::move(parameter_names)};
    case AssetSemanticFamily::PressureObservation:
      return ops::PressureComputeDetail{std::move(input_kinds), std::move(parameter_names)};
    // Leaves the switch for the return below, so every path returns a detail. The mappings that
    // follow use the same pattern for their last case.
    case AssetSemanticFamily::DrillingObservation: break;
  }
  return ops::DrillingComputeDetail{std::move(input_kinds), std::move(parameter_names)};
}

// Has to stay in step with the detail chosen in `operator_detail_from_compute_entry`: both go into
// the same catalog entry, and a new family needs a case in each.
ops::OperatorFamily operator_family_for_compute_asset_family(AssetSemanticFamily family) {
  switch (family) {
    case AssetSemanticFamily::Log: return ops::OperatorFamily::LogCompute;
    case AssetSemanticFamily::Trajectory: return ops::OperatorFamily::TrajectoryCompute;
    case AssetSemanticFamily::TopSet: return ops::OperatorFamily::TopSetCompute;
    case AssetSemanticFamily::WellMarkerSet: return ops::OperatorFamily::WellMarkerCompute;
    case AssetSemanticFamily::PressureObservation: return ops::OperatorFamily::PressureCompute;
    case AssetSemanticFamily::DrillingObservation: break;
  }
  return ops::OperatorFamily::DrillingCompute;
}

// Gives the subject kind of the whole catalog, while the function above gives the family of each
// operator in it.
ops::OperatorSubjectKind operator_subject_kind_for_compute_asset_family(AssetSemanticFamily family) {
  switch (family) {
    case AssetSemanticFamily::Log: return ops::OperatorSubjectKind::Log;
    case AssetSemanticFamily::Trajectory: return ops::OperatorSubjectKind::Trajectory;
    case AssetSemanticFamily::TopSet: return ops::OperatorSubjectKind::TopSet;
    case AssetSemanticFamily::WellMarkerSet: return ops::OperatorSubjectKind::WellMarkerSet;
    case AssetSemanticFamily::PressureObservation: return ops::OperatorSubjectKind::PressureObservation;
    case AssetSemanticFamily::DrillingObservation: break;
  }
  return ops::OperatorSubjectKind::DrillingObservation;
}

// The two enumerations share a name but live in different namespaces. Mapping them case by case
// keeps the result right even if their numeric values differ, which a cast would not.
ops::OperatorOutputLifecycle operator_output_lifecycle_from_manifest(
    quarvel_compute::operators::OperatorOutputLifecycle lifecycle) {
  using L = quarvel_compute::operators::OperatorOutputLifecycle;
  switch (lifecycle) {
    case L::DerivedAsset: return ops::OperatorOutputLifecycle::DerivedAsset;
    case L::AnalysisOnly: return ops::OperatorOutputLifecycle::AnalysisOnly;
    case L::ViewOnly: break;
  }
  return ops::OperatorOutputLifecycle::ViewOnly;
}

// Also translates between two enumerations of the same name, so a new manifest level needs a case
// here or it would come out as Stable.
ops::OperatorStability operator_stability_from_manifest(quarvel_compute::operators::OperatorStability stability) {
  using S = quarvel_compute::operators::OperatorStability;
  switch (stability) {
    case S::Internal: return ops::OperatorStability::Internal;
    case S::Preview: return ops::OperatorStability::Preview;
    case S::Stable: break;
  }
  return ops::OperatorStability::Stable;
}

// Builds one operator entry from a compute entry and, if there is one, its manifest. The manifest
// decides provider, output lifecycle, stability and tags; everything else comes from the compute
// entry. `manifest` may be null, and then provider and tags come from the entry's metadata, the
// lifecycle is DerivedAsset and the stability Preview.
ops::OperatorCatalogEntry operator_catalog_entry_from_compute_entry(AssetSemanticFamily family,
                                                                    const ComputeCatalogEntry& entry,
                                                                    const OperatorManifest* manifest) {
  ops::OperatorCatalogEntry out;
  out.id = entry.metadata.id;
  out.provider = manifest ? manifest->provider : entry.metadata.provider;
  out.name = entry.metadata.name;
  out.group = entry.metadata.category;
  out.group_id = operator_group_id(entry.metadata.category);
  out.description = entry.metadata.description;
  out.family = operator_family_for_compute_asset_family(family);
  out.execution_kind = ops::OperatorExecutionKind::Immediate;
  out.output_lifecycle = manifest ? operator_output_lifecycle_from_manifest(manifest->output_lifecycle)
                                  : ops::OperatorOutputLifecycle::DerivedAsset;
  out.stability = manifest ? operator_stability_from_manifest(manifest->stability) : ops::OperatorStability::Preview;
  out.availability = operator_availability_from_compute(entry.availability);
  // The manifest's tags replace the entry's tags and are not merged with them, so a manifest with
  // an empty list leaves the operator without tags.
  out.tags = manifest ? manifest->tags : entry.metadata.tags;
  out.documentation = compute_operator_documentation(entry);
  out.parameter_docs = compute_parameter_docs(entry);
  // Both contract names are the same for every family, since all compute operators share one run
  // request and one result.
  out.request_contract = project_compute_contract_ref("project_compute_run_request");
  out.response_contract = project_compute_contract_ref("project_compute_run_result");
  out.detail = operator_detail_from_compute_entry(family, entry);
  return out;
}

ops::OperatorCatalog operator_catalog_from_compute_catalog(const ComputeCatalog& catalog,
                                                           const std::map<std::string, OperatorManifest>& index) {
  ops::OperatorCatalog out;
  out.schema_version = ops::kOperatorCatalogSchemaVersion;
  out.subject_kind = operator_subject_kind_for_compute_asset_family(catalog.asset_family);
  for (const auto& entry : catalog.functions) {
    // The entry id is the key that joins a function to its manifest. Without a match nullptr is
    // passed and the defaults apply. The pointer refers into `index`, which outlives the call, and
    // nothing keeps it afterwards.
    const auto found = index.find(entry.metadata.id);
    out.operators.push_back(operator_catalog_entry_from_compute_entry(catalog.asset_family, entry,
                                                                      found == index.end() ? nullptr : &found->second));
  }
  return out;
}

// Looks up the asset, resolves the locked packages, finds the family and then fills the catalog
// for it. An unknown asset id or a kind without a catalog ends in an exception, not in an empty
// catalog.
ComputeCatalog list_compute_catalog(QuarvelProject& project, const AssetId& asset_id) {
  const AssetRecord asset = project.asset_by_id(asset_id);
  const registry::ComputeRegistry compute_registry;
  const std::vector<OperatorPackageManifest> packages = resolved_operator_packages(project);
  const AssetSemanticFamily family = asset_semantic_family(asset.asset_kind);
  const bool built_ins = built_in_package_locked(packages);
  ComputeCatalog catalog = empty_catalog(family);
  switch (family) {
    case AssetSemanticFamily::Log: {
      const LogCatalogContext context = log_catalog_context(asset);
      // This assignment replaces the whole catalog, so it must come before the append; in the
      // other order the external operators would be lost. The same holds for the other families
      // below.
      if (built_ins) catalog = compute_registry.catalog_for_log_asset(context.descriptors, context.numeric_curve_names);
      // Only logs pass a context, because the availability of an external log operator can depend
      // on the curves the asset has.
      append(catalog.functions, external_operator_catalog_entries(packages, family, &context));
      break;
    }
    case AssetSemanticFamily::Trajectory:
      if (built_ins) catalog = compute_registry.catalog_for_trajectory_asset();
      append(catalog.functions, external_operator_catalog_entries(packages, family, nullptr));
      break;
    case AssetSemanticFamily::TopSet:
      if (built_ins) catalog = compute_registry.catalog_for_top_set_asset();
      append(catalog.functions, external_operator_catalog_entries(packages, family, nullptr));
      // The residual entry does not come from the registry catalog and is added by hand. It still
      // depends on the built-in package being locked, and it comes last, after the external
      // operators.
      if (built_ins) catalog.functions.push_back(well_marker_horizon_residual_catalog_entry(family));
      break;
    case AssetSemanticFamily::PressureObservation:
      if (built_ins) catalog = compute_registry.catalog_for_pressure_asset();
      append(catalog.functions, external_operator_catalog_entries(packages, family, nullptr));
      break;
    case AssetSemanticFamily::DrillingObservation:
      if (built_ins) catalog = compute_registry.catalog_for_drilling_asset();
      append(catalog.functions, external_operator_catalog_entries(packages, family, nullptr));
      break;
    case AssetSemanticFamily::WellMarkerSet:
      // External operators are never listed for well-marker sets.
      if (built_ins) catalog.functions.push_back(well_marker_horizon_residual_catalog_entry(family));
      break;
  }
  return catalog;
}

quarvel_operators::OperatorCatalog list_operator_catalog(QuarvelProject& project, const AssetId& asset_id) {
  // Fetched first because the kind decides the road. Seismic assets must branch off before
  // `list_compute_catalog`, which throws for them.
  const AssetRecord asset = project.asset_by_id(asset_id);
  // The seismic catalog comes from the project seismic workflows, from the
  // package's metadata; the operator lock is not read on this road.
  if (asset.asset_kind == AssetKind::SeismicTraceData)
    return project_seismic_operator_catalog(read_seismic_asset_metadata(fs::path(asset.package_path)));
  // Indexes the manifests of all locked packages, not just those of the asset's family; entries
  // that no listed function asks for are simply not used.
  const auto index = operator_manifest_index(resolved_operator_packages(project));
  // The compute listing looks up the asset and resolves the packages again by itself. The index
  // adds only manifest data, so it cannot add operators that the compute catalog does not list.
  return operator_catalog_from_compute_catalog(list_compute_catalog(project, asset_id), index);
}

}  // namespace quarvel_project::project::inline compute
