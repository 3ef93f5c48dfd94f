/*
 * Turns an OpendTect survey folder into a sorted list of import previews, and separately looks up
 * the native storage id of a named volume. The project scan checks the root, reads `.survey`, then
 * hands one shared vector through the folder steps, which append to it, before sorting by object
 * id. The folder steps defined here go by names and extensions and open no data file; contents are
 * read for `.survey` and, in the id lookup, for `.par` and `.attr` files. The lookup starts again
 * from the root and uses nothing the scan has gathered.
 */
#include "quarvel_project/project_vendor_import/opendtect/scan.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_core/files.hpp"
#include "quarvel_platform/algo/stable_merge_sort.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_platform/text/lines.hpp"
#include "quarvel_platform/text/number.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project_vendor_import/opendtect/text_rules.hpp"
#include "quarvel_project/project_vendor_import/opendtect/wells.hpp"

namespace quarvel_project::project_vendor_import::opendtect {

using quarvel_core::LasError;
using Kind = VendorProjectObjectKind;
using Target = VendorProjectCanonicalTargetKind;
using Disposition = VendorProjectImportDisposition;
namespace pfs = quarvel_platform::fs;

namespace {

bool is_file(const fs::path& p) { return pfs::is_regular_file(p); }

// Makes the part of an id after its `kind:` prefix. The display name keeps the plain stem, so the
// two can differ: `Far Stack` is shown as it is but gets the id `seismic-cbvs:Far_Stack`.
std::string key_of(std::string_view stem) { return sanitize_vendor_object_key(stem); }

}  // namespace

VendorProjectObjectPreview opendtect_object(std::string id, VendorProjectObjectKind kind, std::string display,
                                            std::vector<std::string> sources, VendorProjectCanonicalTargetKind target,
                                            VendorProjectImportDisposition disposition, bool crs, bool selected,
                                            std::string note) {
  // The values are matched to fields by position. `crs` and `selected` are neighbours and both
  // bool, so swapping them would still compile. The single note becomes a list of one.
  return {std::move(id), kind, std::move(display), std::move(sources), target,
          disposition,   crs,  selected,           {std::move(note)}};
}

VendorProjectScanResponse scan_opendtect_project(const VendorProjectScanRequest& request) {
  const fs::path root(request.project_root);
  // Tested before anything is read, so a wrong path or a plain file throws instead of passing for
  // a survey without objects.
  if (!pfs::is_directory(root))
    throw LasError::validation(
        fmt::format("Vendor project root `{}` does not exist or is not a directory.", request.project_root));

  VendorProjectScanResponse response;
  response.vendor = request.vendor;
  response.project_root = request.project_root;
  const fs::path survey_file = root / ".survey";
  // A folder without `.survey` is still scanned: the metadata keeps its defaults and the caller
  // gets a warning. The note about an undetected coordinate reference comes from the parser, so it
  // does not appear in that case.
  if (is_file(survey_file)) {
    response.survey_metadata = parse_opendtect_survey(survey_file);
  } else {
    response.issues.push_back(vendor_issue(VendorProjectImportIssueSeverity::Warning, "missing_survey_file",
                                           "Vendor project does not contain a `.survey` file."));
  }
  std::vector<VendorProjectObjectPreview> objects;
  // Each step appends to the same vector and leaves earlier entries alone. The sort below removes
  // the effect of this order except between equal ids.
  scan_opendtect_rawdata(root, objects);
  scan_opendtect_seismics(root, objects);
  scan_opendtect_surfaces(root, objects);
  scan_opendtect_wells(root, objects);
  scan_opendtect_locations(root, objects);
  scan_opendtect_shapefiles(root, objects);
  // Ids compare byte by byte, so the `kind:` prefix groups the objects, and `7a_AI_Cube_Std` comes
  // before `Far_Stack` because digits sort before letters. Objects with equal ids are all kept, in
  // the order the steps added them.
  quarvel_platform::algo::stable_merge_sort(
      objects, [](const auto& a, const auto& b) { return a.vendor_object_id.compare(b.vendor_object_id) < 0; });
  response.objects = std::move(objects);
  // Taken from the `Name` line alone; without a survey file, or with a blank name, it stays unset
  // and the folder name is not used instead.
  response.vendor_project = response.survey_metadata.name;
  return response;
}

VendorProjectSurveyMetadata parse_opendtect_survey(const fs::path& survey_file) {
  // Text that is not valid UTF-8 throws here, and the whole scan fails with it rather than adding
  // an issue.
  const std::string body = quarvel_core::files::read_utf8_text(survey_file);
  VendorProjectSurveyMetadata meta;
  // The two projection lines may come in either order or alone, so their values wait here until
  // every line has been seen.
  OptionalText projection_id;
  OptionalText projection_name;
  // Lines without a colon, such as the `dTect V7.0` banner or a `!` line, are skipped. For a
  // repeated key the later line is the one that counts, with the exception of a bad `Z range`.
  quarvel_platform::text::for_each_line(body, [&](std::string_view line) {
    auto kv = split_key_value(line);
    if (!kv) return;
    const std::string_view key = kv->key;
    const std::string_view value = kv->value;
    if (key == "Name") {
      meta.name = non_empty_string(value);
    } else if (key == "Survey Data Type") {
      meta.survey_data_type = non_empty_string(value);
    } else if (key == "In-line range") {
      // Assigned even when the value does not parse, so `1`2`3` followed by a line with just
      // `100`750` leaves the range unset.
      meta.inline_range = parse_i32_triplet(value);
    } else if (key == "Cross-line range") {
      meta.crossline_range = parse_i32_triplet(value);
    } else if (key == "Z range") {
      auto parts = split_backtick_parts(value);
      // The range is stored only when all three numbers parse; otherwise an earlier one survives.
      // The domain in the fourth part is judged apart from them: `0`x`0.004`T` changes no range
      // but still sets the domain to `T`.
      if (parts.size() >= 3) {
        auto a = quarvel_platform::text::read_f64(parts[0]);
        auto b = quarvel_platform::text::read_f64(parts[1]);
        auto c = quarvel_platform::text::read_f64(parts[2]);
        if (a && b && c) meta.z_range = std::array<double, 3>{*a, *b, *c};
      }
      if (parts.size() >= 4) meta.z_domain = non_empty_string(parts[3]);
    } else if (key == "Coordinate System.Projection.ID") {
      auto parts = split_backtick_parts(value);
      // The first two parts are joined with a colon, so `EPSG`23031` becomes `EPSG:23031`, and
      // further parts are dropped. A value without a backtick, such as `23031`, is used whole.
      projection_id = parts.size() >= 2 ? OptionalText(fmt::format("{}:{}", parts[0], parts[1]))
                                        : non_empty_string(value);
    } else if (key == "Coordinate System.Projection.Name") {
      projection_name = non_empty_string(value);
    }
  });
  // Either value is enough for a reference. The source path is set only together with it, so a
  // reader can tell which file the reference came from.
  if (projection_id || projection_name) {
    meta.coordinate_reference =
        CoordinateReferenceDescriptor{projection_id, projection_name, std::nullopt, std::nullopt};
    meta.coordinate_reference_source_path = path_string(survey_file);
  } else {
    meta.notes.push_back("No explicit coordinate reference was detected in the OpendTect survey file.");
  }
  return meta;
}

// Looks for two fixed file names, so another file such as `Rawdata/Other.sgy` yields no object.
// The ids are written out in full because the names cannot vary.
void scan_opendtect_rawdata(const fs::path& root, std::vector<VendorProjectObjectPreview>& objects) {
  const fs::path segy = root / "Rawdata" / "Seismic_data.sgy";
  // The test follows symbolic links: a link to a volume on another disk counts while its target
  // exists, and gives no object once the target is gone.
  if (is_file(segy))
    objects.push_back(opendtect_object("seismic-segy:Seismic_data", Kind::SeismicVolume, "Seismic_data",
                                       {path_string(segy)}, Target::SeismicTraceData, Disposition::Canonical, false,
                                       true,
                                       "Prefer the direct SEG-Y companion for canonical seismic trace-data import."));
  const fs::path velocity = root / "Rawdata" / "Velocity_functions.txt";
  if (is_file(velocity))
    objects.push_back(opendtect_object(
        "velocity-function:Velocity_functions", Kind::VelocityFunction, "Velocity_functions", {path_string(velocity)},
        Target::ExternalOpenFormat, Disposition::CanonicalWithLoss, false, false,
        "Velocity text can flow through an open-text adapter before canonical time-depth work."));
}

void scan_opendtect_seismics(const fs::path& root, std::vector<VendorProjectObjectPreview>& objects) {
  for (const auto& entry : read_dir_sorted(root / "Seismics")) {
    // The entry's extension matches in either case, so `.CBVS` counts. The entry's type is not
    // tested, so a folder named `Folder.cbvs` is listed too.
    if (!extension_eq(entry, "cbvs")) continue;
    // Throws when the stem is not valid UTF-8. Because it runs after the extension filter, an odd
    // name with another extension does not stop the scan.
    const std::string stem = file_stem_string(entry);
    // Preselection compares the plain stem, not the sanitized key, so only the exact spelling
    // `7a_AI_Cube_Std` is ticked by default.
    objects.push_back(
        opendtect_object("seismic-cbvs:" + key_of(stem), Kind::SeismicVolume, stem,
                         collect_primary_with_companions(entry, {"par", "proc"}), Target::SeismicTraceData,
                         Disposition::CanonicalWithLoss, true, stem == "7a_AI_Cube_Std",
                         "Requires an OpendTect-native bridge for CBVS payloads before canonical trace-data import."));
  }
}

// Works in two passes over one folder. The first gives one object per `.hor`, `.flt` or `.body`
// file; the second merges `.hcs` and `.hci` files that share a stem, which needs the full listing
// before an object can be built.
void scan_opendtect_surfaces(const fs::path& root, std::vector<VendorProjectObjectPreview>& objects) {
  const fs::path folder = root / "Surfaces";
  for (const auto& entry : read_dir_sorted(folder)) {
    if (extension_eq(entry, "hor")) {
      const std::string stem = file_stem_string(entry);
      objects.push_back(
          opendtect_object("horizon-hor:" + key_of(stem), Kind::SeismicHorizon, stem,
                           collect_primary_with_companions(entry, {"par", "ts"}), Target::SurveyStoreHorizon,
                           Disposition::CanonicalWithLoss, true, stem == "Demo_0_--__FS4" || stem == "Demo_1_--__MFS4",
                           "Canonical import targets the survey horizon store and may drop vendor display state."));
    } else if (extension_eq(entry, "flt")) {
      const std::string stem = file_stem_string(entry);
      // Kept as a raw source bundle with no canonical form, and no CRS decision is asked for, in
      // contrast to the horizons above.
      objects.push_back(opendtect_object(
          "fault:" + key_of(stem), Kind::Fault, stem, collect_primary_with_companions(entry, {"par"}),
          Target::RawSourceBundle, Disposition::RawSourceOnly, false, stem == "Fault_A",
          "Fault surfaces are preserved as raw source bundles until a richer canonical family exists."));
    } else if (extension_eq(entry, "body")) {
      const std::string stem = file_stem_string(entry);
      objects.push_back(opendtect_object("body:" + key_of(stem), Kind::Body, stem,
                                         collect_primary_with_companions(entry, {"par"}), Target::RawSourceBundle,
                                         Disposition::RawSourceOnly, false, false,
                                         "OpendTect bodies remain preserved raw sources in phase one."));
    }
  }
  // Keyed by stem, so `X.hcs` and `X.hci` end up in one `horizon-set:X` object instead of two
  // objects with the same id.
  std::map<std::string, std::vector<fs::path>> sets;
  for (const auto& entry : read_dir_sorted(folder))
    if (extension_eq(entry, "hcs") || extension_eq(entry, "hci")) sets[file_stem_string(entry)].push_back(entry);
  for (auto& [stem, paths] : sets) {
    // Companions are added once per stem. Calling collect_primary_with_companions for each
    // container would list `X.par` twice when both `X.hcs` and `X.hci` exist.
    for (const char* ext : {"par", "sti"}) {
      fs::path companion = folder / fmt::format("{}.{}", stem, ext);
      if (is_file(companion)) paths.push_back(companion);
    }
    // Containers and companions are ordered together by path, so no source is put first as the
    // primary, unlike in the other steps.
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> sources;
    for (const auto& p : paths) sources.push_back(path_string(p));
    objects.push_back(
        opendtect_object("horizon-set:" + key_of(stem), Kind::SeismicHorizon, stem, std::move(sources),
                         Target::SurveyStoreHorizon, Disposition::CanonicalWithLoss, true, false,
                         "HCS/HCI surface containers may flatten vendor-specific topology on canonical import."));
  }
}

void scan_opendtect_locations(const fs::path& root, std::vector<VendorProjectObjectPreview>& objects) {
  // Pick sets and random lines have the entry itself as their single source; no companions are
  // looked for, and other extensions are passed over.
  for (const auto& entry : read_dir_sorted(root / "Locations")) {
    if (extension_eq(entry, "pck")) {
      const std::string stem = file_stem_string(entry);
      objects.push_back(
          opendtect_object("pick-set:" + key_of(stem), Kind::PickSet, stem, {path_string(entry)},
                           Target::RawSourceBundle, Disposition::RawSourceOnly, false, false,
                           "Pick sets are preserved raw until a canonical interpretation family is added."));
    } else if (extension_eq(entry, "rdl")) {
      const std::string stem = file_stem_string(entry);
      objects.push_back(opendtect_object("random-line:" + key_of(stem), Kind::RandomLine, stem, {path_string(entry)},
                                         Target::RawSourceBundle, Disposition::RawSourceOnly, false, false,
                                         "Random-line definitions are preserved raw in phase one."));
    }
  }
}

void scan_opendtect_shapefiles(const fs::path& root, std::vector<VendorProjectObjectPreview>& objects) {
  for (const auto& entry : read_dir_sorted(root / "Shapefiles")) {
    // Only the `.shp` file starts an object. A `.dbf` or `.prj` counts just as a companion, so on
    // its own it yields nothing.
    if (!extension_eq(entry, "shp")) continue;
    const std::string stem = file_stem_string(entry);
    objects.push_back(
        opendtect_object("shapefile:" + key_of(stem), Kind::Shapefile, stem,
                         collect_primary_with_companions(entry, {"dbf", "shx", "prj", "disp"}),
                         Target::ExternalOpenFormat, Disposition::Canonical, true, false,
                         "Shapefile import can route through an open geospatial bridge after CRS validation."));
  }
}

std::vector<std::string> collect_primary_with_companions(const fs::path& primary,
                                                         const std::vector<std::string_view>& extensions) {
  namespace paths = quarvel_platform::paths;
  auto raw_stem = paths::file_stem(primary.native());
  // An absent stem, or one that is not valid UTF-8, becomes empty, and the names tried below
  // shrink to `.par` and the like. The scan steps take the stem through file_stem_string first,
  // which already throws for invalid UTF-8.
  std::string stem = raw_stem && quarvel_platform::text::is_valid_utf8(*raw_stem) ? std::string(*raw_stem) : "";
  // A path without a parent gives an empty folder, so companions are then sought relative to the
  // working directory.
  const fs::path folder{std::string(paths::parent(primary.native()).value_or(""))};
  std::vector<std::string> out{path_string(primary)};
  for (auto ext : extensions) {
    fs::path companion = folder / fmt::format("{}.{}", stem, ext);
    if (is_file(companion)) out.push_back(path_string(companion));
  }
  return out;
}

// Tries the loose match first: `7a_AI_Cube_Std` becomes `7aaicubestd`, which is contained in the
// key of `7a_AI_Cube_Std_export.par`. Within each folder the first file in sorted order that
// yields an id wins, and `Attribs` is read only when `Proc` gave none.
std::optional<OpendtectNativeIdMatch> discover_opendtect_native_id(const fs::path& root, std::string_view object_name) {
  const std::string key = normalized_vendor_name_key(object_name);
  for (const auto& entry : read_dir_sorted(root / "Proc")) {
    if (!extension_eq(entry, "par")) continue;
    const std::string stem = file_stem_string(entry);
    if (normalized_vendor_name_key(stem).find(key) == std::string::npos) continue;
    // A file whose name matches but whose `Input.ID` is blank does not end the search. A matching
    // file with invalid UTF-8 does, by throwing.
    if (auto id = parse_opendtect_input_id_from_par(entry)) return OpendtectNativeIdMatch{*id, path_string(entry)};
  }
  for (const auto& entry : read_dir_sorted(root / "Attribs")) {
    if (!extension_eq(entry, "attr")) continue;
    if (auto id = parse_opendtect_storage_id_from_attr(entry, key))
      return OpendtectNativeIdMatch{*id, path_string(entry)};
  }
  return std::nullopt;
}

OptionalText parse_opendtect_input_id_from_par(const fs::path& path) {
  auto header = parse_opendtect_key_value_header(quarvel_core::files::read_utf8_text(path));
  // The key must match exactly, including case. If it is repeated, the header map holds the last
  // value; a blank one counts as no id.
  auto found = header.find("Input.ID");
  if (found == header.end()) return std::nullopt;
  return non_empty_string(found->second);
}

// `name_key` must already be normalized, since it is compared as it stands with the normalized
// `UserRef`.
OptionalText parse_opendtect_storage_id_from_attr(const fs::path& path, std::string_view name_key) {
  // Records come in ascending number, not in file order, so when records 2 and 3 both match,
  // record 2 is asked first wherever it stands in the file.
  for (const auto& [number, fields] : parse_indexed_records(quarvel_core::files::read_utf8_text(path))) {
    auto user_ref = fields.find("UserRef");
    if (normalized_vendor_name_key(user_ref == fields.end() ? std::string_view() : user_ref->second) != name_key)
      continue;
    auto definition = fields.find("Definition");
    if (definition == fields.end()) continue;
    // A matching record without a storage id is passed over, and a later record with the same name
    // can still supply one.
    if (auto id = parse_opendtect_storage_id_from_definition(definition->second)) return id;
  }
  return std::nullopt;
}

// Takes the first word after the first tag: `Storage id=100010.3 output=0` gives `100010.3`.
// Blanks after the equals sign are allowed, the tag is case-sensitive, and a tag with nothing
// behind it gives no id.
OptionalText parse_opendtect_storage_id_from_definition(std::string_view definition) {
  constexpr std::string_view kTag = "Storage id=";
  auto at = definition.find(kTag);
  if (at == std::string_view::npos) return std::nullopt;
  auto fields = quarvel_platform::text::split_whitespace(definition.substr(at + kTag.size()));
  if (fields.empty()) return std::nullopt;
  return std::string(fields.front());
}

}  // namespace quarvel_project::project_vendor_import::opendtect
