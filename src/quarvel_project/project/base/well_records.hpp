/*
 * Holds the value types that carry a well or wellbore from an import into the catalog and out to a
 * listing, with the JSON description of the stored and printed types beside them. An import
 * derives identifiers and optional metadata from a LAS header or a binding, the row readers at the
 * end turn catalog rows back into records, and the summaries wrap a record with counts. The
 * structs offer memberwise comparison and enforce no rule between members, so the code that fills
 * them must keep ids and references consistent. A new stored member needs its JSON entry as well.
 */
#pragma once
// Wells and wellbores of a project: the identifier set imports match on, the
// descriptive documents of a well and a wellbore, the catalog records and the
// summaries the listings print, the canonical marker record, the identity
// taken from LAS headers and bindings, and the catalog row readers. The
// catalog operations are members of QuarvelProject (catalog/wells.cpp); the
// canonical markers are built in packages/well_markers.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_core/metadata/canonical.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/base/vocabulary.hpp"
#include "quarvel_project/project_contracts/asset_binding.hpp"
#include "quarvel_seismic/contracts/coordinate_reference.hpp"
#include "quarvel_seismic/contracts/survey_spatial.hpp"
#include "quarvel_seismic/contracts/wellbore_geometry.hpp"

namespace quarvel_project::project::inline base {

using CoordinateReferenceDescriptor = quarvel_seismic::contracts::domain::CoordinateReferenceDescriptor;
using ProjectedPoint2 = quarvel_seismic::contracts::domain::ProjectedPoint2;
using WellboreGeometry = quarvel_seismic::contracts::models::WellboreGeometry;
using project_contracts::AssetBindingInput;

// A declaration is enough, since the tag serves just as a template argument. It makes WellMarkerId
// a type apart from a TextId with another tag, so the compiler rejects a mix-up of the two kinds
// of id.
struct WellMarkerIdTag;
using WellMarkerId = TextId<WellMarkerIdTag>;

// ---------------------------------------------------------------- identifier set

// How a well or wellbore is recognised; `operator_aliases` is required.
struct WellIdentifierSet {
  // Absent and empty are different values here: an unset optional does not equal one that holds an
  // empty string. Code that fills the set has to choose between them deliberately.
  std::optional<std::string> primary_name;
  std::optional<std::string> uwi;
  std::optional<std::string> api;
  // Not wrapped in an optional, so "no aliases" is written as an empty list and the key has to be
  // there when the set is read.
  std::vector<std::string> operator_aliases;
  // Comparison is exact: text is compared byte by byte and the aliases in order, so {"A", "B"}
  // differs from {"B", "A"}. It tells whether two sets are the same value, not whether they
  // identify the same well; for UWI and API numbers that is the task of matching_identifier.
  friend bool operator==(const WellIdentifierSet&, const WellIdentifierSet&) = default;
};

// The pointer parameter is unnamed and never read; its type alone selects this overload for the
// codec. The `json_record` functions below work the same way, so each has to take a pointer to the
// very struct it describes.
constexpr auto json_record(WellIdentifierSet*) {
  using namespace quarvel_platform::json;
  using R = WellIdentifierSet;
  // Each entry ties a JSON key to a member pointer. A member left out here still takes part in ==
  // but is lost on a round trip through JSON, and renaming a key makes documents already stored
  // under the old one read differently.
  return record<R>("WellIdentifierSet", optional("primary_name", &R::primary_name), optional("uwi", &R::uwi),
                   optional("api", &R::api), field("operator_aliases", &R::operator_aliases));
}

// ---------------------------------------------------------------- document parts

struct OperatorAssignment {
  std::optional<std::string> organisation_name;
  std::optional<std::string> organisation_id;
  // Kept as text, not as a time value, so == treats two spellings of the same instant as
  // different, and ordering a history by this member is ordering by text.
  std::optional<std::string> effective_at;
  std::optional<std::string> terminated_at;
  std::optional<std::string> source;
  std::optional<std::string> note;
  friend bool operator==(const OperatorAssignment&, const OperatorAssignment&) = default;
};

constexpr auto json_record(OperatorAssignment*) {
  using namespace quarvel_platform::json;
  using R = OperatorAssignment;
  // All six entries are optional, so an assignment may name an organisation without an id, or an
  // id without a name. A reader of the history must not count on either being present.
  return record<R>("OperatorAssignment", optional("organisation_name", &R::organisation_name),
                   optional("organisation_id", &R::organisation_id), optional("effective_at", &R::effective_at),
                   optional("terminated_at", &R::terminated_at), optional("source", &R::source),
                   optional("note", &R::note));
}

// `system` and `id` belong together: both are required in JSON, while `kind` and `note` may be
// missing. A default-constructed value holds two empty strings, which is not the same as having no
// reference, so it should not be put in a list as a placeholder.
struct ExternalReference {
  std::string system;
  std::string id;
  std::optional<std::string> kind;
  std::optional<std::string> note;
  friend bool operator==(const ExternalReference&, const ExternalReference&) = default;
};

constexpr auto json_record(ExternalReference*) {
  using namespace quarvel_platform::json;
  using R = ExternalReference;
  return record<R>("ExternalReference", field("system", &R::system), field("id", &R::id), optional("kind", &R::kind),
                   optional("note", &R::note));
}

// The enumerators take the values 0 to 4 in this order, and the name list below is matched to them
// by position. Insert or move one here and the same change is needed there.
enum class VerticalMeasurementPath { MeasuredDepth, TrueVerticalDepth, TrueVerticalDepthSubsea, Elevation, Unknown };

constexpr auto json_enum(VerticalMeasurementPath*) {
  // The names carry no enumerator beside them: value 0, MeasuredDepth, goes with "measured_depth",
  // and value 2, TrueVerticalDepthSubsea, with the third name. Swapping two names would still
  // compile and would change the meaning of stored measurements.
  return quarvel_platform::json::enum_names<VerticalMeasurementPath>(
      "VerticalMeasurementPath",
      {"measured_depth", "true_vertical_depth", "true_vertical_depth_subsea", "elevation", "unknown"});
}

// A number with what is needed to interpret it: its unit, the path it was measured along and what
// it is measured from. Nothing is converted or inferred here, so the value has no fixed unit when
// `unit` is absent, and code that combines two measurements has to compare these members first.
struct VerticalMeasurement {
  std::optional<std::string> measurement_id;
  double value = 0.0;  // not finite: written as null, which does not read back
  std::optional<std::string> unit;
  // Starts as Unknown, so a measurement built without a path does not pass for a measured depth.
  // In JSON the path is always a named value; there is no absent state beside "unknown".
  VerticalMeasurementPath path = VerticalMeasurementPath::Unknown;
  std::optional<CoordinateReferenceDescriptor> coordinate_reference;
  // Refers to another measurement by its `measurement_id`, in plain text. That id is itself
  // optional, so a measurement can serve as a reference only once it has been given one.
  std::optional<std::string> reference_measurement_id;
  std::optional<std::string> reference_entity_id;
  std::optional<std::string> source;
  std::optional<std::string> description;
  // Compares the stored form, not the depth: 1 with unit "km" differs from 1000 with unit "m". The
  // double follows the usual rules, so a NaN value makes a measurement unequal even to its own
  // copy.
  friend bool operator==(const VerticalMeasurement&, const VerticalMeasurement&) = default;
};

constexpr auto json_record(VerticalMeasurement*) {
  using namespace quarvel_platform::json;
  using R = VerticalMeasurement;
  // `value` and `path` are the two required keys. The other seven are optional, so a bare number
  // with its path is already a complete measurement.
  return record<R>("VerticalMeasurement", optional("measurement_id", &R::measurement_id), field("value", &R::value),
                   optional("unit", &R::unit), field("path", &R::path),
                   optional("coordinate_reference", &R::coordinate_reference),
                   optional("reference_measurement_id", &R::reference_measurement_id),
                   optional("reference_entity_id", &R::reference_entity_id), optional("source", &R::source),
                   optional("description", &R::description));
}

// The point is required but its coordinate reference is not. Without one the two coordinates
// cannot be placed on a map or compared with another point, so a user of this struct has to check
// `coordinate_reference` before taking the point as a position.
struct LocatedPoint {
  std::optional<CoordinateReferenceDescriptor> coordinate_reference;
  ProjectedPoint2 point;
  std::optional<std::string> recorded_at;
  std::optional<std::string> source;
  std::optional<std::string> note;
  friend bool operator==(const LocatedPoint&, const LocatedPoint&) = default;
};

constexpr auto json_record(LocatedPoint*) {
  using namespace quarvel_platform::json;
  using R = LocatedPoint;
  return record<R>("LocatedPoint", optional("coordinate_reference", &R::coordinate_reference),
                   field("point", &R::point), optional("recorded_at", &R::recorded_at), optional("source", &R::source),
                   optional("note", &R::note));
}

// ---------------------------------------------------------------- metadata documents

// The empty document (every value absent, every list empty) is the default.
struct WellMetadata {
  std::optional<std::string> field_name;
  std::optional<std::string> block_name;
  std::optional<std::string> basin_name;
  std::optional<std::string> country;
  std::optional<std::string> province_state;
  std::optional<std::string> location_text;
  std::optional<std::string> interest_type;
  // A list rather than a single operator, so a change of operator can be added without losing the
  // earlier one. The struct does not sort it or remove repeats.
  std::vector<OperatorAssignment> operator_history;
  std::optional<LocatedPoint> surface_location;
  // Names an entry of `vertical_measurements` by id. The link is plain text that neither the
  // struct nor its JSON description checks, so removing or renumbering a measurement means
  // updating this too.
  std::optional<std::string> default_vertical_measurement_id;
  std::optional<CoordinateReferenceDescriptor> default_vertical_coordinate_reference;
  std::vector<VerticalMeasurement> vertical_measurements;
  std::vector<ExternalReference> external_references;
  std::vector<std::string> notes;
  // A defaulted == needs a usable == on the type of each member. Give the struct a member without
  // one and this operator becomes deleted, which shows up as an error where two documents are
  // compared.
  friend bool operator==(const WellMetadata&, const WellMetadata&) = default;
};

constexpr auto json_record(WellMetadata*) {
  using namespace quarvel_platform::json;
  using R = WellMetadata;
  // The lists use a defaulted entry, unlike the required `operator_aliases` of the identifier set,
  // so a document without them reads as one with empty lists. The same holds for the wellbore
  // document below.
  return record<R>("WellMetadata", optional("field_name", &R::field_name), optional("block_name", &R::block_name),
                   optional("basin_name", &R::basin_name), optional("country", &R::country),
                   optional("province_state", &R::province_state), optional("location_text", &R::location_text),
                   optional("interest_type", &R::interest_type),
                   defaulted_skip("operator_history", &R::operator_history),
                   optional_skip("surface_location", &R::surface_location),
                   optional("default_vertical_measurement_id", &R::default_vertical_measurement_id),
                   optional_skip("default_vertical_coordinate_reference", &R::default_vertical_coordinate_reference),
                   defaulted_skip("vertical_measurements", &R::vertical_measurements),
                   defaulted_skip("external_references", &R::external_references), defaulted_skip("notes", &R::notes));
}

// Repeats several members of WellMetadata, such as the operator history and the vertical
// measurements, because a wellbore keeps its own values. Nothing here falls back to the well's
// document: code that wants such an inheritance has to look up both.
struct WellboreMetadata {
  std::optional<std::uint32_t> sequence_number;
  std::optional<std::string> status;
  std::optional<std::string> purpose;
  std::optional<std::string> trajectory_type;
  // Plain text and not a WellboreId, so it has to be converted before it is compared with the id
  // of a record. Nothing here prevents a wellbore from naming itself or a wellbore of another
  // well.
  std::optional<std::string> parent_wellbore_id;
  std::optional<std::string> target_formation;
  std::optional<std::string> primary_material;
  std::optional<std::string> location_text;
  std::optional<std::string> service_company_name;
  std::vector<OperatorAssignment> operator_history;
  std::optional<LocatedPoint> bottom_hole_location;
  std::optional<std::string> default_vertical_measurement_id;
  std::optional<CoordinateReferenceDescriptor> default_vertical_coordinate_reference;
  std::vector<VerticalMeasurement> vertical_measurements;
  std::vector<ExternalReference> external_references;
  std::vector<std::string> notes;
  friend bool operator==(const WellboreMetadata&, const WellboreMetadata&) = default;
};

constexpr auto json_record(WellboreMetadata*) {
  using namespace quarvel_platform::json;
  using R = WellboreMetadata;
  return record<R>("WellboreMetadata", optional("sequence_number", &R::sequence_number), optional("status", &R::status),
                   optional("purpose", &R::purpose), optional("trajectory_type", &R::trajectory_type),
                   optional("parent_wellbore_id", &R::parent_wellbore_id),
                   optional("target_formation", &R::target_formation),
                   optional("primary_material", &R::primary_material), optional("location_text", &R::location_text),
                   optional("service_company_name", &R::service_company_name),
                   defaulted_skip("operator_history", &R::operator_history),
                   optional_skip("bottom_hole_location", &R::bottom_hole_location),
                   optional("default_vertical_measurement_id", &R::default_vertical_measurement_id),
                   optional_skip("default_vertical_coordinate_reference", &R::default_vertical_coordinate_reference),
                   defaulted_skip("vertical_measurements", &R::vertical_measurements),
                   defaulted_skip("external_references", &R::external_references), defaulted_skip("notes", &R::notes));
}

// ---------------------------------------------------------------- catalog records

struct WellRecord {
  WellId id;
  std::string name;
  WellIdentifierSet identifiers;
  // Absent metadata and an empty document are two states: a record without metadata does not equal
  // one that holds a default WellMetadata, although neither tells a reader anything.
  std::optional<WellMetadata> metadata;
  // The id takes part, so two wells with the same name and identifiers but different ids are
  // unequal.
  friend bool operator==(const WellRecord&, const WellRecord&) = default;
};

constexpr auto json_record(WellRecord*) {
  using namespace quarvel_platform::json;
  using R = WellRecord;
  return record<R>("WellRecord", field("id", &R::id), field("name", &R::name), field("identifiers", &R::identifiers),
                   optional("metadata", &R::metadata));
}

struct WellboreRecord {
  WellboreId id;
  // The link to the owning well, and the sole one: a WellRecord holds no list of its wellbores.
  // Finding the wellbores of a well therefore means selecting them by this id.
  WellId well_id;
  std::string name;
  WellIdentifierSet identifiers;
  std::optional<WellboreMetadata> metadata;
  std::optional<WellboreGeometry> geometry;
  // This and the three ids below each single out one asset for its role, and absent means none has
  // been chosen. The record holds the id alone, so the asset has to be looked up separately, and
  // changing the choice means storing the wellbore record again.
  std::optional<AssetId> definitive_trajectory_asset_id;
  std::optional<AssetId> definitive_marker_set_asset_id;
  std::optional<AssetId> definitive_top_set_asset_id;
  std::optional<AssetId> active_well_time_depth_model_asset_id;
  friend bool operator==(const WellboreRecord&, const WellboreRecord&) = default;
};

constexpr auto json_record(WellboreRecord*) {
  using namespace quarvel_platform::json;
  using R = WellboreRecord;
  return record<R>("WellboreRecord", field("id", &R::id), field("well_id", &R::well_id), field("name", &R::name),
                   field("identifiers", &R::identifiers), optional("metadata", &R::metadata),
                   optional("geometry", &R::geometry),
                   optional("definitive_trajectory_asset_id", &R::definitive_trajectory_asset_id),
                   optional("definitive_marker_set_asset_id", &R::definitive_marker_set_asset_id),
                   optional("definitive_top_set_asset_id", &R::definitive_top_set_asset_id),
                   optional("active_well_time_depth_model_asset_id", &R::active_well_time_depth_model_asset_id));
}

// The record is embedded whole, so its JSON sits under the key "well" with the counts beside it.
// The counts are plain numbers filled in by whoever builds the summary and do not follow later
// changes to the catalog.
struct WellSummary {
  WellRecord well;
  std::uint64_t wellbore_count = 0;
  std::uint64_t asset_count = 0;
  friend bool operator==(const WellSummary&, const WellSummary&) = default;
};

constexpr auto json_record(WellSummary*) {
  using namespace quarvel_platform::json;
  using R = WellSummary;
  return record<R>("WellSummary", field("well", &R::well), field("wellbore_count", &R::wellbore_count),
                   field("asset_count", &R::asset_count));
}

struct WellboreSummary {
  WellboreRecord wellbore;
  std::uint64_t collection_count = 0;
  std::uint64_t asset_count = 0;
  friend bool operator==(const WellboreSummary&, const WellboreSummary&) = default;
};

constexpr auto json_record(WellboreSummary*) {
  using namespace quarvel_platform::json;
  using R = WellboreSummary;
  return record<R>("WellboreSummary", field("wellbore", &R::wellbore), field("collection_count", &R::collection_count),
                   field("asset_count", &R::asset_count));
}

// A resolution's record and whether this call created it.
struct ResolvedWell {
  WellRecord record;
  // Starts as false, so the branch that inserts a new row must set it, while the one that finds an
  // existing row can leave it alone.
  bool created = false;
};

// Like ResolvedWell, it has no JSON description or == beside it, unlike the records and summaries:
// it hands a result to the caller and is not itself a stored form.
struct ResolvedWellbore {
  WellboreRecord record;
  bool created = false;
};

// ---------------------------------------------------------------- canonical markers

// One canonical marker of a wellbore, kept in `well_markers`; written only.
struct WellMarkerRecord {
  WellMarkerId id;
  WellboreId wellbore_id;
  std::optional<AssetId> source_asset_id;
  std::string name;
  std::optional<std::uint32_t> sequence_number;
  std::optional<std::string> marker_kind;
  // Required, while `base_measurement` is optional: a marker may be a single depth or an interval
  // with a top and a base. A default-constructed record has a top of 0.0 on an Unknown path, so
  // the top must be set before the record is stored.
  VerticalMeasurement top_measurement;
  std::optional<VerticalMeasurement> base_measurement;
  std::optional<std::string> depth_reference;
  std::optional<std::string> source;
  std::vector<ExternalReference> external_references;
  std::vector<std::string> notes;
  friend bool operator==(const WellMarkerRecord&, const WellMarkerRecord&) = default;
};

constexpr auto json_record(WellMarkerRecord*) {
  using namespace quarvel_platform::json;
  using R = WellMarkerRecord;
  return record<R>("WellMarkerRecord", field("id", &R::id), field("wellbore_id", &R::wellbore_id),
                   optional("source_asset_id", &R::source_asset_id), field("name", &R::name),
                   optional("sequence_number", &R::sequence_number), optional("marker_kind", &R::marker_kind),
                   field("top_measurement", &R::top_measurement), optional("base_measurement", &R::base_measurement),
                   optional("depth_reference", &R::depth_reference), optional("source", &R::source),
                   defaulted_skip("external_references", &R::external_references), defaulted_skip("notes", &R::notes));
}

// ---------------------------------------------------------------- identity from imports

WellIdentifierSet identifiers_from_well_info(const quarvel_core::metadata::WellInfo& info);
// Gives the same type as the LAS header variant above, so identity given explicitly and identity
// read from a file go through the same matching afterwards.
WellIdentifierSet identifiers_from_binding(const AssetBindingInput& binding);
// One entry when the name holds more than white space, else none.
std::vector<OperatorAssignment> operator_history_from_name(const std::optional<std::string>& name,
                                                           const std::string& source);
// None is a possible result and differs from an empty document, so callers must test it before
// use. It fits the `metadata` member of WellRecord as it is.
std::optional<WellMetadata> well_metadata_from_well_info(const quarvel_core::metadata::WellInfo& info);
std::optional<WellboreMetadata> wellbore_metadata_from_well_info(const quarvel_core::metadata::WellInfo& info);

// ---------------------------------------------------------------- matching

// The text a UWI or API number is matched by: the trimmed text, or none when
// it is blank or only stands in for an identifier: the file's NULL value as a
// number (when the file gives one), a text of nothing but zeros, dashes,
// points and blanks, or NONE, NULL, NAN, N/A, NA, UNKNOWN, UNK in any case.
// A well keeps such a text as given; only matching passes over it.
std::optional<std::string> matching_identifier(const std::optional<std::string>& text,
                                               std::optional<double> null_value);

// ---------------------------------------------------------------- row readers

namespace sqlite {
// Declared but not defined, which is enough for the references below and spares users of this
// header the database wrapper. A source that calls its members has to include the real definition.
class Statement;
}

// The four well columns (id, primary_name, identifiers_json, metadata_json)
// and the ten wellbore columns, by position. A JSON column that does not read
// is the catalog's conversion error.
WellRecord well_record_from_row(const sqlite::Statement& row);
// The statement must already stand on a row: it is taken as const, and stepping stays with the
// caller. As columns are found by position, a SELECT that feeds this reader has to keep their
// number and order; naming the same columns in another order would put values in the wrong
// members.
WellboreRecord wellbore_record_from_row(const sqlite::Statement& row);

}  // namespace quarvel_project::project::inline base
