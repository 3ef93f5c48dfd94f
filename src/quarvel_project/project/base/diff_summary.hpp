#pragma once
// What a revision changed, as a per-kind summary and its one-line text. The
// publishing workflow declares it; nothing computes it by comparing versions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/base/vocabulary.hpp"

namespace quarvel_project::project::inline base {

struct CurveValueChangeSummary {
  std::string curve_name;
  std::uint64_t changed_value_count = 0;
  std::optional<std::uint64_t> first_changed_row;
  std::optional<std::uint64_t> last_changed_row;
  friend bool operator==(const CurveValueChangeSummary&, const CurveValueChangeSummary&) = default;
};

constexpr auto json_record(CurveValueChangeSummary*) {
  using namespace quarvel_platform::json;
  using R = CurveValueChangeSummary;
  return record<R>("CurveValueChangeSummary", field("curve_name", &R::curve_name),
                   field("changed_value_count", &R::changed_value_count),
                   optional("first_changed_row", &R::first_changed_row),
                   optional("last_changed_row", &R::last_changed_row));
}

struct LogAssetDiffSummary {
  bool metadata_changed = false;
  bool row_count_changed = false;
  bool curve_count_changed = false;
  std::vector<std::string> curves_added;
  std::vector<std::string> curves_removed;
  std::vector<CurveValueChangeSummary> modified_curves;
  friend bool operator==(const LogAssetDiffSummary&, const LogAssetDiffSummary&) = default;
};

constexpr auto json_record(LogAssetDiffSummary*) {
  using namespace quarvel_platform::json;
  using R = LogAssetDiffSummary;
  return record<R>("LogAssetDiffSummary", field("metadata_changed", &R::metadata_changed),
                   field("row_count_changed", &R::row_count_changed),
                   field("curve_count_changed", &R::curve_count_changed), field("curves_added", &R::curves_added),
                   field("curves_removed", &R::curves_removed), field("modified_curves", &R::modified_curves));
}

struct StructuredAssetDiffSummary {
  std::uint64_t rows_added = 0;
  std::uint64_t rows_removed = 0;
  std::uint64_t rows_updated = 0;
  bool extent_changed = false;
  friend bool operator==(const StructuredAssetDiffSummary&, const StructuredAssetDiffSummary&) = default;
};

constexpr auto json_record(StructuredAssetDiffSummary*) {
  using namespace quarvel_platform::json;
  using R = StructuredAssetDiffSummary;
  return record<R>("StructuredAssetDiffSummary", field("rows_added", &R::rows_added),
                   field("rows_removed", &R::rows_removed), field("rows_updated", &R::rows_updated),
                   field("extent_changed", &R::extent_changed));
}

struct DirectoryAssetDiffSummary {
  bool entry_count_changed = false;
  std::uint64_t changed_path_count = 0;
  friend bool operator==(const DirectoryAssetDiffSummary&, const DirectoryAssetDiffSummary&) = default;
};

constexpr auto json_record(DirectoryAssetDiffSummary*) {
  using namespace quarvel_platform::json;
  using R = DirectoryAssetDiffSummary;
  return record<R>("DirectoryAssetDiffSummary", field("entry_count_changed", &R::entry_count_changed),
                   field("changed_path_count", &R::changed_path_count));
}

struct MetadataOnlyDiffSummary {
  std::vector<std::string> changed_fields;
  friend bool operator==(const MetadataOnlyDiffSummary&, const MetadataOnlyDiffSummary&) = default;
};

constexpr auto json_record(MetadataOnlyDiffSummary*) {
  using namespace quarvel_platform::json;
  return record<MetadataOnlyDiffSummary>("MetadataOnlyDiffSummary",
                                         field("changed_fields", &MetadataOnlyDiffSummary::changed_fields));
}

// One alternative per asset kind, in the kinds' order (so the index of a kind
// variant is the kind's own index), then MetadataOnly.
using AssetDiffSummary = std::variant<LogAssetDiffSummary,         // Log
                                      StructuredAssetDiffSummary,  // Trajectory
                                      StructuredAssetDiffSummary,  // TopSet
                                      StructuredAssetDiffSummary,  // WellMarkerSet
                                      StructuredAssetDiffSummary,  // WellMarkerHorizonResidualSet
                                      StructuredAssetDiffSummary,  // PressureObservation
                                      StructuredAssetDiffSummary,  // DrillingObservation
                                      DirectoryAssetDiffSummary,   // CheckshotVspObservationSet
                                      DirectoryAssetDiffSummary,   // ManualTimeDepthPickSet
                                      DirectoryAssetDiffSummary,   // WellTieObservationSet
                                      DirectoryAssetDiffSummary,   // WellTimeDepthAuthoredModel
                                      DirectoryAssetDiffSummary,   // WellTimeDepthModel
                                      DirectoryAssetDiffSummary,   // RawSourceBundle
                                      DirectoryAssetDiffSummary,   // SeismicTraceData
                                      MetadataOnlyDiffSummary>;

inline constexpr std::size_t kMetadataOnlyIndex = 14;

constexpr auto json_variant(AssetDiffSummary*) {
  return quarvel_platform::json::variant_names<AssetDiffSummary>(
      "AssetDiffSummary", quarvel_platform::json::Tagging::External,
      {"Log", "Trajectory", "TopSet", "WellMarkerSet", "WellMarkerHorizonResidualSet", "PressureObservation",
       "DrillingObservation", "CheckshotVspObservationSet", "ManualTimeDepthPickSet", "WellTieObservationSet",
       "WellTimeDepthAuthoredModel", "WellTimeDepthModel", "RawSourceBundle", "SeismicTraceData", "MetadataOnly"});
}

// The empty summary of the kind's own variant (never MetadataOnly).
AssetDiffSummary default_asset_diff_summary(AssetKind kind);
// A summary of the given kind variant with a directory payload, for the
// horizon import of a survey (SeismicTraceData).
AssetDiffSummary directory_diff_summary(AssetKind kind, DirectoryAssetDiffSummary payload);

// The phrase the change text uses for a kind (Log has its own texts).
std::string_view asset_diff_label(AssetKind kind);

std::string summarize_log_asset_diff(const LogAssetDiffSummary& summary);
std::string summarize_structured_asset_diff(std::string_view label, const StructuredAssetDiffSummary& summary);
std::string summarize_directory_asset_diff(std::string_view label, const DirectoryAssetDiffSummary& summary);
// The change text of a revision: follows the summary's variant; the kind
// enters only for an empty MetadataOnly.
std::string summarize_asset_diff(AssetKind kind, const AssetDiffSummary& summary);

}  // namespace quarvel_project::project::inline base
