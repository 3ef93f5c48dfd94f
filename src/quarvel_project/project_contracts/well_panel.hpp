/*
 * Defines what a client asks of a well panel and the tree it gets back: a source holds wells, a
 * well holds sets of data by asset, and a set holds rows. Each well also brings a list of depth
 * pairs that relates its native depth to the shared panel depth. Optional members follow two
 * conventions, `optional` for null and `optional_skip` for a key left out, so the choice is part
 * of the format. The key lists must be kept in step with the structs.
 */
#pragma once
// The well panel request and the resolved panel: several wellbores side by
// side over one depth range. The request is read only, the panel written only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_project::project_contracts {

struct WellPanelRequestDto {
  std::uint32_t schema_version = 0;
  std::vector<std::string> wellbore_ids;
  // The two bounds are independent, so a request may give one, both or neither. Whether the
  // minimum lies below the maximum is not checked here.
  std::optional<double> depth_min;
  std::optional<double> depth_max;
};

constexpr auto json_record(WellPanelRequestDto*) {
  using namespace quarvel_platform::json;
  using R = WellPanelRequestDto;
  return record<R>("WellPanelRequestDto", field("schema_version", &R::schema_version),
                   field("wellbore_ids", &R::wellbore_ids), optional("depth_min", &R::depth_min),
                   optional("depth_max", &R::depth_max));
}

// One point of the mapping between a well's own depth and the depth axis that the wells share.
// Both numbers are required, as a pair with one side missing would map nothing.
struct WellPanelDepthSampleDto {
  double native_depth = 0.0;
  double panel_depth = 0.0;
  friend bool operator==(const WellPanelDepthSampleDto&, const WellPanelDepthSampleDto&) = default;
};

constexpr auto json_record(WellPanelDepthSampleDto*) {
  using namespace quarvel_platform::json;
  using R = WellPanelDepthSampleDto;
  return record<R>("WellPanelDepthSampleDto", field("native_depth", &R::native_depth),
                   field("panel_depth", &R::panel_depth));
}

// A missing sample is NaN in `values` and is written as null.
struct WellPanelLogCurveDto {
  std::string asset_id;
  std::string logical_asset_id;
  std::string asset_name;
  std::string curve_name;
  std::string original_mnemonic;
  std::optional<std::string> unit;
  std::string semantic_type;
  std::string log_type;
  // Runs parallel to `values`: entry i of one belongs to entry i of the other. This is why a
  // missing sample keeps its place as NaN; dropping it would shift all later values to the wrong
  // depths.
  std::vector<double> depths;
  std::vector<double> values;
};

constexpr auto json_record(WellPanelLogCurveDto*) {
  using namespace quarvel_platform::json;
  using R = WellPanelLogCurveDto;
  return record<R>("WellPanelLogCurveDto", field("asset_id", &R::asset_id),
                   field("logical_asset_id", &R::logical_asset_id), field("asset_name", &R::asset_name),
                   field("curve_name", &R::curve_name), field("original_mnemonic", &R::original_mnemonic),
                   optional("unit", &R::unit), field("semantic_type", &R::semantic_type),
                   field("log_type", &R::log_type), field("depths", &R::depths), field("values", &R::values));
}

// Only the measured depth is certain. The angles are in degrees, and an absent angle or offset
// must not be read as 0, which is a real value for a vertical hole.
struct WellPanelTrajectoryRowDto {
  double measured_depth = 0.0;
  std::optional<double> true_vertical_depth;
  std::optional<double> true_vertical_depth_subsea;
  std::optional<double> azimuth_deg;
  std::optional<double> inclination_deg;
  std::optional<double> northing_offset;
  std::optional<double> easting_offset;
};

// The subsea depth is the one key that vanishes when absent. A row with only a measured depth is
// written with null for the other five optionals and no `true_vertical_depth_subsea` key, so
// readers must accept both forms.
constexpr auto json_record(WellPanelTrajectoryRowDto*) {
  using namespace quarvel_platform::json;
  using R = WellPanelTrajectoryRowDto;
  return record<R>("WellPanelTrajectoryRowDto", field("measured_depth", &R::measured_depth),
                   optional("true_vertical_depth", &R::true_vertical_depth),
                   optional_skip("true_vertical_depth_subsea", &R::true_vertical_depth_subsea),
                   optional("azimuth_deg", &R::azimuth_deg), optional("inclination_deg", &R::inclination_deg),
                   optional("northing_offset", &R::northing_offset), optional("easting_offset", &R::easting_offset));
}

// Also used for the rows of marker sets, so it has no place for the kind or note that a marker row
// carries.
struct WellPanelTopRowDto {
  std::string name;
  double top_depth = 0.0;
  std::optional<double> base_depth;
  std::optional<std::string> source;
  std::optional<std::string> source_depth_reference;
  std::optional<std::string> depth_domain;
  std::optional<std::string> depth_datum;
};

// The last three members are left out when absent, while `base_depth` and `source` become null. A
// row with just a name and a top depth therefore has four keys.
constexpr auto json_record(WellPanelTopRowDto*) {
  using namespace quarvel_platform::json;
  using R = WellPanelTopRowDto;
  return record<R>("WellPanelTopRowDto", field("name", &R::name), field("top_depth", &R::top_depth),
                   optional("base_depth", &R::base_depth), optional("source", &R::source),
                   optional_skip("source_depth_reference", &R::source_depth_reference),
                   optional_skip("depth_domain", &R::depth_domain), optional_skip("depth_datum", &R::depth_datum));
}

