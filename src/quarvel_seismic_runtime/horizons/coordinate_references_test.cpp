/*
 * Checks the import decisions, the grid snapping and the PROJ transformations. The decisions run
 * as a table of arguments against the complete expected preview, and each row is then resolved, or
 * expected to throw. Snapping uses grids small enough to work out by hand. The PROJ tests compare
 * with pyproj run as a separate process, and they control the resource path variable themselves so
 * that the surrounding environment does not affect them.
 */
#include "quarvel_seismic_runtime/horizons/coordinate_references.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "quarvel_platform/testing/env_guard.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"

namespace quarvel_seismic_runtime::horizons {
namespace {

using testing::error_of;
using testing::ScratchDir;
using Notes = std::vector<std::string>;

// Without an identifier, or with a blank one, the binding still has an effective descriptor with a
// name. That is how the rows reach the case of a survey that is known but not identified.
std::optional<CoordinateReferenceBinding> binding_with(std::optional<std::string> effective_id) {
  CoordinateReferenceBinding b;
  CoordinateReferenceDescriptor d;
  d.id = std::move(effective_id);
  d.name = "WGS 84 / UTM zone 31N";
  b.detected = d;
  b.effective = d;
  return b;
}

CoordinateReferenceDescriptor declared(std::string id, std::optional<std::string> name = std::nullopt) {
  CoordinateReferenceDescriptor d;
  d.id = std::move(id);
  d.name = std::move(name);
  return d;
}

TEST(HorizonCoordinateReferences, Decisions) {
  const auto utm = binding_with("EPSG:32631");
  const auto local_frame = local_survey_frame_descriptor();
  // Only `detected` is filled in, to show that it is not used in place of a missing effective
  // reference.
  CoordinateReferenceBinding no_effective;
  no_effective.detected = utm->detected;

  // Notes and issues are compared as whole lists, so their wording and order are part of what is
  // checked. In "same code other case" the source keeps its lower case but loses its blanks, and
  // no reprojection follows.
  struct Case {
    std::string label;
    std::optional<CoordinateReferenceBinding> binding;
    std::optional<std::string> id, name;
    bool assume;
    std::optional<CoordinateReferenceDescriptor> source, aligned;
    bool transformed;
    Notes notes, issues;
  } cases[] = {
      {"no binding, assumed",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       true,
       local_frame,
       local_frame,
       false,
       {"horizon coordinates were explicitly assumed to already match the survey local coordinate frame",
        "horizon XYZ coordinates are being treated as survey-local coordinates without a resolved CRS identifier"},
       {}},
      {"same code other case",
       utm,
       "  epsg:32631 ",
       std::nullopt,
       false,
       declared("epsg:32631"),
       utm->effective,
       false,
       {"horizon source CRS resolved as epsg:32631 before alignment into survey CRS EPSG:32631",
        "horizon XYZ coordinates are already expressed in survey CRS EPSG:32631"},
       {}},
      {"reprojected",
       utm,
       "EPSG:4326",
       " WGS 84 ",
       false,
       declared("EPSG:4326", "WGS 84"),
       utm->effective,
       true,
       {"horizon source CRS resolved as EPSG:4326 before alignment into survey CRS EPSG:32631",
        "horizon XYZ coordinates will be reprojected from EPSG:4326 into survey CRS EPSG:32631 before grid alignment"},
       {}},
      {"survey not EPSG",
       binding_with("LOCAL:7"),
       "EPSG:4326",
       std::nullopt,
       false,
       declared("EPSG:4326"),
       binding_with("LOCAL:7")->effective,
       true,
       {"horizon source CRS resolved as EPSG:4326 before alignment into survey CRS LOCAL:7"},
       {"survey effective native CRS 'LOCAL:7' is not yet supported for horizon reprojection; this path currently "
        "accepts only EPSG identifiers"}},
      {"neither EPSG",
       binding_with("LOCAL:7"),
       "ESRI:1",
       std::nullopt,
       false,
       declared("ESRI:1"),
       binding_with("LOCAL:7")->effective,
       true,
       {"horizon source CRS resolved as ESRI:1 before alignment into survey CRS LOCAL:7"},
       {"survey effective native CRS 'LOCAL:7' is not yet supported for horizon reprojection; this path currently "
        "accepts only EPSG identifiers",
        "horizon source CRS 'ESRI:1' is not yet supported for reprojection; this path currently accepts only EPSG "
        "identifiers"}},
      {"no effective CRS",
       no_effective,
       "EPSG:4326",
       std::nullopt,
       false,
       declared("EPSG:4326"),
       std::nullopt,
       false,
       {},
       {"the active survey CRS is unresolved, so a custom horizon source CRS cannot be reprojected into the survey "
        "frame yet"}},
      {"name only",
       utm,
       "  ",
       "My CRS",
       false,
       std::nullopt,
       utm->effective,
       false,
       {"horizon XYZ coordinates are already expressed in survey CRS EPSG:32631"},
       {"choose a source CRS or explicitly assume the horizon coordinates already match the survey before "
        "importing"}},
      {"assumed survey CRS",
       utm,
       std::nullopt,
       std::nullopt,
       true,
       utm->effective,
       utm->effective,
       false,
       {"horizon source CRS was explicitly assumed to match the survey effective native CRS EPSG:32631",
        "horizon XYZ coordinates are already expressed in survey CRS EPSG:32631"},
       {}},
      {"assumed survey CRS without id",
       binding_with(" "),
       std::nullopt,
       std::nullopt,
       true,
       binding_with(" ")->effective,
       binding_with(" ")->effective,
       false,
       {"horizon coordinates were explicitly assumed to already match the survey local coordinate frame",
        "horizon XYZ coordinates are being treated as survey-local coordinates without a resolved CRS identifier"},
       {}},
      {"nothing at all",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       false,
       std::nullopt,
       std::nullopt,
       false,
       {},
       {"choose a source CRS or explicitly assume the horizon coordinates already match the survey before "
        "importing"}},
  };
  for (const auto& c : cases) {
    auto p = preview_horizon_import_coordinate_references(c.binding, c.id, c.name, c.assume);
    EXPECT_EQ(p.source_coordinate_reference, c.source) << c.label;
    EXPECT_EQ(p.aligned_coordinate_reference, c.aligned) << c.label;
    EXPECT_EQ(p.transformed, c.transformed) << c.label;
    EXPECT_EQ(p.notes, c.notes) << c.label;
    EXPECT_EQ(p.issues, c.issues) << c.label;
    // Worked out from the expected row and not from the preview, so a wrong preview cannot justify
    // itself.
    const bool resolves = c.source && c.aligned && c.issues.empty();
    auto resolved = p.to_resolved_coordinate_references();
    // Has to be fatal: the branch below dereferences the row's source and aligned references,
    // which are empty in rows that do not resolve.
    ASSERT_EQ(resolved.has_value(), resolves) << c.label;
    if (resolved) {
      EXPECT_EQ(resolved->source, *c.source);
      EXPECT_EQ(resolved->aligned, *c.aligned);
      EXPECT_EQ(resolved->transformed, c.transformed);
      EXPECT_EQ(resolved->notes, c.notes);
    } else {
      EXPECT_EQ(error_of([&] { resolve_horizon_import_coordinate_references(c.binding, c.id, c.name, c.assume); }),
                "horizon import requires either a resolvable source CRS or an explicit same-as-survey coordinate "
                "assumption")
          << c.label;
    }
  }
}

// Only the prefix matters, so "  EPSG:  " passes without a code while "EPSG" fails for want of the
// colon.
TEST(HorizonCoordinateReferences, EpsgIdentifiers) {
  struct Case {
    std::string id;
    bool epsg;
  } cases[] = {{"EPSG:4326", true},    {"epsg:32631", true}, {"  EPSG:  ", true}, {"4326", false},
               {"ESRI:102100", false}, {"", false},          {"EPSG", false},     {" Epsg:1", true}};
  for (const auto& c : cases) EXPECT_EQ(is_supported_epsg_identifier(c.id), c.epsg) << c.id;
}

TEST(HorizonGridSnap, NearestNodeOrNothing) {
  // Inlines step 10 along x and crosslines 20 along y, with 5 by 3 nodes. The point (24, 31) lies
  // at 2.4 and 1.55 steps and snaps to (2, 2).
  SurveyGridTransform grid;
  grid.inline_basis = {10, 0};
  grid.xline_basis = {0, 20};
  using Cell = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
  // Halves round away from zero: x = 15 is 1.5 steps and gives 2, x = -5 is -0.5 and gives -1, off
  // the grid. Likewise x = 45 and y = 50 round to 5 and 3, one past the last node. The huge values
  // must be refused before they become an index, as converting a double that does not fit an
  // integer type is undefined.
  struct Case {
    double x, y;
    Cell cell;
  } cases[] = {
      {24, 31, Cell{{2, 2}}},   {-4.9, 0, Cell{{0, 0}}},   {-5, 0, std::nullopt},   {45, 0, std::nullopt},
      {0, 49.9, Cell{{0, 2}}},  {0, 50, std::nullopt},     {44.9, 0, Cell{{4, 0}}}, {15, 0, Cell{{2, 0}}},
      {1e300, 0, std::nullopt}, {-1e300, 0, std::nullopt}, {0, 1e19, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(snap_projected_point_to_grid(grid, 5, 3, c.x, c.y), c.cell) << c.x << "," << c.y;

  // Both steps now run along x, so the determinant is 10 * 0 - 0 * 20 = 0 and no inverse exists;
  // even the origin has no cell.
  SurveyGridTransform parallel = grid;
  parallel.xline_basis = {20, 0};
  EXPECT_EQ(snap_projected_point_to_grid(parallel, 5, 3, 0, 0), std::nullopt);

  // A rotated grid with an origin: node (3, 1) maps back to itself.
  SurveyGridTransform rotated;
  // The steps (3, 4) and (-8, 6) are perpendicular with determinant 50. Node (3, 1) lies at (1000
  // + 9 - 8, 2000 + 12 + 6) = (1001, 2018).
  rotated.origin = {1000, 2000};
  rotated.inline_basis = {3, 4};
  rotated.xline_basis = {-8, 6};
  EXPECT_EQ(snap_projected_point_to_grid(rotated, 5, 3, 1000 + 3 * 3 - 8, 2000 + 3 * 4 + 6), (Cell{{3, 1}}));
}

// ---- PROJ

// QUARVEL_PROJ_RESOURCE_PATH for one scope (unset with none).
struct EnvGuard : quarvel_platform::testing::EnvGuard {
  // A null pointer unsets the variable while "" sets it to an empty text; the tests use both.
  explicit EnvGuard(const char* value)
      : quarvel_platform::testing::EnvGuard("QUARVEL_PROJ_RESOURCE_PATH",
                                            value ? std::optional<std::string>(value) : std::nullopt) {}
};

// Sends the points through the Python script and returns its answers in the same order. The input
// is a first line with the two references, then one point per line. It goes through a file because
// the pipe opened below is only read from.
std::vector<std::pair<double, double>> pyproj(const std::string& source, const std::string& target,
                                              const std::vector<std::pair<double, double>>& points) {
  ScratchDir dir;
  auto in = dir / "in.txt";
  {
    // The inner block closes the stream, so everything is flushed to the file before the script
    // starts.
    std::ofstream f(in);
    // 17 significant digits bring a double back exactly; the default of 6 would write 6543210.5 as
    // 6.54321e+06.
    f.precision(17);
    f << source << " " << target << "\n";
    for (auto [x, y] : points) f << x << " " << y << "\n";
  }
  std::string cmd = "/usr/bin/python3 " QUARVEL_TEST_FIXTURES "/horizons/pyproj_reference.py < " + in.native();
  FILE* pipe = ::popen(cmd.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  // Reading stops at the first text that is not a pair of numbers, so missing output shows as a
  // short list, which the callers check by size.
  std::vector<std::pair<double, double>> out;
  double x, y;
  while (std::fscanf(pipe, "%lf %lf", &x, &y) == 2) out.emplace_back(x, y);
  // pclose waits for the script and returns its exit status, so a Python error fails here as well.
  EXPECT_EQ(::pclose(pipe), 0) << "pyproj (python3-pyproj) must be installed";
  return out;
}

TEST(HorizonProj, AgreesWithPyprojBothWays) {
  // Clears any inherited setting, which could point PROJ at another database.
  EnvGuard env(nullptr);
  const std::vector<std::pair<double, double>> utm = {
      {500000, 5000000}, {432100.25, 6543210.5}, {612345.75, 5712345.125}, {350000, 4500000}};
  // EPSG:23031 is on the ED50 datum, so going to WGS 84 includes a datum shift; EPSG:32631 is
  // already on WGS 84 and needs only the projection.
  for (const std::string source : {"EPSG:23031", "EPSG:32631"}) {
    auto forward = build_proj_transformer(source, "EPSG:4326");
    auto want = pyproj(source, "EPSG:4326", utm);
    // Fatal, because the loop indexes `want` by the input's positions.
    ASSERT_EQ(want.size(), utm.size());
    std::vector<std::pair<double, double>> geographic;
    for (std::size_t i = 0; i < utm.size(); ++i) {
      auto [lon, lat] = transform_projected_coordinate(forward, utm[i].first, utm[i].second);
      // 1e-9 degrees is about 0.1 mm on the ground.
      EXPECT_NEAR(lon, want[i].first, 1e-9) << source;
      EXPECT_NEAR(lat, want[i].second, 1e-9) << source;
      EXPECT_GT(lat, 30.0);  // easting and longitude first on both sides
      geographic.emplace_back(lon, lat);
    }
    auto back = build_proj_transformer("EPSG:4326", source);
    // Both sides start from this program's own forward results, so the comparison covers the
    // inverse step alone.
    auto want_back = pyproj("EPSG:4326", source, geographic);
    ASSERT_EQ(want_back.size(), geographic.size());
    for (std::size_t i = 0; i < geographic.size(); ++i) {
      auto [e, n] = transform_projected_coordinate(back, geographic[i].first, geographic[i].second);
      // In metres the same tolerance is very tight: doubles near 5,000,000 are about 9.3e-10
      // apart, so a northing may differ by one step at most.
      EXPECT_NEAR(e, want_back[i].first, 1e-9) << source;
      EXPECT_NEAR(n, want_back[i].second, 1e-9) << source;
      EXPECT_NEAR(e, utm[i].first, 5e-3);  // the datum shift does not quite invert
      EXPECT_NEAR(n, utm[i].second, 5e-3);
    }
  }
}

// Covers three failures: no database, an unknown code and a point that cannot be transformed.
// PROJ's default logger writes to stderr, so the captured text must be empty while the message
// reaches the exception.
TEST(HorizonProj, FailuresCarryProjsTextAndPrintNothing) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "empty");
  {
    // The directory exists but holds no proj.db, so looking up a code must fail and name that
    // file.
    EnvGuard env((dir / "empty").c_str());
    ::testing::internal::CaptureStderr();
    std::string text = error_of([] { build_proj_transformer("EPSG:23031", "EPSG:4326"); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(text.starts_with("failed to build PROJ transformer: ")) << text;
    EXPECT_NE(text.find("proj.db"), std::string::npos) << text;
  }
  EnvGuard env(nullptr);
  ::testing::internal::CaptureStderr();
  // The database is available again here, so only the code is at fault and the message differs
  // from the one above.
  std::string unknown = error_of([] { build_proj_transformer("EPSG:4326", "EPSG:999999"); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(unknown, "failed to build PROJ transformer: proj_create: crs not found");

  auto t = build_proj_transformer("EPSG:32631", "EPSG:4326");
  // The transformer builds without trouble; the failure belongs to this one point.
  std::string far = error_of([&] { transform_projected_coordinate(t, 1e30, 1e30); });
  EXPECT_TRUE(far.starts_with("PROJ coordinate transform failed: ")) << far;
  // The transformer is still usable after a failed point.
  auto [lon, lat] = transform_projected_coordinate(t, 500000, 5000000);
  // Easting 500000 is the central meridian of UTM zone 31, at 3 degrees east, and a northing of
  // 5,000,000 m lies a little north of 45 degrees.
  EXPECT_NEAR(lon, 3.0, 1e-9);
  EXPECT_GT(lat, 45.0);
}

// Unset, empty and blank values all give no path, and so does "\xFF/proj", since the byte FF never
// occurs in UTF-8. A usable path loses its surrounding blanks.
TEST(HorizonProj, ResourcePathSetting) {
  struct Case {
    const char* value;
    std::optional<std::string> path;
  } cases[] = {{nullptr, std::nullopt},
               {"", std::nullopt},
               {"  \t", std::nullopt},
               {"\xFF/proj", std::nullopt},
               {" /usr/share/proj ", "/usr/share/proj"}};
  for (const auto& c : cases) {
    EnvGuard env(c.value);
    EXPECT_EQ(crs::proj_resource_path_from_env(), c.path);
  }
  // A blank setting is no setting: PROJ finds its own database.
  EnvGuard env("   ");
  // An empty result from error_of means that nothing was thrown.
  EXPECT_EQ(error_of([] { build_proj_transformer("EPSG:32631", "EPSG:4326"); }), "");
}

}  // namespace
}  // namespace quarvel_seismic_runtime::horizons
