#pragma once
// Survey geometry from trace headers: how the traces fill the grid spanned
// by the distinct inline, crossline and optional third-axis values.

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