struct WellPanelPressureObservationDto {
  // Optional here, unlike in a trajectory row: an observation can lack a depth, and code that
  // places it on the depth axis must handle that.
  std::optional<double> measured_depth;
  double pressure = 0.0;
  std::optional<std::string> phase;
  std::optional<std::string> test_kind;
  // Carried as text; no format or time zone is enforced here.
  std::optional<std::string> timestamp;
};

constexpr auto json_record(WellPanelPressureObservationDto*) {
  using namespace quarvel_platform::json;
  using R = WellPanelPressureObservationDto;
  return record<R>("WellPanelPressureObservationDto", optional("measured_depth", &R::measured_depth),
                   field("pressure", &R::pressure), optional("phase", &R::phase), optional("test_kind", &R::test_kind),
                   optional("timestamp", &R::timestamp));
}

// Only the kind of event is required. Value and unit are independent optionals, so a value may
// come without its unit.
struct WellPanelDrillingObservationDto {
  std::optional<double> measured_depth;
  std::string event_kind;
  std::optional<double> value;
  std::optional<std::string> unit;
  std::optional<std::string> timestamp;
  std::optional<std::string> comment;
};

constexpr auto json_record(WellPanelDrillingObservationDto*) {
  using namespace quarvel_platform::json;
  using R = WellPanelDrillingObservationDto;
  return record<R>("WellPanelDrillingObservationDto", optional("measured_depth", &R::measured_depth),
                   field("event_kind", &R::event_kind), optional("value", &R::value), optional("unit", &R::unit),
                   optional("timestamp", &R::timestamp), optional("comment", &R::comment));
}

// One asset's rows on the panel: trajectories, pressure and drilling sets.
template <typename Row>
struct WellPanelRowSetDto {
  std::string asset_id;
  std::string logical_asset_id;
  std::string asset_name;
  std::vector<Row> rows;
};

// Works for any row type that has a `json_record` of its own. The record name is the same for all
// row types, so it does not tell trajectories from pressure or drilling sets; the key under which
// the well lists them does.
template <typename Row>
constexpr auto json_record(WellPanelRowSetDto<Row>*) {
  using namespace quarvel_platform::json;
  using R = WellPanelRowSetDto<Row>;
  return record<R>("WellPanelRowSetDto", field("asset_id", &R::asset_id),
                   field("logical_asset_id", &R::logical_asset_id), field("asset_name", &R::asset_name),
                   field("rows", &R::rows));
}

using WellPanelTrajectoryDto = WellPanelRowSetDto<WellPanelTrajectoryRowDto>;
using WellPanelPressureSetDto = WellPanelRowSetDto<WellPanelPressureObservationDto>;
using WellPanelDrillingSetDto = WellPanelRowSetDto<WellPanelDrillingObservationDto>;

// Separate from the row set template because it adds `set_kind`, which tells tops from markers
// once both share one row type and one list.
struct WellPanelTopSetDto {
  std::string asset_id;
  std::string logical_asset_id;
  std::string asset_name;
  std::string set_kind;  // "top_set" or "well_marker_set"
  std::vector<WellPanelTopRowDto> rows;
};

constexpr auto json_record(WellPanelTopSetDto*) {
  using namespace quarvel_platform::json;
  using R = WellPanelTopSetDto;
  return record<R>("WellPanelTopSetDto", field("asset_id", &R::asset_id),
                   field("logical_asset_id", &R::logical_asset_id), field("asset_name", &R::asset_name),
                   field("set_kind", &R::set_kind), field("rows", &R::rows));
}

struct ResolvedWellPanelWellDto {
  std::string well_id;
  std::string wellbore_id;
  std::string name;
  // A required string, so a well without a known datum still needs some text here; the type itself
  // does not restrict it to the canonical codes.
  std::string native_depth_datum;
  // Pairs are written in vector order and nothing here sorts them.
  std::vector<WellPanelDepthSampleDto> panel_depth_mapping;
  std::vector<WellPanelLogCurveDto> logs;
  std::vector<WellPanelTrajectoryDto> trajectories;
  std::vector<WellPanelTopSetDto> top_sets;
  std::vector<WellPanelPressureSetDto> pressure_observations;
  std::vector<WellPanelDrillingSetDto> drilling_observations;
};

// No key is optional: a well without logs or tops is written with empty arrays, so a reader can
// loop over each list without testing for its presence.
constexpr auto json_record(ResolvedWellPanelWellDto*) {
  using namespace quarvel_platform::json;
  using R = ResolvedWellPanelWellDto;
  return record<R>("ResolvedWellPanelWellDto", field("well_id", &R::well_id), field("wellbore_id", &R::wellbore_id),
                   field("name", &R::name), field("native_depth_datum", &R::native_depth_datum),
                   field("panel_depth_mapping", &R::panel_depth_mapping), field("logs", &R::logs),
                   field("trajectories", &R::trajectories), field("top_sets", &R::top_sets),
                   field("pressure_observations", &R::pressure_observations),
                   field("drilling_observations", &R::drilling_observations));
}

struct ResolvedWellPanelSourceDto {
  // The version covers the whole tree, as the nested wells, sets and rows carry none of their own.
  std::uint32_t schema_version = 1;
  std::string id;
  std::string name;
  std::vector<ResolvedWellPanelWellDto> wells;
};

constexpr auto json_record(ResolvedWellPanelSourceDto*) {
  using namespace quarvel_platform::json;
  using R = ResolvedWellPanelSourceDto;
  return record<R>("ResolvedWellPanelSourceDto", field("schema_version", &R::schema_version), field("id", &R::id),
                   field("name", &R::name), field("wells", &R::wells));
}

}  // namespace quarvel_project::project_contracts
