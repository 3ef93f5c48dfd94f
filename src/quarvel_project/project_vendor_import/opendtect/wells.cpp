/*
 * Turns the files of a survey's "WellInfo" folder into import previews and in-memory assets. Files
 * are tied together by their stem up to the first "^": the scan groups them by it to announce
 * objects, and the family lookup later collects the files of one stem. Each reader then finds the
 * data section, takes header keys or records where its format has them, and builds rows, a LAS
 * document or a time-depth model. The functions share no state; unreadable numbers and files
 * without usable stations or log samples raise a parse error, while short lines and incomplete
 * markers are skipped.
 */
#include "quarvel_project/project_vendor_import/opendtect/wells.hpp"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "quarvel_core/dto/ids.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_core/files.hpp"
#include "quarvel_platform/algo/stable_merge_sort.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_platform/text/lines.hpp"
#include "quarvel_platform/text/number.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project_vendor_import/opendtect/scan.hpp"
#include "quarvel_project/project_vendor_import/opendtect/text_rules.hpp"

namespace quarvel_project::project_vendor_import::opendtect {

using quarvel_core::LasError;
using quarvel_core::asset::CurveItem;
using quarvel_core::asset::HeaderItem;
using quarvel_core::asset::LasFile;
using quarvel_core::asset::LasValue;
using quarvel_core::asset::MnemonicCase;
using quarvel_core::asset::SectionItems;
namespace models = quarvel_seismic::contracts::models;
namespace text = quarvel_platform::text;
namespace paths = quarvel_platform::paths;

namespace {

using Fields = std::vector<std::string_view>;

// The message quotes the whole line as well as the quantity, since a single field would not show
// which station failed.
double field_f64(std::string_view field, std::string_view what, std::string_view line) {
  auto v = text::read_f64(field);
  if (!v)
    throw LasError::parse(
        fmt::format("failed to parse {} from `{}`: {}", what, line, text::float_error_message(field)));
  return *v;
}

// A path without an extension gives an empty string. Invalid UTF-8 is replaced rather than
// rejected, because the result is only used in a note.
std::string extension_upper(const fs::path& path) {
  auto ext = paths::extension(path.native());
  return ext ? text::ascii_upper(text::lossy_utf8(*ext)) : std::string();
}

// Building the bits by shifts gives the same number on any host byte order. Each byte passes
// through unsigned char first, or a byte of 0x80 and above could sign-extend and overwrite the
// higher bits.
float read_f32_le(const char* p) {
  std::uint32_t bits = static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(p[3])) << 24;
  float f;
  // Copying the bits reinterprets them as a float without breaking the aliasing rules that a
  // pointer cast would.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Keeps an absent key apart from one with an empty value: callers that use value_or replace only
// the absent one.
OptionalText header_value(const std::map<std::string, std::string>& header, const char* key) {
  auto found = header.find(key);
  if (found == header.end()) return std::nullopt;
  return found->second;
}

}  // namespace

// The extension goes first, then everything from the first "^", so "F03-2^1.wll" and "F03-2.well"
// both give "F03-2". Without a "^", find returns npos and substr keeps the whole stem. A stem that
// is not valid UTF-8 gives none, which leaves the file out of every family.
OptionalText vendor_group_stem(const fs::path& path) {
  auto stem = paths::file_stem(path.native());
  if (!stem || !text::is_valid_utf8(*stem)) return std::nullopt;
  return std::string(stem->substr(0, stem->find('^')));
}

// Undoes the "kind:stem" ids built in the scan. Cutting at the first colon keeps later ones in the
// stem, so "well:a:b" gives "a:b".
OptionalText opendtect_stem_for_vendor_object_id(std::string_view id) {
  auto colon = id.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::string(id.substr(colon + 1));
}

// Appends to the caller's list, at most four objects per family: one for each kind that has files.
// The id prefixes must stay free of colons, because opendtect_stem_for_vendor_object_id cuts at
// the first one.
void scan_opendtect_wells(const fs::path& root, std::vector<VendorProjectObjectPreview>& objects) {
  using Kind = VendorProjectObjectKind;
  using Target = VendorProjectCanonicalTargetKind;
  constexpr auto loss = VendorProjectImportDisposition::CanonicalWithLoss;
  // An ordered map makes the objects come out by ascending stem, whatever order the folder was
  // read in.
  std::map<std::string, std::vector<fs::path>> families;
  for (const auto& entry : read_dir_sorted(root / "WellInfo"))
    if (auto stem = vendor_group_stem(entry)) families[*stem].push_back(entry);
  for (const auto& [g, entries] : families) {
    const bool selected = g == "F03-2";
    std::vector<std::string> wells, logs, markers, time_depth;
    for (const auto& e : entries) {
      if (extension_eq(e, "well")) wells.push_back(path_string(e));
      if (extension_eq(e, "wll")) logs.push_back(path_string(e));
      if (extension_eq(e, "wlm")) markers.push_back(path_string(e));
      if (extension_eq(e, "wlt") || extension_eq(e, "csmdl") || extension_eq(e, "tie"))
        time_depth.push_back(path_string(e));
    }
    // This list mixes three extensions, so it is sorted by path text to give a fixed order, such
    // as "F03-2.tie" before "F03-2.wlt".
    std::sort(time_depth.begin(), time_depth.end());
    if (!wells.empty())
      objects.push_back(opendtect_object(
          "well:" + g, Kind::Well, g, {wells.front()}, Target::Trajectory, loss, true, selected,
          "Trajectory import will need an OpendTect well parser for vendor-native geometry payloads."));
    if (!logs.empty())
      objects.push_back(opendtect_object("well-logs:" + g, Kind::WellLog, g + " logs", std::move(logs), Target::Log,
                                         loss, false, selected,
                                         "Well-log import can map vendor WLL curves into canonical log assets."));
    if (!markers.empty())
      objects.push_back(opendtect_object(
          "well-markers:" + g, Kind::WellMarkerSet, g + " markers", std::move(markers), Target::WellMarkerSet, loss,
          true, selected, "Marker rows depend on a coordinate-referenced well trajectory for spatial reconciliation."));
    if (!time_depth.empty())
      objects.push_back(opendtect_object("well-time-depth:" + g, Kind::WellTimeDepthModel, g + " time-depth",
                                         std::move(time_depth), Target::WellTimeDepthModel, loss, false, selected,
                                         "WLT and CSMDL inputs map toward canonical well time-depth assets."));
  }
}

// Compares the whole group stem, so asking for "F03" does not pick up "F03-2". A family with no
// files returns an empty struct rather than an error. Files ending in "tie" are listed by the scan
// but have no slot here.
OpendtectWellFamilyFiles opendtect_well_family_files(const fs::path& root, std::string_view stem) {
  OpendtectWellFamilyFiles files;
  for (const auto& entry : read_dir_sorted(root / "WellInfo")) {
    auto g = vendor_group_stem(entry);
    if (!g || *g != stem) continue;
    // Each single slot is simply overwritten by a later match, so the order of the directory
    // listing decides which file stays. Logs accumulate instead.
    if (extension_eq(entry, "well")) files.well_path = entry;
    else if (extension_eq(entry, "wlm")) files.markers_path = entry;
    else if (extension_eq(entry, "wlt")) files.time_depth_path = entry;
    else if (extension_eq(entry, "csmdl")) files.checkshot_model_path = entry;
    else if (extension_eq(entry, "wll")) files.log_paths.push_back(entry);
  }
  std::sort(files.log_paths.begin(), files.log_paths.end());
  return files;
}

// Reads stations of X, Y, Z and measured depth, and rewrites positions relative to the first
// station. At least one station is required, and the angle columns stay empty because the file's
// four fields do not carry them.
std::vector<project_assets::TrajectoryRow> parse_opendtect_well_track(const fs::path& path) {
  const std::string body = quarvel_core::files::read_utf8_text(path);
  // Without a section marker the offset is 0 and the whole file is treated as data. The view
  // points into body, which must outlive it and the fields split from it.
  const std::string_view data = std::string_view(body).substr(find_data_section_offset(body).value_or(0));
  struct Station {
    double x, y, z, md;
  };
  std::vector<Station> stations;
  Fields fields;
  text::for_each_line(data, [&](std::string_view raw) {
    const std::string_view line = text::trim(raw);
    if (line.empty()) return;
    text::split_whitespace_into(line, fields);
    // The count is tested before any number is parsed, so a stray line of up to three words is
    // passed over, while one of four or more words must start with four numbers or the read fails.
    // Fields past the fourth are ignored.
    if (fields.size() < 4) return;
    stations.push_back({field_f64(fields[0], "X", line), field_f64(fields[1], "Y", line),
                        field_f64(fields[2], "Z", line), field_f64(fields[3], "measured depth", line)});
  });
  if (stations.empty())
    throw LasError::parse(
        fmt::format("OpendTect well file `{}` did not contain any trajectory stations.", path_string(path)));
  std::vector<project_assets::TrajectoryRow> rows;
  rows.reserve(stations.size());
  const Station first = stations.front();
  // Vertical depth counts from the first station's Z while the subsea column keeps Z itself: with
  // a first Z of -30, a Z of 470 gives 500 and 470. The row takes northing before easting, hence
  // the Y difference before the X difference.
  for (const auto& s : stations)
    rows.push_back({s.md, s.z - first.z, s.z, std::nullopt, std::nullopt, s.y - first.y, s.x - first.x});
  return rows;
}

// Rows follow the record number, not the line order, because parse_indexed_records groups by
// number in ascending order. No usable record gives an empty list, not an error.
std::vector<project_assets::WellMarkerRow> parse_opendtect_well_markers(const fs::path& path) {
  const std::string body = quarvel_core::files::read_utf8_text(path);
  std::vector<project_assets::WellMarkerRow> rows;
  for (const auto& [number, fields] : parse_indexed_records(body)) {
    auto name = fields.find("Name");
    auto depth = fields.find("Depth along hole");
    // Only missing keys skip a record. A key that is present but empty goes on: an empty name is
    // kept, and an empty depth fails to parse below and stops the whole file.
    if (name == fields.end() || depth == fields.end()) continue;
    auto top = text::read_f64(depth->second);
    if (!top)
      throw LasError::parse(fmt::format("failed to parse marker depth `{}` in `{}`: {}", depth->second,
                                        path_string(path), text::float_error_message(depth->second)));
    std::vector<std::string> notes;
    if (auto level = fields.find("Strat Level"); level != fields.end()) notes.push_back("strat_level=" + level->second);
    if (auto color = fields.find("Color"); color != fields.end()) notes.push_back("color=" + color->second);
    OptionalText note;
    // At most two notes can have been pushed, so joining the first two covers every case. A third
    // note would need a real join here.
    if (!notes.empty()) note = notes.size() == 1 ? notes[0] : notes[0] + "; " + notes[1];
    rows.push_back({name->second, std::nullopt, *top, std::nullopt, "opendtect_wlm", "md", "md", std::nullopt, note});
  }
  return rows;
}

// The bytes read here live only until the call returns, so the document must own its data and keep
// no view into them.
std::pair<std::string, LasFile> parse_opendtect_log_file(const fs::path& path,
                                                         const project_contracts::AssetBindingInput& binding) {
  return parse_opendtect_log_bytes(path, quarvel_core::files::read_bytes(path), binding);
}

// Reads pairs of little-endian floats, depth then value, after the text header. The path is not
// opened here: it serves the error messages, the provenance and the fallback name.
std::pair<std::string, LasFile> parse_opendtect_log_bytes(const fs::path& path, std::string_view bytes,
                                                          const project_contracts::AssetBindingInput& binding) {
  const auto offset = find_binary_data_section_offset(bytes);
  if (!offset)
    throw LasError::parse(
        fmt::format("OpendTect log file `{}` is missing a binary data section marker.", path_string(path)));
  // Decoding stops at the offset so that no sample bytes reach the header text. Lossy decoding
  // lets a header in another encoding still yield its keys.
  const auto header = parse_opendtect_key_value_header(text::lossy_utf8(bytes.substr(0, *offset)));
  const std::string_view payload = bytes.substr(*offset);
  // Integer division drops an incomplete last record: 36 payload bytes give 4 records and leave 4
  // bytes unread.
  const std::size_t records = payload.size() / 8;
  if (records == 0)
    throw LasError::parse(
        fmt::format("OpendTect log file `{}` did not contain any binary samples.", path_string(path)));
  std::vector<LasValue> depths;
  std::vector<LasValue> values;
  depths.reserve(records);
  values.reserve(records);
  double first = 0, second = 0, last = 0;
  for (std::size_t i = 0; i < records; ++i) {
    const double depth = read_f32_le(payload.data() + 8 * i);
    const double value = read_f32_le(payload.data() + 8 * i + 4);
    // A pair without a finite depth has no place on the index and is dropped whole. A non-finite
    // value at a good depth keeps its row as an empty value, so both columns stay equally long.
    if (!std::isfinite(depth)) continue;
    if (depths.empty()) first = depth;
    else if (depths.size() == 1) second = depth;
    last = depth;
    depths.emplace_back(depth);
    values.push_back(std::isfinite(value) ? LasValue(value) : LasValue::empty());
  }
  if (depths.empty())
    throw LasError::parse(
        fmt::format("OpendTect log file `{}` did not produce any finite depth samples.", path_string(path)));

  auto provenance =
      quarvel_core::asset::Provenance::from_path(path, source_fingerprint_for_bytes(bytes), now_unix_seconds());
  const std::string stem = file_stem_string(path);
  const std::string name = normalized_opendtect_display_name(header_value(header, "Name"), stem);
  // The name stands in only when the "Mnemonic" key is absent; a mnemonic with no usable
  // characters becomes "CURVE" instead.
  const std::string mnemonic = sanitize_las_mnemonic(header_value(header, "Mnemonic").value_or(name));
  const std::string unit = header_value(header, "Unit of Measure").value_or("");
  const std::string depth_unit = header_value(header, "Depth-Unit").value_or("Meter");
  // The step is the gap between the first two kept depths, not an average: 100, 100.5, 101.5 gives
  // 0.5. A descending log gives a negative step and a single sample gives 0.
  const double step = depths.size() > 1 ? second - first : 0.0;
  // Counted now because the depths are moved into the curve below.
  const std::size_t rows = depths.size();

  LasFile file;
  // The summary copies the path, file name and fingerprint, so it must be filled before provenance
  // is moved into the document.
  file.summary = {provenance.source_path,
                  provenance.original_filename,
                  provenance.source_fingerprint,
                  "2.0",
                  "NO",
                  "space",
                  rows,
                  2,
                  0};
  file.provenance = std::move(provenance);
  file.index = {"DEPT", "DEPT", depth_unit, quarvel_core::asset::IndexKind::Depth};
  std::vector<HeaderItem> version;
  version.emplace_back("VERS", "", LasValue(2.0), "CWLS log ASCII Standard");
  version.emplace_back("WRAP", "", LasValue(std::string("NO")), "One line per depth step");
  file.version = SectionItems<HeaderItem>::from_items(std::move(version), MnemonicCase::Upper);
  std::vector<HeaderItem> well;
  well.emplace_back("WELL", "", LasValue(binding.well_name), "Well name");
  well.emplace_back("UWI", "", LasValue(binding.uwi.value_or("")), "Well identifier");
  well.emplace_back("STRT", depth_unit, LasValue(first), "Start depth");
  well.emplace_back("STOP", depth_unit, LasValue(last), "Stop depth");
  well.emplace_back("STEP", depth_unit, LasValue(step), "Step");
  // Declares the marker for the document. The samples themselves hold missing values as empty, not
  // as this number.
  well.emplace_back("NULL", "", LasValue(-999.25), "Null value");
  file.well = SectionItems<HeaderItem>::from_items(std::move(well), MnemonicCase::Upper);
  file.params = SectionItems<HeaderItem>::from_items({}, MnemonicCase::Upper);
  std::vector<CurveItem> curves;
  curves.emplace_back("DEPT", depth_unit, LasValue::empty(), "Depth", std::move(depths));
  curves.emplace_back(mnemonic, unit, LasValue::empty(), name, std::move(values));
  file.curves = SectionItems<CurveItem>::from_items(std::move(curves), MnemonicCase::Upper);
  file.index_unit = depth_unit;
  return {name, std::move(file)};
}

models::WellTimeDepthModel1D parse_opendtect_time_depth_model(const fs::path& path,
                                                              models::TimeDepthTransformSourceKind source_kind) {
  return parse_opendtect_time_depth_text(path, quarvel_core::files::read_utf8_text(path), source_kind);
}

// Reads depth and time pairs, then sorts them and removes repeated depths. The header supplies
// only the name; a file without samples gives a model with none.
models::WellTimeDepthModel1D parse_opendtect_time_depth_text(const fs::path& path, std::string_view body,
                                                             models::TimeDepthTransformSourceKind source_kind) {
  const std::size_t offset = find_data_section_offset(body).value_or(0);
  const auto header = parse_opendtect_key_value_header(body.substr(0, offset));
  std::vector<models::TimeDepthSample1D> samples;
  Fields fields;
  text::for_each_line(body.substr(offset), [&](std::string_view raw) {
    const std::string_view line = text::trim(raw);
    if (line.empty()) return;
    text::split_whitespace_into(line, fields);
    // A line with one field is skipped, but any line of two or more must start with two numbers.
    // In a file without a marker this also applies to its title lines.
    if (fields.size() < 2) return;
    auto depth = text::read_f32(fields[0]);
    if (!depth)
      throw LasError::parse(fmt::format("failed to parse time-depth depth `{}` in `{}`: {}", fields[0],
                                        path_string(path), text::float_error_message(fields[0])));
    auto time = text::read_f32(fields[1]);
    if (!time)
      throw LasError::parse(fmt::format("failed to parse time-depth time `{}` in `{}`: {}", fields[1],
                                        path_string(path), text::float_error_message(fields[1])));
    // Time comes before depth in the sample, the reverse of the file, and is scaled by 1000: the
    // line "500 0.5" becomes time 500 at depth 500.
    samples.push_back({*time * 1000.0f, *depth});
  });
  // Stability matters for the next loop: among equal depths the one that stands first in the file
  // stays first and is the one kept.
  quarvel_platform::algo::stable_merge_sort(samples, [](const auto& a, const auto& b) { return a.depth < b.depth; });
  std::vector<models::TimeDepthSample1D> kept;
  kept.reserve(samples.size());
  // Compares with the last kept sample, which works only on sorted input. The tolerance is
  // absolute and about 1.2e-7; from depth 2 upward neighbouring floats lie further apart than
  // that, so there only equal depths merge.
  for (const auto& s : samples)
    if (kept.empty() || !(std::fabs(s.depth - kept.back().depth) <= std::numeric_limits<float>::epsilon()))
      kept.push_back(s);
  const std::string stem = file_stem_string(path);
  models::WellTimeDepthModel1D model;
  model.id = "opendtect-" + sanitize_vendor_object_key(stem);
  model.name = normalized_opendtect_display_name(header_value(header, "Name"), stem);
  model.source_kind = source_kind;
  model.depth_reference = models::DepthReferenceKind::MeasuredDepth;
  model.travel_time_reference = models::TravelTimeReference::TwoWay;
  model.samples = std::move(kept);
  model.notes.push_back(
      fmt::format("Imported from OpendTect {} as measured-depth to two-way-time samples.", extension_upper(path)));
  return model;
}

// Drops folders and the extension when the last component has a dot: "logs/sonic.v2.wll" gives
// "sonic.v2". A name without a dot there is returned whole, folders included, so "a.b/c" stays as
// it is. A missing or blank name gives the fallback.
std::string normalized_opendtect_display_name(const OptionalText& name, std::string_view fallback) {
  const std::string_view trimmed = name ? text::trim(*name) : std::string_view();
  if (trimmed.empty()) return std::string(fallback);
  const auto sep = trimmed.find_last_of("/\\");
  const std::string_view leaf = sep == std::string_view::npos ? trimmed : trimmed.substr(sep + 1);
  if (leaf.find('.') != std::string_view::npos) {
    auto stem = paths::file_stem(trimmed);
    if (stem && !stem->empty() && text::is_valid_utf8(*stem)) return std::string(*stem);
  }
  return std::string(trimmed);
}

// Keeps ASCII letters, digits and underscores, so "Gamma-Ray" becomes "GAMMARAY" and bytes of
// accented letters vanish. Different names can therefore yield the same mnemonic.
std::string sanitize_las_mnemonic(std::string_view value) {
  std::string out;
  for (char c : value)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') out.push_back(c);
  if (out.empty()) out = "CURVE";
  return text::ascii_upper(out);
}

std::string source_fingerprint_for_bytes(std::string_view bytes) {
  std::uint64_t h = 0;
  // Reading unsigned bytes keeps the sum the same on platforms where char is signed. Overflow
  // wraps modulo 2^64, which unsigned arithmetic defines.
  for (unsigned char b : bytes) h = h * 16777619u + b;
  return quarvel_core::dto::revision_token_for_bytes("source", fmt::format("{}:{}", bytes.size(), h)).text;
}

std::uint64_t now_unix_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before the epoch would otherwise turn into a huge unsigned number.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace quarvel_project::project_vendor_import::opendtect
