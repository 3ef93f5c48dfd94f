#pragma once
// Test helpers: log curves with a missing sample written as `kMissing`, and
// computed values compared bit for bit.

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "quarvel_compute/functions/records.hpp"

namespace quarvel_compute::testing {

inline constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

// A curve named `name` (also its mnemonic) with depths 0, 1, 2, ...
inline functions::LogCurveData log_curve(std::string name, semantics::CurveSemanticType type,
                                         std::vector<double> values, std::optional<std::string> unit = {}) {
  functions::LogCurveData c;
  c.curve_name = name;
  c.original_mnemonic = std::move(name);
  c.unit = std::move(unit);
  c.semantic_type = type;
  for (std::size_t i = 0; i < values.size(); ++i) c.depths.push_back(static_cast<double>(i));
  c.values = std::move(values);
  return c;
}

// "missing", "nan", or the shortest text that reads back as the same
// double, "-0" included: equal texts mean equal bits for every number.
inline std::string bits_text(const std::optional<double>& v) {
  if (!v) return "missing";
  if (std::isnan(*v)) return "nan";  // the sign of a NaN differs between machines
  return fmt::format("{}", *v);
}

inline std::vector<std::string> bits_texts(const std::vector<std::optional<double>>& vs) {
  std::vector<std::string> out;
  for (const auto& v : vs) out.push_back(bits_text(v));
  return out;
}

// Expected values written as doubles, `kMissing` for a missing one.
inline std::vector<std::string> expected_texts(const std::vector<double>& vs) {
  std::vector<std::string> out;
  for (double v : vs) out.push_back(std::isnan(v) ? "missing" : bits_text(v));
  return out;
}

}  // namespace quarvel_compute::testing
