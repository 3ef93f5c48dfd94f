/*
 * Describes both ends of a commit. The request brings the complete plan back together with the
 * caller's choices and the bridge outputs, so the plan does not have to be looked up by an
 * identifier. The response sorts the results into imported assets and preserved raw sources, and
 * adds validation reports and issues. Each struct is paired with a json_record overload that lists
 * its keys in member order, and both need editing when a member is added.
 */
#pragma once
// The commit documents of a vendor import: the request, which carries the
// plan back, and the response with what each planned object became.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_project/project_vendor_import/common/plan_documents.hpp"

namespace quarvel_project::project_vendor_import {

// Everything besides the plan, the bridge outputs and dry_run is optional, so code using a request
// has to cope with an absent target root, binding, survey or coordinate reference.
struct VendorProjectCommitRequest {
  VendorProjectPlanResponse plan;
  OptionalText target_project_root;
  std::optional<AssetBindingInput> binding;
  OptionalText target_survey_asset_id;
  std::optional<CoordinateReferenceDescriptor> coordinate_reference;
  // May hold several outputs. Each carries its own vendor_object_id, which is what relates it to a
  // planned object, rather than its position in the list.
  std::vector<VendorProjectBridgeOutput> bridge_outputs;
  // Starts as true, so a request built in code is a dry run until the caller clears it.
  bool dry_run = true;
  friend bool operator==(const VendorProjectCommitRequest&, const VendorProjectCommitRequest&) = default;
};

constexpr auto json_record(VendorProjectCommitRequest*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectCommitRequest;
  // bridgeOutputs is the one key read through defaulted_key. dryRun goes through field, not
  // defaulted, so the true in the struct is not declared as a fallback for the JSON key.
  return record<R>("VendorProjectCommitRequest", field("plan", &R::plan),
                   optional("targetProjectRoot", &R::target_project_root), optional("binding", &R::binding),
                   optional("targetSurveyAssetId", &R::target_survey_asset_id),
                   optional("coordinateReference", &R::coordinate_reference),
                   defaulted_key("bridgeOutputs", &R::bridge_outputs), field("dryRun", &R::dry_run));
}

// One planned object and what became of it. The same type serves both lists of the response, so
// disposition and the target kind travel with each entry instead of being implied by the list
// alone.
struct VendorProjectCommittedAsset {
  std::string vendor_object_id;
  std::string display_name;
  // Starts as None while disposition starts as Canonical. The two initial values do not describe a
  // finished result together, so set both when filling an entry.
  VendorProjectCanonicalTargetKind canonical_target_kind = VendorProjectCanonicalTargetKind::None;
  VendorProjectImportDisposition disposition = VendorProjectImportDisposition::Canonical;
  // The asset and collection identifiers are separately optional, so one being present says
  // nothing about the others.
  OptionalText asset_id;
  OptionalText collection_id;
  OptionalText collection_name;
  std::vector<std::string> source_paths;
  std::vector<std::string> notes;
  friend bool operator==(const VendorProjectCommittedAsset&, const VendorProjectCommittedAsset&) = default;
};

constexpr auto json_record(VendorProjectCommittedAsset*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectCommittedAsset;
  return record<R>("VendorProjectCommittedAsset", field("vendorObjectId", &R::vendor_object_id),
                   field("displayName", &R::display_name), field("canonicalTargetKind", &R::canonical_target_kind),
                   field("disposition", &R::disposition), optional("assetId", &R::asset_id),
                   optional("collectionId", &R::collection_id), optional("collectionName", &R::collection_name),
                   field("sourcePaths", &R::source_paths), field("notes", &R::notes));
}

// Keeps the checks for one vendor object apart from its free-form notes. It has no pass or fail
// member; problems have their own list, issues, in the response.
struct VendorProjectValidationReport {
  std::string vendor_object_id;
  std::string display_name;
  std::vector<std::string> checks;
  std::vector<std::string> notes;
  friend bool operator==(const VendorProjectValidationReport&, const VendorProjectValidationReport&) = default;
};

constexpr auto json_record(VendorProjectValidationReport*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectValidationReport;
  return record<R>("VendorProjectValidationReport", field("vendorObjectId", &R::vendor_object_id),
                   field("displayName", &R::display_name), field("checks", &R::checks), field("notes", &R::notes));
}

struct VendorProjectCommitResponse {
  std::uint32_t schema_version = 1;
  // Starts as Petrel, whereas the bridge run records start as Opendtect. Set it explicitly from
  // the request's plan rather than relying on the initial value.
  VendorProjectImportVendor vendor = VendorProjectImportVendor::Petrel;
  std::string project_root;
  OptionalText target_project_root;
  std::vector<VendorProjectCommittedAsset> imported_assets;
  // Shares its element type with imported_assets, so nothing but the choice of list keeps the two
  // groups apart when entries are added.
  std::vector<VendorProjectCommittedAsset> preserved_raw_sources;
  std::vector<VendorProjectValidationReport> validation_reports;
  std::vector<VendorProjectImportIssue> issues;
  friend bool operator==(const VendorProjectCommitResponse&, const VendorProjectCommitResponse&) = default;
};

constexpr auto json_record(VendorProjectCommitResponse*) {
  using namespace quarvel_platform::json;
  using R = VendorProjectCommitResponse;
  // Both asset lists go through field, as do the reports and issues; only targetProjectRoot goes
  // through optional.
  return record<R>("VendorProjectCommitResponse", field("schemaVersion", &R::schema_version),
                   field("vendor", &R::vendor), field("projectRoot", &R::project_root),
                   optional("targetProjectRoot", &R::target_project_root), field("importedAssets", &R::imported_assets),
                   field("preservedRawSources", &R::preserved_raw_sources),
                   field("validationReports", &R::validation_reports), field("issues", &R::issues));
}

}  // namespace quarvel_project::project_vendor_import
