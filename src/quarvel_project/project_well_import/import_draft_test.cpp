/*
 * Checks the coordinate reference summary, the selection rules and the suggested draft on sources
 * parsed from strings in memory. Small helpers parse the text and assemble a folder preview, so
 * the tests run through the real parsers and not through hand-made results. Only the selection
 * test builds its candidates by hand, to reach cases such as a recommendation that matches
 * nothing. The last test pins the JSON form, in which the binding uses other key styles than the
 * rest.
 */
#include "quarvel_project/project_well_import/import_draft.hpp"

#include <gtest/gtest.h>

#include "quarvel_core/json_text.hpp"
#include "quarvel_project/project_well_import/folder_preview.hpp"

namespace quarvel_project::project_well_import {
namespace {

using Mode = WellFolderCoordinateReferenceSelectionMode;

// The three notes are compared as whole strings with those in import_draft.cpp. The line breaks
// differ, but the joined text must be identical.
const std::string kNoCrs =
    "No source CRS could be detected from the folder contents. Geometry-bearing slices can still be previewed, but "
    "surface location and trajectory commit require an explicit CRS decision.";
const std::string kMultiple =
    "Multiple projected CRS candidates were detected. Review and confirm the intended source CRS before committing "
    "geometry.";
const std::string kGeographicOnly =
    "Only geographic CRS evidence was detected. That is useful for review, but an explicit projected CRS decision "
    "may still be needed for absolute XY workflows.";

// The path serves as the source name; the content is the text argument.
ParsedMetadataSource metadata(const std::string& text) { return parse_metadata_text("/f/basisgegevens.txt", text); }
ParsedTrajectorySource deviation(const std::string& text) { return parse_trajectory_text("/f/deviatie.txt", text); }

// Three coordinate pairs give one geographic and two projected candidates, enough to trigger the
// note about multiple projected systems.
const std::string kAllSix =
    "Latitude (WGS84): 53\nLongitude (WGS84): 4\nX Coord (ED50 UTM31): 600000\nY Coord (ED50 UTM31): 5900000\n"
    "X Coord (RD): 150000\nY Coord (RD): 600000\n";
// Two complete stations, which is enough for the trajectory slice to be committable in the draft
// test.
const std::string kSurvey = "Depth(m)\n0\t0\t0\n100\t1\t45\n";

// Each row varies which sources are present and checks recommendation, flags and notes together.
// Latitude and longitude alone yield a candidate but no surface location, so without a survey no
// CRS is required and no note appears. Adding a survey to the same text brings the geographic-only
// note. A single projected pair satisfies both needs and leaves the notes empty.
TEST(CoordinateReferencePreview, RecommendationAndNotes) {
  struct Case {
    std::string name;
    std::optional<std::string> metadata_text;
    bool survey;
    std::optional<std::string> recommended;
    bool surface, trajectory;
    std::vector<std::string> notes;
  } cases[] = {
      {"two projected, one geographic", kAllSix, false, "EPSG:23031", true, false, {kMultiple}},
      {"deviation survey only", std::nullopt, true, std::nullopt, false, true, {kNoCrs}},
      {"candidates but no geometry",
       "Latitude (WGS84): 53\nLongitude (WGS84): 4\n",
       false,
       "EPSG:4326",
       false,
       false,
       {}},
      {"geographic only with a survey",
       "Latitude (WGS84): 53\nLongitude (WGS84): 4\n",
       true,
       "EPSG:4326",
       false,
       true,
       {kGeographicOnly}},
      {"one projected", "X Coord (RD): 1\nY Coord (RD): 2\n", true, "EPSG:28992", true, true, {}},
      {"nothing", std::nullopt, false, std::nullopt, false, false, {}},
  };
  for (const auto& c : cases) {
    std::optional<ParsedMetadataSource> m;
    if (c.metadata_text) m = metadata(*c.metadata_text);
    std::optional<ParsedTrajectorySource> d;
    if (c.survey) d = deviation(kSurvey);
    // A missing source is passed as a null pointer; the optionals must live until the call
    // returns.
    auto p = build_source_coordinate_reference_preview(m ? &*m : nullptr, d ? &*d : nullptr);
    EXPECT_EQ(p.recommended_candidate_id, c.recommended) << c.name;
    EXPECT_EQ(p.required_for_surface_location, c.surface) << c.name;
    EXPECT_EQ(p.required_for_trajectory, c.trajectory) << c.name;
    EXPECT_EQ(p.notes, c.notes) << c.name;
    EXPECT_EQ(p.candidates.size(), m ? m->candidates.size() : 0u) << c.name;
  }
}

// Sets just what the selection rules look at, the id and the geometry flag; the name is a filler.
WellFolderCoordinateReferenceCandidate candidate(std::optional<std::string> id, bool supports) {
  WellFolderCoordinateReferenceCandidate c;
  c.coordinate_reference.id = std::move(id);
  c.coordinate_reference.name = "n";
  c.supports_geometry_commit = supports;
  return c;
}

TEST(CoordinateReferenceSelection, SuggestionAndResolution) {
  ProjectWellFolderImportPreview p;
  auto& crs = p.source_coordinate_reference;
  EXPECT_EQ(suggested_source_coordinate_reference_selection(p), WellFolderCoordinateReferenceSelection{});
  // Without candidates even a Detected selection with an id resolves to nothing.
  EXPECT_EQ(resolved_preview_source_coordinate_reference(p, {Mode::Detected, "EPSG:1", std::nullopt}), std::nullopt);

  // The recommended candidate is deliberately the second one, so falling back to the
  // recommendation can be told apart from falling back to the first.
  crs.candidates = {candidate("EPSG:4326", false), candidate("EPSG:23031", true)};
  crs.recommended_candidate_id = "EPSG:23031";
  auto s = suggested_source_coordinate_reference_selection(p);
  EXPECT_EQ(s, (WellFolderCoordinateReferenceSelection{Mode::Detected, "EPSG:23031", std::nullopt}));
  EXPECT_EQ(resolved_preview_source_coordinate_reference(p, s)->id, "EPSG:23031");
  // Ids match without regard to case, and the result carries the candidate's own spelling.
  EXPECT_EQ(resolved_preview_source_coordinate_reference(p, {Mode::Detected, "epsg:4326", std::nullopt})->id,
            "EPSG:4326");
  // The unknown id falls back to the recommendation, 23031, and not to the first candidate, 4326.
  EXPECT_EQ(resolved_preview_source_coordinate_reference(p, {Mode::Detected, "EPSG:9999", std::nullopt})->id,
            "EPSG:23031");
  // Now the recommendation matches no candidate either, so the last fallback, the first candidate,
  // applies.
  crs.recommended_candidate_id = "EPSG:7777";
  EXPECT_EQ(resolved_preview_source_coordinate_reference(p, {Mode::Detected, std::nullopt, std::nullopt})->id,
            "EPSG:4326");
  const CoordinateReferenceDescriptor manual{"EPSG:3857", "m", std::nullopt, std::nullopt};
  // The candidate id is set as well, to show that Manual ignores it and returns its own
  // descriptor.
  EXPECT_EQ(resolved_preview_source_coordinate_reference(p, {Mode::Manual, "EPSG:4326", manual}), manual);
  // No descriptor was supplied, and this mode does not fall back to the detected candidates.
  EXPECT_EQ(resolved_preview_source_coordinate_reference(p, {Mode::AssumeSameAsSurvey, std::nullopt, std::nullopt}),
            std::nullopt);
  // Unresolved wins over both an id and a descriptor.
  EXPECT_EQ(resolved_preview_source_coordinate_reference(p, {Mode::Unresolved, "EPSG:4326", manual}), std::nullopt);

  // No recommendation: the first candidate's identifier.
  crs.recommended_candidate_id.reset();
  EXPECT_EQ(suggested_source_coordinate_reference_selection(p).candidate_id, "EPSG:4326");
}

// A folder preview assembled from parsed sources, as the folder step does.
ProjectWellFolderImportPreview folder(const std::optional<std::string>& metadata_text, bool survey,
                                      const std::string& tops_text) {
  ParsedWellFolder f;
  f.root = "/f";
  f.folder_name = "f";
  if (metadata_text) f.metadata = metadata(*metadata_text);
  if (survey) f.deviation = deviation(kSurvey);
  if (!tops_text.empty()) f.tops = parse_tops_text("/f/lithostratigrafie.txt", tops_text);
  // Binding and coordinate reference are derived from the sources above, so the metadata and
  // survey have to be set first. There are no logs here, so the well name is either the one in the
  // metadata or the folder name "f".
  f.binding = build_binding_draft(f.folder_name, f.metadata ? &*f.metadata : nullptr, f.logs);
  f.coordinate_reference = build_source_coordinate_reference_preview(f.metadata ? &*f.metadata : nullptr,
                                                                     f.deviation ? &*f.deviation : nullptr);
  return f.to_preview();
}

TEST(SuggestedDraft, PlanAndDocuments) {
  // No CRS: the surface location is dropped and the trajectory is not planned.
  auto unresolved = build_suggested_well_source_import_draft(folder(std::nullopt, true, ""));
  EXPECT_EQ(unresolved.source_coordinate_reference.mode, Mode::Unresolved);
  EXPECT_FALSE(unresolved.import_plan.trajectory);
  EXPECT_FALSE(unresolved.well_metadata);
  EXPECT_FALSE(unresolved.import_plan.selected_log_source_paths);
  EXPECT_FALSE(unresolved.import_plan.ascii_log_imports);
  EXPECT_FALSE(unresolved.import_plan.tops_markers);

  // A projected pair supplies both a surface location and a CRS, so the same survey that was left
  // out above is now planned.
  auto located = build_suggested_well_source_import_draft(folder("X Coord (RD): 1\nY Coord (RD): 2\n", true, ""));
  ASSERT_TRUE(located.import_plan.trajectory);
  EXPECT_TRUE(located.import_plan.trajectory->enabled);
  // The trajectory is enabled without any rows being copied into the draft.
  EXPECT_FALSE(located.import_plan.trajectory->rows);
  EXPECT_EQ(located.well_metadata->surface_location->coordinate_reference->id, "EPSG:28992");

  // Only a geographic candidate: it is resolved and replaces nothing, since there is no surface location.
  auto geographic =
      build_suggested_well_source_import_draft(folder("Latitude (WGS84): 53\nLongitude (WGS84): 4\n", false, ""));
  EXPECT_EQ(geographic.source_coordinate_reference.candidate_id, "EPSG:4326");
  EXPECT_FALSE(geographic.well_metadata->surface_location);

  // Every fourth row, numbers 3, 7 and 11, has an empty top depth, so 9 of 12 remain. Row 0 has
  // depth 0 and is kept: zero is a value, not a missing one.
  std::string tops = "Depth Ref Point: KB\nTop(m)\n";
  for (int i = 0; i < 12; ++i)
    tops += (i % 4 == 3 ? "" : std::to_string(100 * i)) + "\t\tUnit" + std::to_string(i) + "\t\t\t\n";
  // There is no CRS in this folder, which shows that tops are planned without one.
  auto with_tops = build_suggested_well_source_import_draft(folder(std::nullopt, false, tops));
  ASSERT_TRUE(with_tops.import_plan.tops_markers);
  EXPECT_EQ(with_tops.import_plan.tops_markers->rows.size(), 9u);
  EXPECT_EQ(with_tops.import_plan.tops_markers->depth_reference, "md");
  // Unit3 was dropped, so index 3 holds Unit4; the order of the remaining rows is kept.
  EXPECT_EQ(with_tops.import_plan.tops_markers->rows[3].name, "Unit4");

  // The single row has a name but no top depth, so the plan gets null and not an empty tops draft.
  EXPECT_FALSE(build_suggested_well_source_import_draft(folder(std::nullopt, false, "Top(m)\n\t\tA\t\t\t\n"))
                   .import_plan.tops_markers);
}

// The wellbore name repeats the well name, the client becomes an operator alias, and the missing
// api is written as null instead of being left out.
TEST(SuggestedDraft, BindingKeepsItsSnakeCaseKeys) {
  auto draft = build_suggested_well_source_import_draft(folder("Well Name: W\nUWI: U\nClient: C\n", false, ""));
  EXPECT_EQ(quarvel_core::compact_json(draft.binding),
            R"({"well_name":"W","wellbore_name":"W","uwi":"U","api":null,"operator_aliases":["C"]})");
  const std::string json = quarvel_core::compact_json(draft);
  // The search text spans several keys, so it also pins their order and the compact form without
  // spaces. Empty members must appear as null.
  EXPECT_NE(json.find(R"("sourceCoordinateReference":{"mode":"unresolved","candidateId":null,)"
                      R"("coordinateReference":null})"),
            std::string::npos)
      << json;
  // Nothing in this folder can be imported, yet the plan object is still written, with its four
  // members set to null.
  EXPECT_NE(json.find(R"("importPlan":{"selectedLogSourcePaths":null,"asciiLogImports":null,"topsMarkers":null,)"
                      R"("trajectory":null})"),
            std::string::npos)
      << json;
}

}  // namespace
}  // namespace quarvel_project::project_well_import
