#pragma once
// The traces of a secondary store that line up with the traces being
// processed, for volume arithmetic, and the names operations look them up by.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_seismic/contracts/processing/trace_local.hpp"

namespace quarvel_seismic_runtime::processing {

struct SecondaryTraceMatrix {
  // Trace after trace, as many samples per trace as the primary matrix.
  std::vector<float> amplitudes;
  // One byte per trace, 0 = dead in the secondary store.
  std::optional<std::vector<std::uint8_t>> occupancy;

  // The samples of trace `trace_index`, or none when that trace is dead (a
  // byte beyond the occupancy counts as live).
  std::optional<std::span<const float>> trace_slice(std::size_t trace_index, std::size_t samples_per_trace) const;
};

// Keyed by the trimmed secondary store path.
using SecondaryInputs = std::map<std::string, SecondaryTraceMatrix, std::less<>>;

// The path as operations and the maps use it: surrounding white space removed.
std::string_view trimmed_secondary_store_path(std::string_view path);

// The distinct non-blank trimmed paths of every volume arithmetic operation,
// in ascending byte order.
std::vector<std::string> secondary_store_paths(
    std::span<const quarvel_seismic::contracts::processing::TraceLocalProcessingOperation> operations);

void validate_secondary_store_path(std::string_view path);

}  // namespace quarvel_seismic_runtime::processing
