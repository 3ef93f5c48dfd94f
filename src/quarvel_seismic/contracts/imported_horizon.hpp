#pragma once
// A horizon stored in a survey's horizon grid store, as the import returns it
// and the loaders hand it out (no JSON form of its own).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarvel_seismic/contracts/coordinate_reference.hpp"
#include "quarvel_seismic/contracts/time_depth.hpp"
#include "quarvel_seismic/contracts/views.hpp"

namespace quarvel_seismic::contracts::domain {

struct ImportedHorizonDescriptor {
  std::string id;
  std::string name;
  std::string source_path;
  std::uint64_t point_count = 0;
  std::uint64_t mapped_point_count = 0;
  std::uint64_t missing_cell_count = 0;
  models::TimeDepthDomain vertical_domain = models::TimeDepthDomain::Time;
  std::string vertical_unit;
  std::optional<CoordinateReferenceDescriptor> source_coordinate_reference;
  std::optional<CoordinateReferenceDescriptor> aligned_coordinate_reference;
  bool transformed = false;
  std::vector<std::string> notes;
  views::SectionHorizonStyle style;
  friend bool operator==(const ImportedHorizonDescriptor&, const ImportedHorizonDescriptor&) = default;
};

}  // namespace quarvel_seismic::contracts::domain
