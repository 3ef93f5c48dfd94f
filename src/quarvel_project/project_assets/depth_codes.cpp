/*
 * Turns free-text depth wording into short lower-case codes, and turns those codes into enum
 * values that describe a whole set of rows. Normalising works on one row at a time: explicit
 * domain and datum texts are looked up in fixed tables, and gaps are filled from the row's source
 * reference. The summary functions then reduce the codes of many rows to one depth reference and
 * one vertical datum. They compare codes exactly, so rows need normalising first; a raw "MD" would
 * count as unknown.
 */
#include "quarvel_project/project_assets/depth_codes.hpp"

#include <initializer_list>
#include <span>

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_project::project_assets {

namespace {

namespace text = quarvel_platform::text;

struct CodeTexts {
  std::string_view code;
  // Entries must be trimmed and lower-case, because lookup compares them with a lowered key. Each
  // list also holds its own code, so normalising a stored code again leaves it unchanged.
  std::initializer_list<std::string_view> accepted;
};

// Built on first use: as namespace-scope objects their initializer lists
// would be filled by a static initialiser in every command.
std::span<const CodeTexts> domain_codes() {
  static const CodeTexts rows[] = {
      {"md", {"md", "measured_depth", "measured depth"}},
      {"tvd", {"tvd", "true_vertical_depth", "true vertical depth"}},
      {"tvdss", {"tvdss", "tvdss_m", "true_vertical_depth_subsea", "true vertical depth subsea"}},
      {"elevation", {"elev", "elevation"}},
  };
  // The span refers to static storage, so it stays valid after the return.
  return rows;
}

std::span<const CodeTexts> datum_codes() {
  static const CodeTexts rows[] = {
      {"kb", {"kb", "kelly_bushing", "kelly bushing"}},
      {"rt", {"rt", "rotary_table", "rotary table"}},
      {"df", {"df", "drill_floor", "drill floor"}},
      {"gl", {"gl", "ground_level", "ground level"}},
      {"msl", {"msl", "mean_sea_level", "mean sea level", "sea level"}},
  };
  return rows;
}

// Trimmed and ASCII lower-cased; absent when nothing is left.
OptionalText lowered(std::string_view raw) {
  std::string_view t = text::trim(raw);
  if (t.empty()) return std::nullopt;
  return text::ascii_lower(t);
}

// Matches the whole text, not a part of it: " Kelly Bushing " gives "kb", but "depth from kb"
// gives nothing. Absent, blank and unrecognised input all come back as absent.
OptionalText lookup(std::span<const CodeTexts> table, const OptionalText& raw) {
  if (!raw) return std::nullopt;
  OptionalText key = lowered(*raw);
  if (!key) return std::nullopt;
  for (const auto& entry : table)
    for (std::string_view accepted : entry.accepted)
      if (*key == accepted) return std::string(entry.code);
  return std::nullopt;
}

}  // namespace

OptionalText normalize_depth_domain(const OptionalText& text) { return lookup(domain_codes(), text); }

OptionalText normalize_depth_datum(const OptionalText& text) { return lookup(datum_codes(), text); }

OptionalText inferred_depth_domain_from_source_reference(std::string_view source_reference) {
  OptionalText key = lowered(source_reference);
  if (!key) return std::nullopt;
  // A datum on its own means depths measured along the hole from it.
  for (std::string_view datum :
       {"kb", "kelly bushing", "rt", "rotary table", "df", "drill floor", "gl", "ground level"})
    if (*key == datum) return std::string("md");
  return normalize_depth_domain(key);
}

OptionalText inferred_depth_datum_from_source_reference(std::string_view source_reference) {
  return normalize_depth_datum(std::string(source_reference));
}

// Explicit texts win over the source reference, but an unrecognised one counts as missing and is
// inferred instead. For example, reference " KB " with domain "TVD" and no datum yields "KB",
// "tvd" and "kb".
DepthSemantics normalize_depth_semantics(const OptionalText& source_depth_reference, const OptionalText& depth_domain,
                                         const OptionalText& depth_datum) {
  DepthSemantics out;
  if (source_depth_reference) {
    std::string_view t = text::trim(*source_depth_reference);
    // Only trimmed, so the source's own letter case is kept; a blank reference becomes absent.
    if (!t.empty()) out.source_depth_reference = std::string(t);
  }
  out.depth_domain = normalize_depth_domain(depth_domain);
  out.depth_datum = normalize_depth_datum(depth_datum);
  if (out.source_depth_reference) {
    if (!out.depth_domain) out.depth_domain = inferred_depth_domain_from_source_reference(*out.source_depth_reference);
    if (!out.depth_datum) out.depth_datum = inferred_depth_datum_from_source_reference(*out.source_depth_reference);
  }
  // Must stay after the inference above: with reference "tvd" and datum "kb", an earlier default
  // would set "md" and block "tvd". It still catches "kelly_bushing", which gives a datum but no
  // domain of its own.
  if (!out.depth_domain && out.depth_datum) out.depth_domain = std::string("md");
  return out;
}

DepthReference depth_reference_from_domain_code(const OptionalText& code) {
  if (!code) return DepthReference::Unknown;
  if (*code == "md") return DepthReference::MeasuredDepth;
  if (*code == "tvd") return DepthReference::TrueVerticalDepth;
  if (*code == "tvdss") return DepthReference::TrueVerticalDepthSubsea;
  // "elevation" is a valid domain code but has no case here, so it also ends as Unknown.
  return DepthReference::Unknown;
}

std::optional<VerticalDatum> vertical_datum_from_code(const OptionalText& code) {
  if (!code) return std::nullopt;
  if (*code == "kb") return VerticalDatum::KellyBushing;
  if (*code == "rt") return VerticalDatum::RotaryTable;
  if (*code == "df") return VerticalDatum::DrillFloor;
  if (*code == "gl") return VerticalDatum::GroundLevel;
  if (*code == "msl") return VerticalDatum::MeanSeaLevel;
  return std::nullopt;
}

InferredReference infer_reference_metadata(const std::vector<OptionalText>& depth_domains,
                                           const std::vector<OptionalText>& depth_datums) {
  InferredReference out;
  std::optional<DepthReference> common;
  // Starting as unknown for an empty list also protects the dereference of common below, which is
  // set only once a row has passed the loop.
  bool unknown = depth_domains.empty();
  for (const auto& code : depth_domains) {
    DepthReference r = depth_reference_from_domain_code(code);
    // Domains must be unanimous: "md", "md" gives MeasuredDepth, while one absent or different
    // code makes the result Unknown.
    if (r == DepthReference::Unknown || (common && *common != r)) {
      unknown = true;
      break;
    }
    common = r;
  }
  out.depth_reference = unknown ? DepthReference::Unknown : *common;

  for (const auto& code : depth_datums) {
    std::optional<VerticalDatum> d = vertical_datum_from_code(code);
    // Unlike domains, rows without a recognised datum are ignored: "kb", absent, "kb" still gives
    // KellyBushing.
    if (!d) continue;
    if (!out.vertical_datum) {
      out.vertical_datum = d;
    } else if (*out.vertical_datum != *d) {
      // Conflicting datums such as "kb" and "gl" give a present Unknown, whereas no recognised
      // datum leaves the field absent.
      out.vertical_datum = VerticalDatum::Unknown;
      break;
    }
  }
  return out;
}

namespace {

template <typename Row>
InferredReference inferred_for_rows(const std::vector<Row>& rows) {
  std::vector<OptionalText> domains, datums;
  domains.reserve(rows.size());
  datums.reserve(rows.size());
  for (const Row& row : rows) {
    domains.push_back(row.depth_domain);
    datums.push_back(row.depth_datum);
  }
  return infer_reference_metadata(domains, datums);
}

// Overwrites the row in place, so domain or datum text that is not recognised is lost, replaced by
// an inferred code or by absent.
template <typename Row>
void normalize_row(Row& row) {
  DepthSemantics s = normalize_depth_semantics(row.source_depth_reference, row.depth_domain, row.depth_datum);
  row.source_depth_reference = std::move(s.source_depth_reference);
  row.depth_domain = std::move(s.depth_domain);
  row.depth_datum = std::move(s.depth_datum);
}

}  // namespace

InferredReference inferred_reference_metadata_for_top_rows(const std::vector<TopRow>& rows) {
  return inferred_for_rows(rows);
}

InferredReference inferred_reference_metadata_for_well_marker_rows(const std::vector<WellMarkerRow>& rows) {
  return inferred_for_rows(rows);
}

void normalize_top_row_depth_semantics(TopRow& row) { normalize_row(row); }

void normalize_well_marker_row_depth_semantics(WellMarkerRow& row) { normalize_row(row); }

DepthReference depth_reference_for_kind(AssetKind kind) {
  switch (kind) {
    case AssetKind::Log:
    case AssetKind::Trajectory:
    case AssetKind::TopSet:
    case AssetKind::WellMarkerSet: return DepthReference::MeasuredDepth;
    default: return DepthReference::Unknown;
  }
}

std::optional<VerticalDatum> vertical_datum_for_kind(AssetKind kind) {
  switch (kind) {
    case AssetKind::Trajectory:
    case AssetKind::TopSet:
    // Unknown is a present value here, distinct from the nullopt that other kinds get, including
    // Log, which does have a depth reference above.
    case AssetKind::WellMarkerSet: return VerticalDatum::Unknown;
    default: return std::nullopt;
  }
}

}  // namespace quarvel_project::project_assets
