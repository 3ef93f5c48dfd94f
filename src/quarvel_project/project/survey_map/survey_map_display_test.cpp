/*
 * Tests the reprojection of survey placements, from single points up to the cached result for a
 * whole survey. Point transforms are compared with pyproj and cs2cs, and cache keys with Python's
 * own hash, so the machine needs /usr/bin/python3 with pyproj, and cs2cs on the path. The
 * placement rules run from a table of cases, and the cache tests repeat one fixed reprojection
 * while they change the files underneath it. Tests that write files do so in scratch folders.
 */
#include "quarvel_project/project/survey_map/survey_map_display.hpp"

#include <sys/stat.h>

#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "quarvel_platform/testing/env_guard.hpp"
#include "quarvel_project/project/survey_map/survey_map_test_support.hpp"

namespace quarvel_project::project {
namespace {

using quarvel_core::LasError;
using quarvel_core::LasErrorKind;
using testing::capture;
using testing::scratch_dir;
namespace json = quarvel_platform::json;
using Status = SurveyMapTransformStatusDto;

using ScopedEnv = quarvel_platform::testing::EnvGuard;

// Reading stops at the first text that isn't a number, so an error message in a tool's output
// yields too few values, which the size assertions of the caller catch.
std::vector<double> numbers_in(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> out;
  double v;
  while (in >> v) out.push_back(v);
  return out;
}

// ---------------------------------------------------------------- PROJ against its peers

TEST(SurveyMapProjTest, UtmToGeographicAndBackAgreesWithPyprojAndCs2cs) {
  // Easting 500000 is the central meridian of zone 31, at longitude 3, and northing 0.5 lies just
  // above the equator. The third point has fractions in both coordinates.
  const std::vector<ProjectedPoint2Dto> utm = {{430000, 6700000}, {500000, 0.5}, {699999.25, 5123456.75}};
  auto forward = build_proj_transformer("EPSG:32631", "EPSG:4326");
  auto backward = build_proj_transformer("EPSG:4326", "EPSG:32631");
  std::vector<ProjectedPoint2Dto> geo, back;
  std::string args;
  for (const auto& p : utm) {
    geo.push_back(transform_point(forward, p));
    back.push_back(transform_point(backward, geo.back()));
    // Four numbers per point go to Python: the UTM pair and our geographic pair. The default float
    // format gives the shortest text that reads back as the same double, so Python starts from
    // identical values.
    args += fmt::format(" {} {} {} {}", p.x, p.y, geo.back().x, geo.back().y);
  }
  // pyproj in x-y order; each line: lon lat (of the UTM point) x y (of our geographic point).
  const auto py =
      numbers_in(capture("/usr/bin/python3 -c 'import sys, pyproj\n"
                         "f = pyproj.Transformer.from_crs(\"EPSG:32631\", \"EPSG:4326\", always_xy=True)\n"
                         "b = pyproj.Transformer.from_crs(\"EPSG:4326\", \"EPSG:32631\", always_xy=True)\n"
                         "v = [float(a) for a in sys.argv[1:]]\n"
                         "for k in range(0, len(v), 4):\n"
                         "    print(*map(repr, f.transform(v[k], v[k + 1]) + b.transform(v[k + 2], v[k + 3])))'" +
                         args));
  // Two pairs come back per point, 12 numbers for the three points. An assertion rather than an
  // expectation, because the loop below indexes by this size.
  ASSERT_EQ(py.size(), 4 * utm.size());
  // cs2cs keeps EPSG:4326's own axis order: latitude first.
  std::string lines;
  // The doubled backslash leaves a literal \n in the text, which the shell's printf turns into the
  // line break that separates the points for cs2cs.
  for (const auto& p : utm) lines += fmt::format("{} {}\\n", p.x, p.y);
  const auto cs = numbers_in(capture(fmt::format("printf '{}' | cs2cs -f %.12f EPSG:32631 EPSG:4326", lines)));
  // cs2cs prints a height after the two coordinates, hence three numbers per point.
  ASSERT_EQ(cs.size(), 3 * utm.size());
  for (std::size_t k = 0; k < utm.size(); ++k) {
    // The first tolerance is in degrees, where 1e-9 is about a tenth of a millimetre on the
    // ground; the 1e-6 used for UTM values is in metres. Index 4k + 0 and 1 hold pyproj's
    // longitude and latitude, 2 and 3 its easting and northing.
    EXPECT_NEAR(geo[k].x, py[4 * k], 1e-9);
    EXPECT_NEAR(geo[k].y, py[4 * k + 1], 1e-9);
    EXPECT_NEAR(back[k].x, py[4 * k + 2], 1e-6);
    EXPECT_NEAR(back[k].y, py[4 * k + 3], 1e-6);
    // The round trip has to return to the starting point, a check that needs neither of the
    // outside tools.
    EXPECT_NEAR(back[k].x, utm[k].x, 1e-6);
    EXPECT_NEAR(back[k].y, utm[k].y, 1e-6);
    // Our y is the latitude, so it is compared with the first column of cs2cs and our x with the
    // second.
    EXPECT_NEAR(geo[k].y, cs[3 * k], 1e-9);
    EXPECT_NEAR(geo[k].x, cs[3 * k + 1], 1e-9);
  }
}

TEST(SurveyMapProjTest, GridAndPolygonTransformsAreThePointTransforms) {
  auto t = build_proj_transformer("EPSG:32631", "EPSG:4326");
  // The inline step runs 25 north and the crossline step 12.5 east. The expected points below are
  // therefore (430000, 6700025) and (430012.5, 6700000).
  const SurveyMapGridTransformDto grid{{430000, 6700000}, {0, 25}, {12.5, 0}};
  const auto g = transform_grid_transform(t, grid);
  const auto o = transform_point(t, {430000, 6700000});
  const auto p = transform_point(t, {430000, 6700025});
  const auto q = transform_point(t, {430012.5, 6700000});
  // Exact equality is fair here: the expected values come from the same transformer and the same
  // subtraction, so there is no rounding difference to allow for.
  EXPECT_EQ(g.origin, o);
  EXPECT_EQ(g.inline_basis, (ProjectedVector2Dto{p.x - o.x, p.y - o.y}));
  EXPECT_EQ(g.xline_basis, (ProjectedVector2Dto{q.x - o.x, q.y - o.y}));
  // The corners are listed as origin, crossline end, inline end. The checks below follow that
  // order, so a polygon transform that reordered vertices would fail.
  const ProjectedPolygon2Dto ring{{{430000, 6700000}, {430012.5, 6700000}, {430000, 6700025}}};
  const auto r = transform_polygon(t, ring);
  ASSERT_EQ(r.exterior.size(), 3u);
  EXPECT_EQ(r.exterior[0], o);
  EXPECT_EQ(r.exterior[1], q);
  EXPECT_EQ(r.exterior[2], p);
}

TEST(SurveyMapProjTest, FailuresAreStorageErrorsWithProjMessages) {
  // The exception is caught by hand because its kind and message are checked as well as the fact
  // that it is thrown.
  try {
    build_proj_transformer("EPSG:999999", "EPSG:4326");
    FAIL() << "an unknown code built a transformer";
  } catch (const LasError& e) {
    EXPECT_EQ(e.kind(), LasErrorKind::Storage);
    EXPECT_TRUE(e.message().starts_with("failed to build PROJ transformer: ")) << e.message();
    // Text from PROJ has to follow the prefix; a bare prefix would tell the user nothing about the
    // cause.
    EXPECT_GT(e.message().size(), std::string("failed to build PROJ transformer: ").size());
  }
  // Far outside UTM's domain: PROJ reports an error for the point.
  auto t = build_proj_transformer("EPSG:4326", "EPSG:32631");
  try {
    // The point is longitude 0, latitude 95: x comes first here, and no latitude exceeds 90.
    transform_point(t, {0.0, 95.0});
    FAIL() << "latitude 95 transformed";
  } catch (const LasError& e) {
    EXPECT_EQ(e.kind(), LasErrorKind::Storage);
    EXPECT_TRUE(e.message().starts_with("PROJ coordinate transform failed: ")) << e.message();
  }
}

TEST(SurveyMapProjTest, ResourcePathOfBlanksIsIgnoredAndAnyOtherIsPROJsOnlyPath) {
  {
    // A path of blanks counts as unset, so PROJ still finds its default database and the
    // transformer works. The inner block ends this setting before the next one begins.
    ScopedEnv env("QUARVEL_PROJ_RESOURCE_PATH", "  \t ");
    auto t = build_proj_transformer("EPSG:32631", "EPSG:4326");
    // Easting 500000 is zone 31's central meridian, so the longitude must be 3.
    EXPECT_NEAR(transform_point(t, {500000, 0}).x, 3.0, 1e-9);
  }
  auto dir = scratch_dir();
  // Declared after the folder and thus destroyed before it, so the variable never outlives the
  // folder it names.
  ScopedEnv env("QUARVEL_PROJ_RESOURCE_PATH", "  " + dir.path().string() + "  ");
  // An empty folder holds no database, so no EPSG code can be looked up.
  EXPECT_THROW(build_proj_transformer("EPSG:32631", "EPSG:4326"), LasError);
}

TEST(SurveyMapProjTest, VectorLength) {
  // These squares and sums are exact in a double, 9 + 16 = 25 and 12.5 * 12.5 = 156.25, so the
  // roots can be compared without a tolerance.
  EXPECT_EQ(vector_length_m({3, 4}), 5.0);
  EXPECT_EQ(vector_length_m({0, -12.5}), 12.5);
  EXPECT_EQ(vector_length_m({0, 0}), 0.0);
}

// ---------------------------------------------------------------- the request

TEST(SurveyMapRequestTest, TrimsTheTargetOnlyAndComparesIgnoringCase) {
  // The same id with blanks on both sides: the target loses its blanks and the source keeps its
  // leading one. Both still pass the support test, which trims for itself, but the comparison sees
  // " EPSG:32631" against "epsg:32631" and finds no identity.
  const SurveyMapDisplayTransformRequest r(std::string(" EPSG:32631"), std::string_view("  epsg:32631 "));
  EXPECT_EQ(r.source_coordinate_reference_id(), " EPSG:32631");
  EXPECT_EQ(r.target_coordinate_reference_id(), "epsg:32631");
  EXPECT_TRUE(r.source_supported());
  EXPECT_TRUE(r.target_supported());
  EXPECT_FALSE(r.is_identity_transform());
  // Without the blank on the source, the difference in case alone doesn't prevent the identity.
  EXPECT_TRUE(SurveyMapDisplayTransformRequest(std::string("EPSG:32631"), std::string_view(" epsg:32631 "))
                  .is_identity_transform());
  // Neither id is present here, which must read as unsupported and not as two equal ids.
  const SurveyMapDisplayTransformRequest blank(std::nullopt, std::string_view("   "));
  EXPECT_FALSE(blank.target_coordinate_reference_id().has_value());
  EXPECT_FALSE(blank.target_supported());
  EXPECT_FALSE(blank.is_identity_transform());
  EXPECT_EQ(blank.policy(), SurveyMapTransformPolicyDto::BestAvailable);
  // Three sides of the prefix rule: another authority fails, lower case with a leading blank
  // passes, and "EPSG" without its colon fails.
  EXPECT_FALSE(is_supported_epsg_identifier("ESRI:102100"));
  EXPECT_TRUE(is_supported_epsg_identifier(" epsg:4326"));
  EXPECT_FALSE(is_supported_epsg_identifier("EPSG"));
}

// ---------------------------------------------------------------- the placement rules

struct RuleCase {
  const char* name;
  // Empty stands for a survey without any binding, which differs from a binding that has no
  // effective reference; the table holds both.
  std::optional<CoordinateReferenceBindingDto> binding;
  SurveyMapSpatialDescriptorDto native;
  std::optional<std::string> display;
  Status status;
  bool has_display;
  // The loop also derives the expected operation id from this: a name that starts with
  // "proj_crs_to_crs" requires the id, anything else requires that there be none.
  std::optional<std::string> operation_name;
  std::vector<std::string> diagnostic_notes;  // a trailing "*" matches any rest
  // Just the notes this call should add; the loop puts the note that was there before in front.
  std::vector<std::string> survey_notes;
};

// A want of "abc*" accepts any text that starts with "abc", which leaves room for PROJ's own
// wording. The test for empty comes first because back() on an empty string is undefined; an empty
// want matches an empty note alone.
bool matches(const std::string& got, const std::string& want) {
  if (!want.empty() && want.back() == '*') return got.starts_with(want.substr(0, want.size() - 1));
  return got == want;
}

void expect_notes(const std::vector<std::string>& got, const std::vector<std::string>& want, const char* what,
                  const char* name) {
  // The assertion leaves this helper before the loop could index past the shorter list. It doesn't
  // stop the calling test, which goes on with its next checks.
  ASSERT_EQ(got.size(), want.size()) << name << " " << what << ": " << fmt::format("{}", fmt::join(got, " | "));
  for (std::size_t k = 0; k < got.size(); ++k) EXPECT_TRUE(matches(got[k], want[k])) << name << ": " << got[k];
}

TEST(SurveyMapPlacementTest, RulesInOrder) {
  using testing::binding_with_effective;
  using testing::utm_spatial;
  // A binding that knows its source but has no effective reference.
  CoordinateReferenceBindingDto no_effective;
  no_effective.source = resolve_dtos::CoordinateReferenceSourceDto::Header;
  const std::string fresh = "display spatial was reprojected from EPSG:32631 to EPSG:4326";
  // Some cases pin the order of the rules. "local:1" against "LOCAL:1" is equal but not EPSG, and
  // must be reported as unsupported instead of identical. "EPSG:999999" passes the prefix test and
  // fails later, in PROJ, so it is the one unavailable case with an operation name. The two flags
  // of utm_spatial switch the grid transform and the footprint.
  const std::vector<RuleCase> cases = {
      {"no display id",
       binding_with_effective("EPSG:32631"),
       utm_spatial(),
       std::nullopt,
       Status::NativeOnly,
       false,
       std::nullopt,
       {},
       {}},
      {"no display id, no binding",
       std::nullopt,
       utm_spatial(),
       std::nullopt,
       Status::NativeOnly,
       false,
       std::nullopt,
       {},
       {}},
      {"identity with blanks and lower case",
       binding_with_effective("EPSG:32631"),
       utm_spatial(),
       " epsg:32631 ",
       Status::DisplayEquivalent,
       true,
       "identity",
       {},
       {}},
      {"another authority",
       binding_with_effective("EPSG:32631"),
       utm_spatial(),
       "ESRI:102100",
       Status::DisplayUnavailable,
       false,
       std::nullopt,
       {"display coordinate reference 'ESRI:102100' is not yet supported; phase 2 currently accepts only EPSG "
        "identifiers"},
       {"display coordinate reference 'ESRI:102100' is not yet supported; phase 2 currently accepts only EPSG "
        "identifiers"}},
      {"no binding",
       std::nullopt,
       utm_spatial(),
       "EPSG:4326",
       Status::DisplayUnavailable,
       false,
       std::nullopt,
       {"display coordinate reference 'EPSG:4326' was requested but the survey effective native CRS is unknown"},
       {"display coordinate reference 'EPSG:4326' was requested but the survey effective native CRS is unknown"}},
      {"binding without effective reference",
       no_effective,
       utm_spatial(),
       "EPSG:4326",
       Status::DisplayUnavailable,
       false,
       std::nullopt,
       {"display coordinate reference 'EPSG:4326' was requested but the survey effective native CRS is unknown"},
       {"display coordinate reference 'EPSG:4326' was requested but the survey effective native CRS is unknown"}},
      {"effective reference without id",
       binding_with_effective(std::nullopt),
       utm_spatial(),
       "EPSG:4326",
       Status::DisplayUnavailable,
       false,
       std::nullopt,
       {"display coordinate reference 'EPSG:4326' was requested but the survey effective native CRS is unknown"},
       {"display coordinate reference 'EPSG:4326' was requested but the survey effective native CRS is unknown"}},
      {"equal ids that are not EPSG",
       binding_with_effective("LOCAL:1"),
       utm_spatial(),
       "local:1",
       Status::DisplayUnavailable,
       false,
       std::nullopt,
       {"display coordinate reference 'local:1' is not yet supported*"},
       {"display coordinate reference 'local:1' is not yet supported*"}},
      {"unsupported native id",
       binding_with_effective("ESRI:102100"),
       utm_spatial(),
       "EPSG:4326",
       Status::DisplayUnavailable,
       false,
       std::nullopt,
       {"survey effective native CRS 'ESRI:102100' is not yet supported for reprojection; phase 2 currently "
        "accepts only EPSG identifiers"},
       {"survey effective native CRS 'ESRI:102100' is not yet supported for reprojection; phase 2 currently "
        "accepts only EPSG identifiers"}},
      {"nothing to transform",
       binding_with_effective("EPSG:32631"),
       utm_spatial(false, false),
       "EPSG:4326",
       Status::DisplayUnavailable,
       false,
       std::nullopt,
       {"display coordinate reference 'EPSG:4326' was requested but the survey has no transformable native map "
        "geometry"},
       {"display coordinate reference 'EPSG:4326' was requested but the survey has no transformable native map "
        "geometry"}},
      {"footprint without grid transform",
       binding_with_effective("EPSG:32631"),
       utm_spatial(false, true),
       "EPSG:4326",
       Status::DisplayTransformed,
       true,
       "proj_crs_to_crs:EPSG:32631->EPSG:4326",
       {fresh},
       {}},
      {"grid and footprint",
       binding_with_effective("EPSG:32631"),
       utm_spatial(),
       "EPSG:4326",
       Status::DisplayTransformed,
       true,
       "proj_crs_to_crs:EPSG:32631->EPSG:4326",
       {fresh},
       {}},
      {"unknown EPSG code",
       binding_with_effective("EPSG:32631"),
       utm_spatial(),
       "EPSG:999999",
       Status::DisplayUnavailable,
       false,
       "proj_crs_to_crs:EPSG:32631->EPSG:999999",
       {"display coordinate reference 'EPSG:999999' could not be resolved from 'EPSG:32631': Storage error: failed "
        "to build PROJ transformer: *"},
       {"display coordinate reference 'EPSG:999999' could not be resolved from 'EPSG:32631': Storage error: failed "
        "to build PROJ transformer: *"}},
  };
  for (const auto& c : cases) {
    // A new folder for each case matters: the footprint case and the grid-and-footprint case share
    // asset, fingerprint and ids, so they have the same cache key, and in a common folder the
    // second would be served the first one's result.
    auto dir = scratch_dir();
    const fs::path cache = dir / "cache";
    // A note that is already there shows that the call appends to the survey's notes and doesn't
    // replace them.
    std::vector<std::string> notes = {"earlier"};
    const auto r =
        resolve_display_spatial_descriptor(cache, "asset_1", "geom:v1:1", c.binding, c.native, c.display, notes);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.payload.has_value(), c.has_display) << c.name;
    EXPECT_EQ(r.diagnostics.operation_name, c.operation_name) << c.name;
    EXPECT_EQ(r.diagnostics.policy, SurveyMapTransformPolicyDto::BestAvailable) << c.name;
    EXPECT_FALSE(r.diagnostics.degraded) << c.name;
    expect_notes(r.diagnostics.notes, c.diagnostic_notes, "diagnostics", c.name);
    std::vector<std::string> want_survey = {"earlier"};
    want_survey.insert(want_survey.end(), c.survey_notes.begin(), c.survey_notes.end());
    expect_notes(notes, want_survey, "survey notes", c.name);
    // The identity case has an operation name but no id, so the check goes by the prefix and not
    // by whether a name is present.
    if (c.operation_name && c.operation_name->starts_with("proj_crs_to_crs"))
      EXPECT_EQ(r.diagnostics.operation_id, "proj_crs_to_crs") << c.name;
    else EXPECT_FALSE(r.diagnostics.operation_id) << c.name;
    // Only a fresh reprojection writes the cache.
    EXPECT_EQ(fs::exists(cache), c.status == Status::DisplayTransformed) << c.name;
    // The diagnostics report the display id trimmed but in its given case: " epsg:32631 " comes
    // back as "epsg:32631".
    const auto target = c.display ? std::optional<std::string>(std::string(quarvel_platform::text::trim(*c.display)))
                                  : std::nullopt;
    EXPECT_EQ(r.diagnostics.target_coordinate_reference_id, target) << c.name;
  }
}

TEST(SurveyMapPlacementTest, IdentityKeepsTheNativeGeometryUnderTheEffectiveReference) {
  std::vector<std::string> notes;
  const auto binding = testing::binding_with_effective("EPSG:32631");
  const auto native = testing::utm_spatial();
  // The cache folder doesn't exist and no note about it is expected at the end, because an
  // identity returns before the cache is read or written.
  const auto r = resolve_display_spatial_descriptor("/nonexistent", "a", "f", binding, native, " epsg:32631 ", notes);
  ASSERT_TRUE(r.payload);
  auto expected = native;
  // The reference comes from the binding, so the payload says "EPSG:32631" and not the lower-case
  // spelling of the request.
  expected.coordinate_reference = binding.effective;
  EXPECT_EQ(*r.payload, expected);
  // Exactly zero, since nothing was moved; a reprojection leaves the accuracy empty.
  EXPECT_EQ(r.diagnostics.accuracy_meters, 0.0);
  EXPECT_EQ(r.diagnostics.source_coordinate_reference_id, "EPSG:32631");
  EXPECT_TRUE(notes.empty());
}

TEST(SurveyMapPlacementTest, ReprojectionTransformsGridAndFootprint) {
  auto dir = scratch_dir();
  std::vector<std::string> notes;
  const auto native = testing::utm_spatial();
  const auto r = resolve_display_spatial_descriptor(dir / "c", "a", "f", testing::binding_with_effective("EPSG:32631"),
                                                    native, "EPSG:4326", notes);
  ASSERT_TRUE(r.payload);
  // A second transformer for the same pair of ids repeats the work through the helpers. The
  // results are compared exactly, so the resolver may not round or adjust what they return.
  auto t = build_proj_transformer("EPSG:32631", "EPSG:4326");
  EXPECT_EQ(r.payload->grid_transform, transform_grid_transform(t, *native.grid_transform));
  EXPECT_EQ(r.payload->footprint, transform_polygon(t, *native.footprint));
  EXPECT_EQ(r.payload->coordinate_reference,
            (CoordinateReferenceDto{"EPSG:4326", std::nullopt, std::nullopt, std::nullopt}));
  // The availability is taken over from the native descriptor, and the native note stays in front
  // of the new one.
  EXPECT_EQ(r.payload->availability, native.availability);
  EXPECT_EQ(r.payload->notes,
            (std::vector<std::string>{"native note", "display spatial was reprojected from EPSG:32631 to EPSG:4326"}));
  EXPECT_FALSE(r.diagnostics.accuracy_meters);
}

TEST(SurveyMapPlacementTest, LeadingBlankOnTheNativeIdIsNoIdentity) {
  auto dir = scratch_dir();
  std::vector<std::string> notes;
  // The blank makes the ids differ, so the survey goes on to PROJ even though both name the same
  // system.
  const auto r = resolve_display_spatial_descriptor(dir / "c", "a", "f", testing::binding_with_effective(" EPSG:32631"),
                                                    testing::utm_spatial(), "EPSG:32631", notes);
  // The status is pinned no further than this, because it depends on whether PROJ accepts an id
  // with a leading blank. The operation fields are the same either way and prove that PROJ was
  // tried.
  EXPECT_NE(r.status, Status::DisplayEquivalent);
  EXPECT_NE(r.status, Status::NativeOnly);
  EXPECT_EQ(r.diagnostics.operation_id, "proj_crs_to_crs");
  // The blank after the colon is the source id's own, passed on untrimmed.
  EXPECT_EQ(r.diagnostics.operation_name, "proj_crs_to_crs: EPSG:32631->EPSG:32631");
}

// ---------------------------------------------------------------- the cache

const char* kPythonKey = R"py(
import sys
prefix, material = sys.argv[1].encode(), sys.argv[2].encode()
stream = prefix + b'\xff' + len(material).to_bytes(8, 'little') + material
print('%s-%016x' % (sys.argv[1], hash(stream) & (2**64 - 1)))
)py";

