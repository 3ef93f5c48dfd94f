#pragma once
// How a survey's traces fill the grid of its distinct inline, crossline and
// third-axis values; the analysis itself is in reader/survey_geometry.hpp.

#include <cstdint>
#include <string_view>

namespace quarvel_seismic_io::reader {

enum class GeometryClassification : std::uint8_t {
  RegularDense,
  RegularSparse,
  DuplicateCoordinates,
  NonCartesian,
  AmbiguousMapping,
};

// The variant's name ("RegularDense"), the form diagnostics print.
constexpr std::string_view name(GeometryClassification c) {
  constexpr std::string_view names[] = {"RegularDense", "RegularSparse", "DuplicateCoordinates", "NonCartesian",
                                        "AmbiguousMapping"};
  return names[static_cast<std::size_t>(c)];
}

}  // namespace quarvel_seismic_io::reader
