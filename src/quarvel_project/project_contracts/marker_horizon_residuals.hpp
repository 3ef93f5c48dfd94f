/*
 * Carries one residual row as plain values and ties each member to its JSON key. The struct and
 * its `json_record` list must change together, since a member missing from the list is neither
 * read nor written. Nothing is computed or checked here.
 */
#pragma once
// The contract form of one marker-to-horizon residual row.

#include <optional>
#include <string>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_project::project_contracts {

struct WellMarkerHorizonResidualRowDto {
  std::string marker_name;
  std::optional<std::string> marker_kind;
  // Required, so the 0.0 is seen only in a row built in code, where it cannot be told from a real
  // depth of zero.
  double source_depth = 0.0;
  std::optional<std::string> source_depth_reference;
  std::optional<std::string> source_depth_domain;
  std::optional<std::string> source_depth_datum;
  std::optional<double> measured_depth;
  std::optional<double> true_vertical_depth;
  std::optional<double> true_vertical_depth_subsea;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> horizon_depth;
  std::optional<double> residual;
  std::optional<double> horizon_inline_ordinal;
  std::optional<double> horizon_xline_ordinal;
  std::string status;
  std::optional<std::string> note;
  // Compares doubles exactly, so a row holding NaN is not equal even to itself.
  friend bool operator==(const WellMarkerHorizonResidualRowDto&, const WellMarkerHorizonResidualRowDto&) = default;
};

// The parameter only selects the overload by its type. List order sets the order of written keys,
// and absent optionals are written as null.
constexpr auto json_record(WellMarkerHorizonResidualRowDto*) {
  using namespace quarvel_platform::json;
  using R = WellMarkerHorizonResidualRowDto;
  return record<R>(
      "WellMarkerHorizonResidualRowDto", field("marker_name", &R::marker_name),
      optional("marker_kind", &R::marker_kind), field("source_depth", &R::source_depth),
      optional("source_depth_reference", &R::source_depth_reference),
      optional("source_depth_domain", &R::source_depth_domain), optional("source_depth_datum", &R::source_depth_datum),
      optional("measured_depth", &R::measured_depth), optional("true_vertical_depth", &R::true_vertical_depth),
      optional("true_vertical_depth_subsea", &R::true_vertical_depth_subsea), optional("x", &R::x),
      optional("y", &R::y), optional("horizon_depth", &R::horizon_depth), optional("residual", &R::residual),
      optional("horizon_inline_ordinal", &R::horizon_inline_ordinal),
      optional("horizon_xline_ordinal", &R::horizon_xline_ordinal), field("status", &R::status),
      optional("note", &R::note));
}

}  // namespace quarvel_project::project_contracts