// Rebuilds the key from Python's hash of bytes. The hashed stream is the prefix, one 0xff byte,
// the material's length as 8 little-endian bytes, then the material. Python's hash is signed, so
// the mask brings it to 64 unsigned bits before it is printed as 16 hex digits. A change to the
// key would leave the artifacts already on disk unread.
TEST(SurveyMapCacheTest, KeyAndFileNameAgreeWithPythonsHash) {
  auto dir = scratch_dir();
  const fs::path script = dir / "key.py";
  testing::write_text(script, kPythonKey);
  struct Case {
    const char* asset;
    const char* fingerprint;
    const char* source;
    const char* target;
    SurveyMapTransformPolicyDto policy;
    const char* policy_text;
  };
  // The second case has an empty fingerprint, a source with a leading blank, a lower-case target
  // and the other policy. It shows that the parts enter the material unchanged, with neither
  // trimming nor a change of case.
  for (const Case& c : std::vector<Case>{
           {"asset_1", "geom:v1:0aeff6edb5182a6f", "EPSG:32631", "EPSG:4326",
            SurveyMapTransformPolicyDto::BestAvailable, "BestAvailable"},
           {"a", "", " EPSG:1", "epsg:2", SurveyMapTransformPolicyDto::BestOrFail, "BestOrFail"},
       }) {
    const std::string material =
        fmt::format("{}|{}|{}|{}|{}", c.asset, c.fingerprint, c.source, c.target, c.policy_text);
    // A seed of 0 turns off Python's per-process hash randomisation, without which the result
    // would differ from run to run. The single quotes keep the shell from reading the "|"
    // separators as pipes.
    const std::string python = capture(
        fmt::format("PYTHONHASHSEED=0 /usr/bin/python3 '{}' survey-map-transform '{}'", script.string(), material));
    const std::string key = survey_map_transform_cache_key(c.asset, c.fingerprint, c.source, c.target, c.policy);
    EXPECT_EQ(key, python);
    EXPECT_EQ(survey_map_transform_cache_path("/p/.quarvel/map-transform-cache", key),
              fs::path("/p/.quarvel/map-transform-cache") / (python + ".json"));
  }
  EXPECT_EQ(project_map_transform_cache_dir("/p"), fs::path("/p/.quarvel/map-transform-cache"));
}

