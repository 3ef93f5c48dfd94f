/*
 * Turns the text of a well metadata file into a well document, a wellbore document, coordinate
 * reference candidates, notes and issues. Lines first become a map from normalised key to value; a
 * small reader over that map then yields each field as stored text, as cleaned text or as a
 * number. Coordinates are settled before the documents are filled, and the shared parts
 * (operators, measurements, vertical reference) are built once and given to both. Fields that are
 * missing or do not read are left absent, so parsing goes on without them.
 */
#include "quarvel_project/project_well_import/metadata_source.hpp"

#include <fmt/format.h>

#include "quarvel_platform/text/number.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_project::project_well_import {

namespace text = quarvel_platform::text;
using project::ExternalReference;
using project::LocatedPoint;
using project::OperatorAssignment;
using Confidence = WellFolderCoordinateReferenceCandidateConfidence;

namespace {

// Stored as the source of the surface location, of each vertical measurement and of the operator
// entry.
constexpr std::string_view kSource = "basisgegevens";
// The text JavaScript gives when a plain object is turned into a string; as a parent borehole it
// names nothing.
constexpr std::string_view kUnusableParent = "[object Object]";

CoordinateReferenceDescriptor descriptor(std::string_view id, std::string_view name, std::string_view datum,
                                         std::string_view unit) {
  return {std::string(id), std::string(name), std::string(datum), std::string(unit)};
}

CoordinateReferenceDescriptor geographic() { return descriptor("EPSG:4326", "WGS 84", "WGS84", "degree"); }
CoordinateReferenceDescriptor ed50() { return descriptor("EPSG:23031", "ED50 / UTM zone 31N", "ED50", "m"); }
CoordinateReferenceDescriptor rd() { return descriptor("EPSG:28992", "Amersfoort / RD New", "Amersfoort", "m"); }

// Typed access to the map. It holds a reference, so the map must outlive the reader. raw gives the
// stored value as it is, while text and number also treat placeholders such as "n/a" as absent.
class Reader {
 public:
  explicit Reader(const KeyValueMap& map) : map_(map) {}
  OptionalText raw(std::string_view key) const { return metadata_value(map_, key); }
  OptionalText text(std::string_view key) const { return normalize_optional_text(raw(key)); }
  // The text of `first`, else of `second`.
  OptionalText text_or(std::string_view first, std::string_view second) const {
    // The fallback also applies when the first key is there but holds a placeholder: "Legal Owner:
    // n/a" with "Client: X" gives X.
    if (auto t = text(first)) return t;
    return text(second);
  }
  std::optional<double> number(std::string_view key) const { return parse_optional_f64(raw(key)); }

 private:
  const KeyValueMap& map_;
};

struct XY {
  std::optional<double> x, y;
  // A point needs both axes; one coordinate alone gives neither a candidate nor a surface
  // location.
  bool both() const { return x && y; }
};

// Maps the two known codes in any letter case and hands other text back unchanged, so "off" gives
// "Offshore" and "near shore" stays as written.
OptionalText mapped_location(const OptionalText& on_offshore) {
  if (!on_offshore) return std::nullopt;
  if (text::eq_ignore_ascii_case(*on_offshore, "OFF")) return std::string("Offshore");
  if (text::eq_ignore_ascii_case(*on_offshore, "ON")) return std::string("Onshore");
  return on_offshore;
}

}  // namespace

