/*
 * Checks the depth codes from single strings up to whole sets of rows. Texts go through the domain
 * and datum normalisers, then through inference from a source reference, then through the
 * combination of both, alone and applied to rows. The resulting codes are mapped to enumerations
 * and lists of rows are reduced to one reference. The table loops set a SCOPED_TRACE and use
 * EXPECT, so a failure names its row and the remaining rows still run.
 */
#include "quarvel_project/project_assets/depth_codes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarvel_project::project_assets {
namespace {

const OptionalText none = std::nullopt;
// Wraps a literal as present text, so t("") and `none` are different inputs: the first has to be
// recognised as blank, the second has no text at all.
OptionalText t(const char* s) { return std::string(s); }

// Each input goes through both normalisers, so a row also proves that a domain word is not taken
// for a datum. Outer blanks are trimmed, Unicode ones included, and case is ignored, but inner
// text must match a known spelling exactly: "kelly_bushing" gives "kb", while "kelly-bushing" and
// the form with two spaces give nothing. Underscore forms are accepted one by one, not by a
// general rule: "mean_sea_level" gives "msl" but "sea_level" does not.
TEST(DepthCodes, DomainAndDatumNormalisation) {
  struct Case {
    OptionalText input;
    OptionalText domain;
    OptionalText datum;
  };
  std::vector<Case> cases = {
      {none, none, none},
      {t(""), none, none},
      {t("   \t"), none, none},
      {t("  MD "), t("md"), none},
      {t("Measured Depth"), t("md"), none},
      {t("measured_depth"), t("md"), none},
      {t("measured-depth"), none, none},
      {t("m.d."), none, none},
      {t("TVD"), t("tvd"), none},
      {t("True Vertical Depth"), t("tvd"), none},
      {t("TVDSS_M"), t("tvdss"), none},
      {t("tvd_ss"), none, none},
      {t("true vertical depth subsea"), t("tvdss"), none},
      {t("\u00a0Elev\u2003"), t("elevation"), none},
      {t("elevation"), t("elevation"), none},
      {t("KB"), none, t("kb")},
      {t("Kelly Bushing"), none, t("kb")},
      {t("kelly  bushing"), none, none},
      {t("kelly-bushing"), none, none},
      {t("kelly_bushing"), none, t("kb")},
      {t("Rotary Table"), none, t("rt")},
      {t("DRILL_FLOOR"), none, t("df")},
      {t("ground level"), none, t("gl")},
      {t("Sea Level"), none, t("msl")},
      {t("sea_level"), none, none},
      {t("mean_sea_level"), none, t("msl")},
      {t("MSL"), none, t("msl")},
      // Only ASCII letters fold: a dotless capital I stays as it is.
      {t("\u0130D"), none, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.value_or("<absent>"));
    EXPECT_EQ(normalize_depth_domain(c.input), c.domain);
    EXPECT_EQ(normalize_depth_datum(c.input), c.datum);
  }
}

// Inference reads more into a text than normalisation does: "KB" is no domain in the table above,
// yet as a source reference it yields "md" along with the datum "kb". "MSL" yields a datum without
// a domain, and "TVDSS" a domain without a datum.
TEST(DepthCodes, InferenceFromTheSourceReference) {
  struct Case {
    // Plain text rather than an optional, because the inference functions take a string_view;
    // absence is represented here by the empty string.
    const char* source;
    OptionalText domain;
    OptionalText datum;
  };
  // The two functions accept different spellings: "Kelly_Bushing" is known as a datum but implies
  // no domain, while "kelly bushing" with a space gives both.
  std::vector<Case> cases = {
      {"KB", t("md"), t("kb")},
      {" kelly bushing ", t("md"), t("kb")},
      {"RT", t("md"), t("rt")},
      {"Drill Floor", t("md"), t("df")},
      {"GL", t("md"), t("gl")},
      {"TVDSS", t("tvdss"), none},
      {"MSL", none, t("msl")},
      {"Kelly_Bushing", none, t("kb")},
      {"sea level", none, t("msl")},
      {"depth", none, none},
      {"", none, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(inferred_depth_domain_from_source_reference(c.source), c.domain);
    EXPECT_EQ(inferred_depth_datum_from_source_reference(c.source), c.datum);
  }
}

// The order of the steps decides the results. The caller's codes are normalised first, gaps are
// filled from the source reference, and "md" is added last if there is a datum but still no
// domain. For "MSL" alone the source gives the datum "msl" and no domain, so "md" comes from that
// last step. With "TVDSS" there is no datum, and the inferred "tvdss" stands.
TEST(DepthCodes, NormalizeDepthSemantics) {
  struct Case {
    OptionalText source, domain, datum;
    DepthSemantics want;
  };
  // An unrecognised code counts as missing, not as given: "Ground Level" with the domain "depth"
  // still becomes "md" and "gl". A blank source reference becomes absent, so with "depth" and
  // "sea" nothing is left to infer from and all three fields end up absent.
  std::vector<Case> cases = {
      {t("KB"), none, none, {t("KB"), t("md"), t("kb")}},
      {t("TVDSS"), none, none, {t("TVDSS"), t("tvdss"), none}},
      {t("MSL"), none, none, {t("MSL"), t("md"), t("msl")}},
      {none, none, t("  Kelly Bushing  "), {none, t("md"), t("kb")}},
      {t("Ground Level"), t("TVD"), none, {t("Ground Level"), t("tvd"), t("gl")}},
      {t("   "), t("depth"), t("sea"), {none, none, none}},
      {t("Ground Level"), t("depth"), none, {t("Ground Level"), t("md"), t("gl")}},
      // A recognised code given by the caller is never replaced.
      {t("KB"), none, t("GL"), {t("KB"), t("md"), t("gl")}},
      {t("TVDSS"), t("md"), none, {t("TVDSS"), t("md"), none}},
      {t("Kelly_Bushing"), none, none, {t("Kelly_Bushing"), t("md"), t("kb")}},
      {none, none, t("DF"), {none, t("md"), t("df")}},
      // A blank domain is open to inference; the source keeps its case and inner text.
      {t("  Rotary  Table "), t("  "), none, {t("Rotary  Table"), none, none}},
      {t(" kb "), t(" "), none, {t("kb"), t("md"), t("kb")}},
      {none, none, none, {none, none, none}},
  };
  for (const auto& c : cases) {
    // Prints all three inputs, since rows share source texts such as "KB" and the source alone
    // would not tell them apart.
    SCOPED_TRACE(c.source.value_or("<absent>") + " | " + c.domain.value_or("<absent>") + " | " +
                 c.datum.value_or("<absent>"));
    EXPECT_EQ(normalize_depth_semantics(c.source, c.domain, c.datum), c.want);
  }
}

TEST(DepthCodes, RowNormalisersChangeOnlyTheThreeFields) {
  // Initialised by position, so the values must follow the member order of TopRow. Name and source
  // carry outer blanks on purpose: these must survive, while the blanks around "KB" must go.
  TopRow top{" Top ", 12.5, 13.0, " src ", " KB ", std::nullopt, std::nullopt};
  normalize_top_row_depth_semantics(top);
  EXPECT_EQ(top.name, " Top ");
  EXPECT_EQ(top.source, " src ");
  EXPECT_EQ(top.base_depth, 13.0);
  EXPECT_EQ(top.source_depth_reference, t("KB"));
  EXPECT_EQ(top.depth_domain, t("md"));
  EXPECT_EQ(top.depth_datum, t("kb"));

  // "bogus" is no datum and there is no source reference to infer one from, so the field is
  // cleared rather than left with the unknown text.
  WellMarkerRow marker{"M", t("Fault"), 1.0, std::nullopt, std::nullopt, none, t("TVD"), t("bogus"), t(" n ")};
  normalize_well_marker_row_depth_semantics(marker);
  EXPECT_EQ(marker.marker_kind, t("Fault"));
  EXPECT_EQ(marker.note, t(" n "));
  EXPECT_EQ(marker.source_depth_reference, none);
  EXPECT_EQ(marker.depth_domain, t("tvd"));
  EXPECT_EQ(marker.depth_datum, none);
}

// The maps take canonical codes only and do not fold case, so "MD" gives Unknown; text has to be
// normalised before it gets here. "elevation" is a canonical domain but also maps to Unknown. An
// unrecognised datum code gives an absent value, not VerticalDatum::Unknown.
TEST(DepthCodes, CodeToEnumerationMaps) {
  EXPECT_EQ(depth_reference_from_domain_code(t("md")), DepthReference::MeasuredDepth);
  EXPECT_EQ(depth_reference_from_domain_code(t("tvd")), DepthReference::TrueVerticalDepth);
  EXPECT_EQ(depth_reference_from_domain_code(t("tvdss")), DepthReference::TrueVerticalDepthSubsea);
  EXPECT_EQ(depth_reference_from_domain_code(t("elevation")), DepthReference::Unknown);
  EXPECT_EQ(depth_reference_from_domain_code(t("MD")), DepthReference::Unknown);
  EXPECT_EQ(depth_reference_from_domain_code(none), DepthReference::Unknown);
  EXPECT_EQ(vertical_datum_from_code(t("kb")), VerticalDatum::KellyBushing);
  EXPECT_EQ(vertical_datum_from_code(t("rt")), VerticalDatum::RotaryTable);
  EXPECT_EQ(vertical_datum_from_code(t("df")), VerticalDatum::DrillFloor);
  EXPECT_EQ(vertical_datum_from_code(t("gl")), VerticalDatum::GroundLevel);
  EXPECT_EQ(vertical_datum_from_code(t("msl")), VerticalDatum::MeanSeaLevel);
  EXPECT_EQ(vertical_datum_from_code(t("unknown")), std::nullopt);
  EXPECT_EQ(vertical_datum_from_code(none), std::nullopt);
}

// For a set, an absent datum and VerticalDatum::Unknown mean different things: absent says no row
// had a recognised datum, Unknown says the rows disagree. With "rt", none and "kb" the middle row
// is skipped and the other two conflict, so the result is Unknown. The domain is stricter, as one
// row without it is enough to lose the reference.
TEST(DepthCodes, InferReferenceMetadataForSets) {
  struct Case {
    const char* what;
    std::vector<OptionalText> domains, datums;
    InferredReference want;
  };
  std::vector<Case> cases = {
      // clang-format off
      {"agreeing md with one datum", {t("md"), t("md")}, {t("kb"), none}, {DepthReference::MeasuredDepth, VerticalDatum::KellyBushing}},
      {"a row without a domain", {t("md"), none}, {t("kb"), t("kb")}, {DepthReference::Unknown, VerticalDatum::KellyBushing}},
      {"elevation counts as unknown", {t("elevation")}, {none}, {DepthReference::Unknown, std::nullopt}},
      {"disagreeing domains", {t("tvd"), t("tvdss")}, {none, none}, {DepthReference::Unknown, std::nullopt}},
      {"disagreeing datums", {t("tvd"), t("tvd")}, {t("kb"), t("rt")}, {DepthReference::TrueVerticalDepth, VerticalDatum::Unknown}},
      {"unrecognised datums are skipped", {t("tvdss")}, {t("sea")}, {DepthReference::TrueVerticalDepthSubsea, std::nullopt}},
      {"order does not matter", {t("md"), t("md"), t("md")}, {t("rt"), none, t("kb")}, {DepthReference::MeasuredDepth, VerticalDatum::Unknown}},
      // clang-format on
      {"no rows", {}, {}, {DepthReference::Unknown, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(infer_reference_metadata(c.domains, c.datums), c.want);
  }

  // The second top has no datum and is skipped, so "kb" from the first stands for the set.
  std::vector<TopRow> tops = {{"a", 1.0, {}, {}, {}, t("md"), t("kb")}, {"b", 2.0, {}, {}, {}, t("md"), none}};
  EXPECT_EQ(inferred_reference_metadata_for_top_rows(tops),
            (InferredReference{DepthReference::MeasuredDepth, VerticalDatum::KellyBushing}));
  std::vector<WellMarkerRow> markers = {{"a", {}, 1.0, {}, {}, {}, t("tvd"), t("gl"), {}}};
  EXPECT_EQ(inferred_reference_metadata_for_well_marker_rows(markers),
            (InferredReference{DepthReference::TrueVerticalDepth, VerticalDatum::GroundLevel}));
  EXPECT_EQ(inferred_reference_metadata_for_top_rows({}), (InferredReference{DepthReference::Unknown, std::nullopt}));
}

// Trajectories, tops and markers default to VerticalDatum::Unknown, but logs, although also in
// measured depth, have no datum at all.
TEST(DepthCodes, PerKindDefaults) {
  using K = AssetKind;
  struct Case {
    K kind;
    DepthReference reference;
    std::optional<VerticalDatum> datum;
  };
  const auto MD = DepthReference::MeasuredDepth;
  const auto UN = DepthReference::Unknown;
  std::vector<Case> cases = {
      {K::Log, MD, std::nullopt},
      {K::Trajectory, MD, VerticalDatum::Unknown},
      {K::TopSet, MD, VerticalDatum::Unknown},
      {K::WellMarkerSet, MD, VerticalDatum::Unknown},
      {K::WellMarkerHorizonResidualSet, UN, std::nullopt},
      {K::PressureObservation, UN, std::nullopt},
      {K::DrillingObservation, UN, std::nullopt},
      {K::CheckshotVspObservationSet, UN, std::nullopt},
      {K::ManualTimeDepthPickSet, UN, std::nullopt},
      {K::WellTieObservationSet, UN, std::nullopt},
      {K::WellTimeDepthAuthoredModel, UN, std::nullopt},
      {K::WellTimeDepthModel, UN, std::nullopt},
      {K::RawSourceBundle, UN, std::nullopt},
      {K::SeismicTraceData, UN, std::nullopt},
  };
  // Ties the table to the list of kinds: adding a kind without adding a row stops the test here,
  // before the loop.
  ASSERT_EQ(cases.size(), project::kAllAssetKinds.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(project::as_str(c.kind)));
    EXPECT_EQ(depth_reference_for_kind(c.kind), c.reference);
    EXPECT_EQ(vertical_datum_for_kind(c.kind), c.datum);
  }
}

}  // namespace
}  // namespace quarvel_project::project_assets