struct CacheRun {
  SurveyMapDisplayResolution<SurveyMapSpatialDescriptorDto> result;
  // Starts empty for each run, so it holds the survey notes of that run alone.
  std::vector<std::string> notes;
};

// The inputs are fixed, so all runs on one folder use the same key, and differences between two
// runs come from the state of the cache.
CacheRun run_reprojection(const fs::path& cache) {
  CacheRun out;
  out.result = resolve_display_spatial_descriptor(cache, "asset_1", "geom:v1:1",
                                                  testing::binding_with_effective("EPSG:32631"), testing::utm_spatial(),
                                                  "EPSG:4326", out.notes);
  return out;
}

TEST(SurveyMapCacheTest, SecondRunIsServedFromTheCache) {
  auto dir = scratch_dir();
  // None of these nested folders exists yet; the first write has to create them.
  const fs::path cache = dir / "p/.quarvel/map-transform-cache";
  const auto first = run_reprojection(cache);
  const std::string key = survey_map_transform_cache_key("asset_1", "geom:v1:1", "EPSG:32631", "EPSG:4326",
                                                         SurveyMapTransformPolicyDto::BestAvailable);
  const fs::path file = survey_map_transform_cache_path(cache, key);
  ASSERT_TRUE(fs::exists(file));
  // The listing must hold one name: the artifact, with no temporary file left beside it.
  EXPECT_EQ(testing::list_files(cache), (std::vector<std::string>{key + ".json"}));
  const auto stored = json::from_str<SurveyMapTransformCacheArtifact>(testing::read_text(file));
  EXPECT_EQ(stored.schema_version, 1u);
  EXPECT_EQ(stored.cache_key, key);
  EXPECT_EQ(stored.asset_id, "asset_1");
  EXPECT_EQ(stored.geometry_fingerprint, "geom:v1:1");
  EXPECT_EQ(stored.source_coordinate_reference_id, "EPSG:32631");
  EXPECT_EQ(stored.target_coordinate_reference_id, "EPSG:4326");
  EXPECT_EQ(stored.display_spatial, *first.result.payload);
  EXPECT_EQ(stored.transform_status, Status::DisplayTransformed);
  // The artifact stores the diagnostics of the fresh run, so the note about the cache isn't part
  // of the file.
  EXPECT_EQ(stored.transform_diagnostics, first.result.diagnostics);
  // Pretty JSON with the keys in their order.
  const std::string text = testing::read_text(file);
  EXPECT_TRUE(text.starts_with("{\n  \"schema_version\": 1,\n  \"cache_key\": \"" + key + "\",\n  \"asset_id\""))
      << text.substr(0, 200);

  const auto second = run_reprojection(cache);
  EXPECT_EQ(second.result.status, Status::DisplayTransformed);
  EXPECT_EQ(second.result.payload, first.result.payload);
  // Status and payload are the same for a hit and a fresh run; the second note is what shows that
  // the file was used.
  EXPECT_EQ(second.result.diagnostics.notes,
            (std::vector<std::string>{"display spatial was reprojected from EPSG:32631 to EPSG:4326",
                                      "display spatial loaded from cache"}));
  EXPECT_TRUE(second.notes.empty());

  // A hit is used as stored, whatever status it holds.
  auto edited = stored;
  // The key and schema version stay valid, so the edited file still counts as a hit. A fresh
  // reprojection would give DisplayTransformed and other notes, so the checks below can pass only
  // if the file's content was returned.
  edited.transform_status = Status::DisplayDegraded;
  edited.display_spatial.notes = {"from the file"};
  testing::write_text(file, json::to_pretty(edited));
  const auto third = run_reprojection(cache);
  EXPECT_EQ(third.result.status, Status::DisplayDegraded);
  EXPECT_EQ(third.result.payload->notes, (std::vector<std::string>{"from the file"}));
}