// Storing and looking up both use this form, so a change here affects the two sides alike and
// "Coord<tab>System" is still found as "coord system".
std::string normalize_key_value_line_key(std::string_view key) {
  // Trimming comes first so that a byte order mark behind leading blanks ends up at the front,
  // where the loop below can strip it; repeated marks are removed too.
  std::string_view t = text::trim(key);
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (t.substr(0, kBom.size()) == kBom) t.remove_prefix(kBom.size());
  // Runs of white space become one space; none is left at either end.
  std::string out;
  out.reserve(t.size());
  bool pending_space = false;
  for (std::size_t i = 0; i < t.size();) {
    std::size_t at = i;
    char32_t cp = text::next_code_point(t, i);
    if (text::is_unicode_whitespace(cp)) {
      // While nothing has been written yet, white space is dropped outright. This clears the
      // blanks that stood behind a byte order mark, which the trim above could not reach.
      pending_space = !out.empty();
      continue;
    }
    // The space is written only once another character follows, so a run shrinks to one space and
    // a trailing run leaves none.
    if (pending_space) out.push_back(' ');
    pending_space = false;
    // Only ASCII letters are lowered; other code points are copied byte for byte.
    if (cp < 0x80) {
      char c = static_cast<char>(cp);
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else {
      out.append(t.substr(at, i - at));
    }
  }
  return out;
}

KeyValueMap parse_key_value_lines(std::string_view text_in) {
  KeyValueMap map;
  for_each_line(text_in, [&](std::string_view line) {
    // The first colon divides the line, so a value may hold more of them: "Note: a: b: c" stores
    // "a: b: c".
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string key = normalize_key_value_line_key(line.substr(0, colon));
    std::string_view value = text::trim(line.substr(colon + 1));
    // An empty value is skipped before the insert, so "UWI: 1" followed by a bare "UWI:" keeps 1.
    if (key.empty() || value.empty()) return;
    // A later line with a value replaces an earlier one of the same key.
    map.insert_or_assign(std::move(key), std::string(value));
  });
  return map;
}

std::optional<std::string> metadata_value(const KeyValueMap& map, std::string_view key) {
  auto it = map.find(normalize_key_value_line_key(key));
  if (it == map.end()) return std::nullopt;
  return it->second;
}

std::optional<double> parse_optional_f64(std::string_view value) {
  OptionalText t = normalize_optional_text(value);
  if (!t) return std::nullopt;
  // The whole text has to read as a number: "12 m" and "1,5e5" are absent. A present result need
  // not be finite, since "1e400" reads as infinity and "nan" as NaN.
  return text::read_f64(*t);
}

std::optional<double> parse_optional_f64(const OptionalText& value) {
  if (!value) return std::nullopt;
  return parse_optional_f64(std::string_view(*value));
}

// These notes belong to the well document; the advice about coordinates goes to the notes of the
// parse result instead.
std::vector<std::string> build_metadata_notes(const KeyValueMap& map) {
  Reader r(map);
  std::vector<std::string> notes;
  if (auto date = r.text("Confidentiality Date")) notes.push_back(fmt::format("Confidentiality date: {}", *date));
  if (auto system = r.text("Coord System")) notes.push_back(fmt::format("Reported coordinate system: {}", *system));
  return notes;
}

void push_vertical_measurement(std::vector<VerticalMeasurement>& measurements, std::string measurement_id,
                               std::optional<double> value, VerticalMeasurementPath path,
                               const std::optional<CoordinateReferenceDescriptor>& reference, std::string source) {
  if (!value) return;
  VerticalMeasurement m;
  m.measurement_id = std::move(measurement_id);
  m.value = *value;
  // The unit is fixed because the keys read for these values are all stated in metres.
  m.unit = "m";
  m.path = path;
  m.coordinate_reference = reference;
  m.source = std::move(source);
  measurements.push_back(std::move(m));
}

ParsedMetadataSource parse_metadata_source(const fs::path& path) {
  return parse_metadata_text(path, read_source_text(path));
}

ParsedMetadataSource parse_metadata_text(const fs::path& path, std::string_view content) {
  // The map must stay alive as long as r, which refers to it; what goes into the result is copied
  // out of it.
  const KeyValueMap map = parse_key_value_lines(content);
  const Reader r(map);
  ParsedMetadataSource parsed;
  parsed.source_path = path;

  // Candidates, in the order geographic, ED50, RD.
  const XY geo{r.number("Latitude (WGS84)"), r.number("Longitude (WGS84)")};
  const XY ed50_xy{r.number("X Coord (ED50 UTM31)"), r.number("Y Coord (ED50 UTM31)")};
  const XY rd_xy{r.number("X Coord (RD)"), r.number("Y Coord (RD)")};
  auto add_candidate = [&](CoordinateReferenceDescriptor d, Confidence confidence, bool supports, const char* evidence,
                           const char* rationale) {
    // The copy has to come before the next line moves d. Both lists grow together, so equal
    // positions describe the same reference.
    parsed.detected_coordinate_references.push_back(d);
    parsed.candidates.push_back({std::move(d), confidence, evidence, rationale, supports});
  };
  // Geographic coordinates are listed as evidence but do not support a geometry commit, unlike the
  // two projected systems below.
  if (geo.both())
    add_candidate(geographic(), Confidence::Low, false, "Latitude (WGS84) / Longitude (WGS84)",
                  "Geographic coordinates were detected in basisgegevens. This is useful supporting metadata, but it "
                  "is not the preferred native projected CRS for absolute XY import.");
  if (ed50_xy.both())
    add_candidate(ed50(), Confidence::High, true, "X Coord (ED50 UTM31) / Y Coord (ED50 UTM31)",
                  "Projected ED50 UTM31 coordinates were detected directly in basisgegevens. This is the strongest "
                  "default candidate for NLOG-style offshore well folders.");
  if (rd_xy.both())
    add_candidate(rd(), Confidence::Medium, true, "X Coord (RD) / Y Coord (RD)",
                  "Projected RD coordinates were detected in basisgegevens. This is a plausible native CRS candidate "
                  "when the folder uses Dutch national grid coordinates.");

  // Surface location: ED50 first, then RD; copied as read.
  std::optional<LocatedPoint> surface;
  // Reads both axes without a test, so call it only after both() has returned true.
  auto located = [](CoordinateReferenceDescriptor d, const XY& xy) {
    LocatedPoint p;
    p.coordinate_reference = std::move(d);
    p.point.x = *xy.x;
    p.point.y = *xy.y;
    p.source = std::string(kSource);
    return p;
  };
  if (ed50_xy.both()) surface = located(ed50(), ed50_xy);
  else if (rd_xy.both()) surface = located(rd(), rd_xy);

  // Either axis is enough for this note, although a candidate needs the pair: a lone latitude
  // gives the note and no candidate.
  if (!surface && (geo.x || geo.y))
    parsed.notes.emplace_back(
        "Only geographic coordinates were detected. Absolute XY commit still needs a projected CRS or a "
        "user-supplied anchor.");
  if (auto system = r.raw("Coord System"); system && text::eq_ignore_ascii_case(*system, "ED50-GEOGR"))
    parsed.notes.emplace_back(
        "Metadata reports ED50-GEOGR while projected ED50 UTM31 coordinates are also present. Surface location "
        "defaults to ED50 / UTM zone 31N when available.");

  // Vertical reference and measurements.
  std::optional<CoordinateReferenceDescriptor> vertical;
  // The datum text becomes the descriptor's name, and its id and datum stay absent. Without this
  // key the measurements carry no reference.
  if (auto datum = r.text("DRP Datum"))
    vertical = CoordinateReferenceDescriptor{std::nullopt, *datum, std::nullopt, std::string("m")};
  std::vector<VerticalMeasurement> measurements;
  const std::string source(kSource);
  // The order of these four calls decides the default, because the first measurement that is
  // present is chosen below.
  push_vertical_measurement(measurements, "end_ah_depth_m", r.number("End AH Depth (m)"),
                            VerticalMeasurementPath::MeasuredDepth, vertical, source);
  push_vertical_measurement(measurements, "tvd_m", r.number("TVD (m)"), VerticalMeasurementPath::TrueVerticalDepth,
                            vertical, source);
  push_vertical_measurement(measurements, "tvd_nap_m", r.number("TVD NAP (m)"),
                            VerticalMeasurementPath::TrueVerticalDepthSubsea, vertical, source);
  push_vertical_measurement(measurements, "drp_height_m", r.number("DRP Height (m)"),
                            VerticalMeasurementPath::Elevation, vertical, source);
  OptionalText default_measurement;
  // With no "End AH Depth (m)" and a "TVD (m)" of 2500, the default is "tvd_m"; with no
  // measurement at all it stays absent.
  if (!measurements.empty()) default_measurement = measurements.front().measurement_id;

  // External references and the operator history.
  auto reference = [](std::string id, const char* kind) {
    return ExternalReference{"nlog", std::move(id), std::string(kind), std::nullopt};
  };
  std::vector<ExternalReference> well_references;
  if (auto v = r.text("UWI")) well_references.push_back(reference(*v, "uwi"));
  if (auto v = r.text("NITG Number")) well_references.push_back(reference(*v, "nitg_number"));
  if (auto v = r.text("Field Code")) well_references.push_back(reference(*v, "field_code"));
  std::vector<ExternalReference> wellbore_references;
  if (auto v = r.text("Result")) wellbore_references.push_back(reference(*v, "result"));
  std::vector<OperatorAssignment> operators;
  // One entry at most: the client is used when there is no usable legal owner, never in addition
  // to it.
  if (auto owner = r.text_or("Legal Owner", "Client")) {
    OperatorAssignment a;
    a.organisation_name = *owner;
    a.source = source;
    operators.push_back(std::move(a));
  }

  WellMetadata& well = parsed.well_metadata;
  well.field_name = r.text("Field Name");
  well.block_name = r.text("Block");
  well.country = "Netherlands";
  well.province_state = r.text("Province");
  well.location_text = mapped_location(r.text("On/Offshore"));
  well.interest_type = r.text("Type");
  // Operators and measurements are copied here because the wellbore needs them too; it takes them
  // by move further down, so the well has to be filled first.
  well.operator_history = operators;
  well.surface_location = surface;
  well.default_vertical_measurement_id = default_measurement;
  well.default_vertical_coordinate_reference = vertical;
  well.vertical_measurements = measurements;
  well.external_references = std::move(well_references);
  well.notes = build_metadata_notes(map);

  WellboreMetadata& wellbore = parsed.wellbore_metadata;
  wellbore.status = r.text("Status");
  wellbore.purpose = r.text("Purpose");
  wellbore.trajectory_type = r.text("Trajectory Shape");
  wellbore.parent_wellbore_id = r.text("Parent Borehole");
  // The match is exact and case-sensitive, so "[Object Object]" is kept as an ordinary id.
  if (wellbore.parent_wellbore_id == kUnusableParent) wellbore.parent_wellbore_id.reset();
  // Falls back to the text as written, not to the mapped form the well uses: "off" gives
  // "Offshore" there and "off" here.
  wellbore.location_text = r.text_or("Facility", "On/Offshore");
  wellbore.service_company_name = r.text_or("Drilling Company", "Rig Name");
  wellbore.operator_history = std::move(operators);
  wellbore.default_vertical_measurement_id = default_measurement;
  wellbore.default_vertical_coordinate_reference = vertical;
  wellbore.vertical_measurements = std::move(measurements);
  wellbore.external_references = std::move(wellbore_references);

  parsed.well_name = r.text_or("Well Name", "Short Name");
  parsed.uwi = r.text("UWI");

  // The id may have been cleared above, so the stored value is read again to tell an unusable
  // parent from a missing one. A placeholder such as "n/a" leaves the id absent without a warning.
  if (!wellbore.parent_wellbore_id && r.raw("Parent Borehole") == kUnusableParent)
    parsed.issues.push_back(warning("metadata.parent_wellbore_unusable",
                                    "Parent Borehole field was present but unusable.", "metadata", path));
  return parsed;
}

}  // namespace quarvel_project::project_well_import
