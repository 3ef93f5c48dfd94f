/*
 * Gives volume arithmetic its view of secondary data: which store paths a pipeline names, and
 * which samples belong to a given trace. Paths go through one trimming function, so collecting and
 * validating them agree on what counts as blank.
 */
#include "quarvel_seismic_runtime/processing/secondary_inputs.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_seismic_runtime/failure.hpp"

namespace quarvel_seismic_runtime::processing {

std::optional<std::span<const float>> SecondaryTraceMatrix::trace_slice(std::size_t t, std::size_t n) const {
  // The dead check comes first, so a dead trace yields none even when the amplitudes are too short
  // to hold it.
  if (occupancy && t < occupancy->size() && (*occupancy)[t] == 0) return std::nullopt;
  const auto start = quarvel_platform::algo::checked_mul(t, n);
  if (!start) fail("trace offset overflow");
  const auto end = quarvel_platform::algo::checked_add(*start, n);
  if (!end) fail("trace slice overflow");
  // Trace 2 of 50 samples needs offsets 100 to 150, so 149 values fail and 150 pass.
  if (amplitudes.size() < *end)
    fail(fmt::format("secondary trace matrix length {} is smaller than required end offset {}", amplitudes.size(),
                     *end));
  // The span borrows from amplitudes and is valid only while that vector is neither resized nor
  // destroyed.
  return std::span<const float>(amplitudes.data() + *start, n);
}

std::string_view trimmed_secondary_store_path(std::string_view path) { return quarvel_platform::text::trim(path); }

std::vector<std::string> secondary_store_paths(
    std::span<const quarvel_seismic::contracts::processing::TraceLocalProcessingOperation> operations) {
  namespace tl = quarvel_seismic::contracts::processing;
  std::vector<std::string> paths;
  for (const auto& op : operations) {
    const auto* v = std::get_if<tl::VolumeArithmetic>(&op);
    if (!v) continue;
    std::string_view p = trimmed_secondary_store_path(v->secondary_store_path);
    if (!p.empty()) paths.emplace_back(p);
  }
  // std::string compares as unsigned bytes.
  std::sort(paths.begin(), paths.end());
  // unique drops only adjacent duplicates, which is why the sort must come first.
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

void validate_secondary_store_path(std::string_view path) {
  if (trimmed_secondary_store_path(path).empty()) fail("volume arithmetic secondary_store_path must not be empty");
}

}  // namespace quarvel_seismic_runtime::processing