TEST(SurveyMapCacheTest, UnusableFilesAreSilentMissesAndAreOverwritten) {
  const std::string key = survey_map_transform_cache_key("asset_1", "geom:v1:1", "EPSG:32631", "EPSG:4326",
                                                         SurveyMapTransformPolicyDto::BestAvailable);
  struct Case {
    const char* name;
    // Builds the damaged file text from a good artifact. The cases that edit fields take their
    // argument by value and so change a copy.
    std::function<std::string(const SurveyMapTransformCacheArtifact&)> content;
  };
  const std::vector<Case> cases = {
      {"edited key",
       [](SurveyMapTransformCacheArtifact a) {
         // The file keeps its right name but holds another key, so the comparison inside the
         // reader has to reject it.
         a.cache_key += "0";
         // A marker: if the reader accepted this file, "stale" would appear in the payload and the
         // comparison with the fresh one would fail.
         a.display_spatial.notes = {"stale"};
         return json::to_pretty(a);
       }},
      {"schema version 2",
       [](SurveyMapTransformCacheArtifact a) {
         // The content still decodes under the current layout, so the version number alone has to
         // cause the miss.
         a.schema_version = 2;
         a.display_spatial.notes = {"stale"};
         return json::to_pretty(a);
       }},
      {"truncated", [](const SurveyMapTransformCacheArtifact& a) { return json::to_pretty(a).substr(0, 120); }},
      {"missing field",
       [](const SurveyMapTransformCacheArtifact& a) {
         std::string t = json::to_pretty(a);
         // Eight characters are replaced, the name with its quotes. The first match is the
         // artifact's own field, which is written ahead of the nested objects. The text remains
         // valid JSON, so it is the absent field that makes decoding fail.
         return t.replace(t.find("\"policy\""), 8, "\"polic\"");
       }},
      {"not JSON", [](const SurveyMapTransformCacheArtifact&) { return std::string("\xff\xfe garbage"); }},
  };
  for (const auto& c : cases) {
    auto dir = scratch_dir();
    const fs::path cache = dir / "cache";
    // This run supplies both the expected payload and the good file that is then damaged.
    const auto fresh = run_reprojection(cache);
    const fs::path file = survey_map_transform_cache_path(cache, key);
    const auto good = json::from_str<SurveyMapTransformCacheArtifact>(testing::read_text(file));
    testing::write_text(file, c.content(good));
    // Checked directly on the reader first; the next run then shows that the resolver takes the
    // miss without an error or a note.
    EXPECT_FALSE(read_survey_map_transform_cache(cache, key)) << c.name;
    const auto again = run_reprojection(cache);
    EXPECT_EQ(again.result.status, Status::DisplayTransformed) << c.name;
    EXPECT_EQ(again.result.payload, fresh.result.payload) << c.name;
    EXPECT_EQ(again.result.diagnostics.notes.size(), 1u) << c.name;  // no cache note: a fresh reprojection
    EXPECT_TRUE(again.notes.empty()) << c.name;
    // The whole artifact must be back, equal to the one before the damage, so the same file isn't
    // a miss again next time.
    EXPECT_EQ(json::from_str<SurveyMapTransformCacheArtifact>(testing::read_text(file)), good) << c.name;
  }
  auto dir = scratch_dir();
  EXPECT_FALSE(read_survey_map_transform_cache(dir / "absent", key));
  // Here the path exists but can't be read as a file, which has to end as a miss like the absent
  // folder above.
  fs::create_directories(survey_map_transform_cache_path(dir.path(), key));  // a folder where the file belongs
  EXPECT_FALSE(read_survey_map_transform_cache(dir.path(), key));
}

