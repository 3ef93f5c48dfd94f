#pragma once
// Depth codes of tops and marker rows: free text reduced to the canonical
// domain codes ("md", "tvd", "tvdss", "elevation") and datum codes ("kb",
// "rt", "df", "gl", "msl"), missing codes filled from the source's own depth
// reference, and a set of rows reduced to one depth reference and datum.
// Nothing here fails: unrecognised text becomes absent or Unknown.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "quarvel_project/project_assets/asset_manifest.hpp"
#include "quarvel_project/project_assets/asset_tables.hpp"

namespace quarvel_project::project_assets {

using OptionalText = std::optional<std::string>;

OptionalText normalize_depth_domain(const OptionalText& text);
OptionalText normalize_depth_datum(const OptionalText& text);

struct DepthSemantics {
  OptionalText source_depth_reference;
  OptionalText depth_domain;
  OptionalText depth_datum;
  friend bool operator==(const DepthSemantics&, const DepthSemantics&) = default;
};

// The trimmed source reference and the normalised codes; a code the caller
// gave is kept, a missing one is inferred from the source reference, and a
// datum without a domain implies "md".
DepthSemantics normalize_depth_semantics(const OptionalText& source_depth_reference, const OptionalText& depth_domain,
                                         const OptionalText& depth_datum);

OptionalText inferred_depth_domain_from_source_reference(std::string_view source_reference);
OptionalText inferred_depth_datum_from_source_reference(std::string_view source_reference);

DepthReference depth_reference_from_domain_code(const OptionalText& code);
std::optional<VerticalDatum> vertical_datum_from_code(const OptionalText& code);

struct InferredReference {
  DepthReference depth_reference = DepthReference::Unknown;
  std::optional<VerticalDatum> vertical_datum;
  friend bool operator==(const InferredReference&, const InferredReference&) = default;
};

// One entry per row in each list. Any row without a known domain makes the
// depth reference Unknown; rows without a known datum do not count.
InferredReference infer_reference_metadata(const std::vector<OptionalText>& depth_domains,
                                           const std::vector<OptionalText>& depth_datums);
InferredReference inferred_reference_metadata_for_top_rows(const std::vector<TopRow>& rows);
InferredReference inferred_reference_metadata_for_well_marker_rows(const std::vector<WellMarkerRow>& rows);

void normalize_top_row_depth_semantics(TopRow& row);
void normalize_well_marker_row_depth_semantics(WellMarkerRow& row);

// What a manifest records for a kind when nothing is inferred.
DepthReference depth_reference_for_kind(AssetKind kind);
std::optional<VerticalDatum> vertical_datum_for_kind(AssetKind kind);

}  // namespace quarvel_project::project_assets
