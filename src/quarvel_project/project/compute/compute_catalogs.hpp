#pragma once
// What can run on one asset: the compute catalog (the built-in functions of
// the asset's family while the built-in package is locked, then the locked
// external operators of that family, then the residual entry of the well
// side) and the same catalog as uniform operator entries. Only the two
// listings read the catalog and the files; the rest are conversions.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_compute/operators/package_manifest.hpp"
#include "quarvel_compute/registry/catalog.hpp"
#include "quarvel_operators/catalog.hpp"
#include "quarvel_project/project/base/vocabulary.hpp"

namespace quarvel_project::project {
inline namespace catalog {
class QuarvelProject;
}

inline namespace compute {

using quarvel_compute::operators::LogCatalogContext;
using quarvel_compute::operators::OperatorManifest;
using quarvel_compute::operators::OperatorPackageManifest;
using quarvel_compute::registry::ComputeAvailability;
using quarvel_compute::registry::ComputeCatalog;
using quarvel_compute::registry::ComputeCatalogEntry;
using quarvel_compute::registry::ComputeInputSpec;
using quarvel_compute::registry::ComputeParameterDefinition;
using quarvel_compute::semantics::AssetSemanticFamily;

// What can run on one asset, and the same as operator entries (a seismic
// asset's come from its package metadata, without reading the lock).
ComputeCatalog list_compute_catalog(QuarvelProject& project, const AssetId& asset_id);
quarvel_operators::OperatorCatalog list_operator_catalog(QuarvelProject& project, const AssetId& asset_id);

// The compute family of a well asset kind; the other kinds are refused
// (Validation) with their kind's message.
AssetSemanticFamily asset_semantic_family(AssetKind kind);

// The operators of the locked packages other than the built-in one whose
// family is `family`, packages in lock order, operators in manifest order.
std::vector<ComputeCatalogEntry> external_operator_catalog_entries(const std::vector<OperatorPackageManifest>& packages,
                                                                   AssetSemanticFamily family,
                                                                   const LogCatalogContext* log_context);

// Every resolved operator by id.
std::map<std::string, OperatorManifest> operator_manifest_index(const std::vector<OperatorPackageManifest>& packages);

quarvel_operators::OperatorCatalog operator_catalog_from_compute_catalog(
    const ComputeCatalog& catalog, const std::map<std::string, OperatorManifest>& index);
// An entry without a manifest (the residual computation) takes the
// metadata's provider and tags, "derived_asset" and "preview".
quarvel_operators::OperatorCatalogEntry operator_catalog_entry_from_compute_entry(AssetSemanticFamily family,
                                                                                  const ComputeCatalogEntry& entry,
                                                                                  const OperatorManifest* manifest);

std::string operator_group_id(std::string_view category);

quarvel_operators::OperatorDocumentation compute_operator_documentation(const ComputeCatalogEntry& entry);
std::vector<quarvel_operators::OperatorParameterDoc> compute_parameter_docs(const ComputeCatalogEntry& entry);
// Numbers as their shortest plain decimal text (5, 0.25, -90, 0.000001).
quarvel_operators::OperatorParameterDoc compute_parameter_doc(const ComputeParameterDefinition& definition);
const std::string& compute_parameter_name(const ComputeParameterDefinition& definition);
// "single_curve", "curve_pair", "trajectory_asset", "top_set_asset", ...
std::string_view compute_input_spec_label(const ComputeInputSpec& spec);
quarvel_operators::OperatorAvailability operator_availability_from_compute(const ComputeAvailability& availability);
quarvel_operators::OperatorDetail operator_detail_from_compute_entry(AssetSemanticFamily family,
                                                                     const ComputeCatalogEntry& entry);
quarvel_operators::OperatorFamily operator_family_for_compute_asset_family(AssetSemanticFamily family);
quarvel_operators::OperatorSubjectKind operator_subject_kind_for_compute_asset_family(AssetSemanticFamily family);
quarvel_operators::OperatorOutputLifecycle operator_output_lifecycle_from_manifest(
    quarvel_compute::operators::OperatorOutputLifecycle lifecycle);
quarvel_operators::OperatorStability operator_stability_from_manifest(
    quarvel_compute::operators::OperatorStability stability);

}  // namespace compute
}  // namespace quarvel_project::project