TEST(SurveyMapCacheTest, AFolderThatCannotBeWrittenGivesThePersistNote) {
  auto dir = scratch_dir();
  // A plain file in the place of the folder blocks its creation for any user, while removed write
  // permission wouldn't stop a test that runs as root.
  testing::write_text(dir / "p/.quarvel", "a file where the hidden folder belongs");
  const fs::path cache = dir / "p/.quarvel/map-transform-cache";
  const auto r = run_reprojection(cache);
  EXPECT_EQ(r.result.status, Status::DisplayTransformed);
  ASSERT_TRUE(r.result.payload);
  // The diagnostics describe the transformation, which succeeded, so the failed write must not
  // show up in them; it belongs in the survey notes.
  EXPECT_EQ(r.result.diagnostics.notes,
            (std::vector<std::string>{"display spatial was reprojected from EPSG:32631 to EPSG:4326"}));
  ASSERT_EQ(r.notes.size(), 1u);
  // Compared by prefix, because the rest of the message comes from the operating system.
  EXPECT_TRUE(r.notes[0].starts_with("failed to persist survey-map transform cache artifact: I/O error: "))
      << r.notes[0];
  // The same result as with a usable cache.
  auto other = scratch_dir();
  EXPECT_EQ(run_reprojection(other / "c").result.payload, r.result.payload);
}

