/*
 * Turns a folder of Petrel text exports into a scan response: survey metadata, a sorted list of
 * importable objects, and issues. The well header is read first because trajectories and logs look
 * up their file stem in it; tops, check shots and horizon points follow, and leftover root files
 * are reported last. Nothing here catches reader errors, so a recognised file that a reader
 * rejects ends the whole scan. The id prefixes given to well objects are the ones the one-well
 * check later reads back.
 */
#include "quarvel_project/project_vendor_import/petrel/scan.hpp"

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/algo/stable_merge_sort.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/json/number_format.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project_vendor_import/petrel/parsers.hpp"

namespace quarvel_project::project_vendor_import::petrel {

using quarvel_core::LasError;
using quarvel_platform::json::plain_decimal;
using Severity = VendorProjectImportIssueSeverity;

namespace {

// Tops names are tried in this order, which makes the text export the grouping source when both
// exist. The root loop at the end compares the names exactly, so a file differing in case is
// reported there as unclassified.
constexpr std::string_view kTopsPrimary = "well tops.txt";
constexpr std::string_view kTopsCompanion = "well_tops_type.prn";
constexpr std::string_view kCheckShots = "CheckShots1.txt";

bool is_file(const fs::path& p) { return quarvel_platform::fs::is_regular_file(p); }

// The file name as UTF-8 text, or none.
std::optional<std::string> utf8_file_name(const fs::path& p) {
  auto name = quarvel_platform::paths::file_name(p.native());
  // Callers choose their own fallback for none: a fixed horizon name, empty text in a message, or
  // leaving the file out.
  if (!name || !quarvel_platform::text::is_valid_utf8(*name)) return std::nullopt;
  return std::string(*name);
}

VendorProjectObjectPreview preview(std::string id, VendorProjectObjectKind kind, std::string display,
                                   std::vector<std::string> sources, VendorProjectCanonicalTargetKind target,
                                   VendorProjectImportDisposition disposition, bool crs, bool selected,
                                   std::vector<std::string> notes) {
  // Values are matched by position, so the order must follow the struct. The two bools are
  // neighbours, and swapping them would still compile.
  return {std::move(id), kind, std::move(display), std::move(sources), target,
          disposition,   crs,  selected,           std::move(notes)};
}

}  // namespace

// Fills the response step by step and throws a validation error if the root is not a directory.
// Objects gather in a local list and move into the response only after sorting, while issues go
// straight in and keep the order in which they were found.
VendorProjectScanResponse scan_petrel_project(const VendorProjectScanRequest& request) {
  const fs::path root(request.project_root);
  if (!quarvel_platform::fs::is_directory(root))
    throw LasError::validation(
        fmt::format("Vendor project root `{}` does not exist or is not a directory.", request.project_root));

  VendorProjectScanResponse response;
  response.vendor = request.vendor;
  response.project_root = request.project_root;
  // A reference into the response, like `issues` below, so writes through it need no copying back.
  auto& survey = response.survey_metadata;
  // Stays empty when the folder name is missing or not UTF-8; the same value becomes the vendor
  // project name at the end.
  survey.name = utf8_file_name(root);
  survey.notes.push_back(
      "Petrel export-bundle discovery is file-system driven; native Petrel project internals and Ocean runtime "
      "workflows are out of scope for this phase.");
  std::vector<VendorProjectObjectPreview> objects;
  auto& issues = response.issues;

  VendorFolderWalk walk;
  // The listing is kept because it is used twice: to search for the coordinate reference and to
  // report unclassified files.
  const std::vector<fs::path> root_entries = walk.enter(root);

  const fs::path wells = root / "Wells";
  const fs::path header_path = wells / "Wellheader";
  // Stays empty when the file is missing. Each trajectory then gets its own warning on top of the
  // one for the bundle.
  std::map<std::string, PetrelWellHeaderRecord> header;
  if (is_file(header_path)) {
    header = parse_petrel_wellheader(header_path);
  } else {
    issues.push_back(vendor_issue(Severity::Warning, "petrel_wellheader_missing",
                                  "Petrel export bundle does not contain `Wells/Wellheader`; trajectory identity and "
                                  "CRS context may be weaker.",
                                  path_string(wells)));
  }

  // Only root entries are searched, so a reference line inside `Wells` has no effect. The pair
  // holds the reference text and the path of the file it came from.
  if (auto crs = infer_petrel_coordinate_reference(root_entries)) {
    survey.coordinate_reference = CoordinateReferenceDescriptor{std::nullopt, crs->first, std::nullopt, std::nullopt};
    survey.coordinate_reference_source_path = crs->second;
    survey.notes.push_back(
        "Coordinate reference was inferred from an exported Petrel text artifact and should be confirmed before "
        "canonical geometry commit.");
  } else {
    survey.notes.push_back("No explicit coordinate reference was inferred from the Petrel export bundle.");
  }

  for (const auto& entry : walk.enter(wells)) {
    // Entries with neither of the two extensions add no object and no issue.
    if (extension_eq(entry, "dev")) {
      const std::string stem = file_stem_string(entry);
      const std::string id = "petrel-trajectory:" + sanitize_vendor_object_key(stem);
      std::vector<std::string> sources{path_string(entry)};
      std::vector<std::string> notes{
          "Petrel well trace export maps to canonical trajectory rows via a Petrel-specific parser."};
      // The lookup uses the raw stem, not the sanitized key in the id, because header names are
      // stored as read. For `A1.dev` the header must hold a row named "A1". The header file is
      // listed as a source only when it matched.
      if (auto row = header.find(stem); row != header.end()) {
        sources.push_back(path_string(header_path));
        notes.push_back(fmt::format("Matched `Wells/Wellheader` entry for `{}` at x={}, y={}.", row->second.well_name,
                                    plain_decimal(row->second.x), plain_decimal(row->second.y)));
      } else {
        // The warning carries the object id so it can be tied to its trajectory, which is still
        // offered and preselected.
        issues.push_back(vendor_issue(
            Severity::Warning, "petrel_wellheader_entry_missing",
            fmt::format("Trajectory export `{}` does not have a matching `Wellheader` entry; filename stem will be "
                        "used as the well key.",
                        utf8_file_name(entry).value_or("")),
            path_string(entry), id));
      }
      objects.push_back(preview(id, VendorProjectObjectKind::Well, stem + " trajectory", std::move(sources),
                                VendorProjectCanonicalTargetKind::Trajectory, VendorProjectImportDisposition::Canonical,
                                true, true, std::move(notes)));
    } else if (extension_eq(entry, "las")) {
      const std::string stem = file_stem_string(entry);
      std::vector<std::string> notes{"LAS export can flow through the existing canonical log import path."};
      // A log without a header entry gets a note only, whereas a trajectory also raises a warning.
      if (!header.contains(stem))
        notes.push_back(
            "No matching `Wellheader` entry was found; filename stem will anchor the well identity unless later "
            "binding overrides it.");
      // The key is built from the stem just as for trajectories, so `A1.las` and `A1.dev` share
      // one well key and can be selected together.
      objects.push_back(preview("petrel-log:" + sanitize_vendor_object_key(stem), VendorProjectObjectKind::WellLog,
                                stem + " logs", {path_string(entry)}, VendorProjectCanonicalTargetKind::Log,
                                VendorProjectImportDisposition::Canonical, false, true, std::move(notes)));
    }
  }

  std::vector<fs::path> tops_files;
  // Keeps the order of preference, so the companion becomes the grouping source only when the
  // primary is absent.
  for (std::string_view name : {kTopsPrimary, kTopsCompanion})
    if (is_file(root / name)) tops_files.push_back(root / name);
  if (!tops_files.empty()) {
    std::vector<std::string> sources;
    for (const auto& p : tops_files) sources.push_back(path_string(p));
    if (tops_files.size() == 2)
      issues.push_back(vendor_issue(Severity::Info, "petrel_duplicate_tops_exports",
                                    "Multiple Petrel tops exports were detected; the first preferred text export is "
                                    "used as the grouping source and the companion export is retained as provenance.",
                                    sources.front()));
    // Only the first file is counted. A row needs four fields, the well in field 0 and a number in
    // field 2: "W S 12.5 Petrel tops" adds one to W, while a heading with "MD" there is left out.
    for (const auto& [well, count] : parse_petrel_grouped_well_counts(tops_files.front(), 4, 0, {2})) {
      std::vector<std::string> notes{
          fmt::format("Petrel tops export contributes {} rows for `{}` and maps to a canonical TopSet.", count, well)};
      if (tops_files.size() == 2)
        notes.push_back("A companion Petrel tops export is also present and will remain attached as provenance.");
      // `sources` is copied, not moved, since each well in the loop needs the full list.
      objects.push_back(preview("petrel-tops:" + sanitize_vendor_object_key(well), VendorProjectObjectKind::TopSet,
                                well + " tops", sources, VendorProjectCanonicalTargetKind::TopSet,
                                VendorProjectImportDisposition::Canonical, false, true, std::move(notes)));
    }
  }

  if (const fs::path checkshots = root / kCheckShots; is_file(checkshots)) {
    // Here the well is field 2, and fields 0 and 1 must be numbers, as in "-1000 -1500 A1". The
    // count is of rows before equal samples are merged, so two identical rows are reported as 2.
    for (const auto& [well, count] : parse_petrel_grouped_well_counts(checkshots, 3, 2, {0, 1}))
      objects.push_back(preview(
          "petrel-checkshot:" + sanitize_vendor_object_key(well), VendorProjectObjectKind::CheckshotVspObservationSet,
          well + " checkshots", {path_string(checkshots)}, VendorProjectCanonicalTargetKind::CheckshotVspObservationSet,
          VendorProjectImportDisposition::CanonicalWithLoss, false, true,
          {fmt::format("Petrel checkshot export contributes {} samples for `{}`.", count, well),
           "Depth and travel-time sign conventions should be confirmed explicitly before canonical commit."}));
  }

  for (const auto& entry : walk.enter(root / kHorizonFolder)) {
    if (!is_file(entry)) continue;
    // Uses the full file name, extension included, where wells use the stem.
    const std::string name = utf8_file_name(entry).value_or("petrel_horizon");
    const std::uint64_t rows = petrel_non_empty_row_count(entry);
    // These are the only objects not preselected. Their prefix is not a well family, so they can
    // be combined with objects of any one well.
    objects.push_back(
        preview("petrel-horizon-points:" + sanitize_vendor_object_key(name), VendorProjectObjectKind::SeismicHorizon,
                name, {path_string(entry)}, VendorProjectCanonicalTargetKind::SurveyStoreHorizon,
                VendorProjectImportDisposition::CanonicalWithLoss, false, false,
                {fmt::format("Petrel horizon point export preview detected {} non-empty rows.", rows),
                 "Canonical import can append these points into an existing survey-owned horizon store when "
                 "`targetSurveyAssetId` is supplied at commit time."}));
  }

  for (const auto& entry : root_entries) {
    if (!is_file(entry)) continue;
    auto name = utf8_file_name(entry);
    // A name that is not UTF-8 is left out because the message has to quote it. The file that
    // supplied the coordinate reference is not exempt: unless it has one of these names, it is
    // still listed as unclassified.
    if (!name || *name == kCheckShots || *name == kTopsPrimary || *name == kTopsCompanion || *name == ".DS_Store")
      continue;
    issues.push_back(vendor_issue(
        Severity::Info, "petrel_export_unclassified",
        fmt::format("Petrel export file `{}` is present but not yet classified into a canonical import family.", *name),
        path_string(entry)));
  }

  // Sorting by id makes the order independent of the folder listings and groups the families by
  // prefix. Equal ids keep the order in which they were found.
  quarvel_platform::algo::stable_merge_sort(
      objects, [](const auto& b, const auto& a) { return b.vendor_object_id < a.vendor_object_id; });
  response.objects = std::move(objects);
  // `survey` refers into the response, so it is still valid here, and the name is copied so both
  // fields hold it.
  response.vendor_project = survey.name;
  return response;
}

}  // namespace quarvel_project::project_vendor_import::petrel
