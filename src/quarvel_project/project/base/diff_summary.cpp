/*
 * Builds the empty or directory summary for an asset kind and turns a summary into its one-line
 * change text. The kind's numeric value serves as the variant index and as the label index, so the
 * enum, the variant and the label table must keep the same order. When text is made, the variant
 * held by the summary picks the formatter, and a summary with nothing to report reads as an
 * initial revision.
 */
#include "quarvel_project/project/base/diff_summary.hpp"

#include <array>

#include <fmt/format.h>

#include "quarvel_package/storage/diff.hpp"

namespace quarvel_project::project::inline base {

namespace {

// MetadataOnly, at index 14, has no entry, so code that indexes by variant must deal with it
// first.
constexpr std::array<std::string_view, 14> kLabels = {
    "log",  // not used in texts: the log summary has its own phrases
    "trajectory",
    "tops",
    "well markers",
    "well marker horizon residuals",
    "pressure observations",
    "drilling observations",
    "checkshot/VSP observations",
    "manual time-depth picks",
    "well tie observations",
    "well time-depth authored model",
    "well time-depth model",
    "raw source bundle",
    "seismic trace data",
};

// Turns a run-time index into the compile-time one that the variant needs, by trying I = 0, 1, 2
// and so on. Index 2 stops at the third step. The alternative is chosen by position because
// several share one type, which makes choosing by type ambiguous. An index of 14 or more ends at
// MetadataOnly.
template <std::size_t I = 0>
AssetDiffSummary make_variant(std::size_t index) {
  if constexpr (I < kMetadataOnlyIndex) {
    if (index == I) return AssetDiffSummary(std::in_place_index<I>);
    return make_variant<I + 1>(index);
  } else {
    return AssetDiffSummary(std::in_place_index<kMetadataOnlyIndex>);
  }
}

// Starts at 7, the first alternative that holds a directory payload; lower ones could not be built
// from it and would not compile. Indexes past 13 end at 13.
template <std::size_t I = 7>
AssetDiffSummary make_directory_variant(std::size_t index, const DirectoryAssetDiffSummary& payload) {
  if constexpr (I < kMetadataOnlyIndex) {
    if (index == I) return AssetDiffSummary(std::in_place_index<I>, payload);
    return make_directory_variant<I + 1>(index, payload);
  } else {
    return AssetDiffSummary(std::in_place_index<13>, payload);
  }
}

}  // namespace

AssetDiffSummary default_asset_diff_summary(AssetKind kind) { return make_variant(static_cast<std::size_t>(kind)); }

AssetDiffSummary directory_diff_summary(AssetKind kind, DirectoryAssetDiffSummary payload) {
  std::size_t index = static_cast<std::size_t>(kind);
  // Kinds 0 to 6 have no directory payload, so they get their empty summary and the payload is not
  // used.
  if (index < 7) return default_asset_diff_summary(kind);
  return make_directory_variant(index, payload);
}

std::string_view asset_diff_label(AssetKind kind) { return kLabels[static_cast<std::size_t>(kind)]; }

std::string summarize_log_asset_diff(const LogAssetDiffSummary& s) {
  std::vector<std::string> phrases = quarvel_package::storage::curve_diff_phrases(s);
  if (phrases.empty()) return "initial log asset revision";
  return fmt::format("{}", fmt::join(phrases, "; "));
}

std::string summarize_structured_asset_diff(std::string_view label, const StructuredAssetDiffSummary& s) {
  std::vector<std::string> phrases;
  if (s.rows_added != 0) phrases.push_back(fmt::format("added {} rows", s.rows_added));
  if (s.rows_removed != 0) phrases.push_back(fmt::format("removed {} rows", s.rows_removed));
  if (s.rows_updated != 0) phrases.push_back(fmt::format("updated {} rows", s.rows_updated));
  if (s.extent_changed) phrases.emplace_back("extent changed");
  if (phrases.empty()) return fmt::format("initial {} asset revision", label);
  return fmt::format("{}", fmt::join(phrases, "; "));
}

std::string summarize_directory_asset_diff(std::string_view label, const DirectoryAssetDiffSummary& s) {
  std::vector<std::string> phrases;
  if (s.entry_count_changed) phrases.emplace_back("entry count changed");
  if (s.changed_path_count != 0) phrases.push_back(fmt::format("updated {} paths", s.changed_path_count));
  if (phrases.empty()) return fmt::format("initial {} asset revision", label);
  return fmt::format("{}", fmt::join(phrases, "; "));
}

std::string summarize_asset_diff(AssetKind kind, const AssetDiffSummary& summary) {
  std::size_t index = summary.index();
  // Must come before the label lookup, as index 14 is one past the table's end.
  if (index == kMetadataOnlyIndex) {
    const auto& fields = std::get<kMetadataOnlyIndex>(summary).changed_fields;
    if (fields.empty()) return fmt::format("updated {} metadata", as_str(kind));
    return fmt::format("updated metadata fields {}", fmt::join(fields, ", "));
  }
  std::string_view label = kLabels[index];
  // Alternatives of the same type share a branch, so the label captured here is what tells
  // Trajectory from TopSet. The last branch exists because visit must compile for MetadataOnly
  // too.
  return std::visit(
      [&](const auto& payload) -> std::string {
        using P = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<P, LogAssetDiffSummary>) return summarize_log_asset_diff(payload);
        else if constexpr (std::is_same_v<P, StructuredAssetDiffSummary>)
          return summarize_structured_asset_diff(label, payload);
        else if constexpr (std::is_same_v<P, DirectoryAssetDiffSummary>)
          return summarize_directory_asset_diff(label, payload);
        else return std::string();
      },
      summary);
}

}  // namespace quarvel_project::project::inline base