TEST(SurveyMapCacheTest, AnArtifactReplacesItsFileByRenameAndLeavesNoTemporary) {
  auto dir = scratch_dir();
  const fs::path cache = dir / "cache";
  const auto first = run_reprojection(cache);
  const std::string key = survey_map_transform_cache_key("asset_1", "geom:v1:1", "EPSG:32631", "EPSG:4326",
                                                         SurveyMapTransformPolicyDto::BestAvailable);
  const fs::path file = survey_map_transform_cache_path(cache, key);
  const std::string before = testing::read_text(file);
  // A second name for the current file: writing in place would change it too.
  fs::create_hard_link(file, dir / "old-artifact");
  // The artifact keeps its cache key, from which the writer derives the path, so this write goes
  // to the file that already exists.
  auto artifact = json::from_str<SurveyMapTransformCacheArtifact>(before);
  artifact.display_spatial.notes = {"replaced"};
  write_survey_map_transform_cache(cache, artifact);
  // A rename points the name at a new file and leaves the old content with the second link. An
  // overwrite in place would have changed what both names show.
  EXPECT_EQ(testing::read_text(dir / "old-artifact"), before);
  EXPECT_EQ(json::from_str<SurveyMapTransformCacheArtifact>(testing::read_text(file)), artifact);
  EXPECT_EQ(testing::list_files(cache), (std::vector<std::string>{key + ".json"}));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // One link means the artifact is a new file; the old one, now reached through the second name,
  // would still count two if it had been written in place.
  EXPECT_EQ(st.st_nlink, 1u);
}

}  // namespace
}  // namespace quarvel_project::project
