// libFuzzer target: request documents through the three analysis readers and
// calculators. The first byte picks the calculator, the rest is the JSON
// text. Every input must end in a response, a JSON error or a seismic error;
// a response must have the sizes its request implies, and where the direct
// reader takes a text, the tree reader must give the same request.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/json/fast_read.hpp"
#include "quarvel_seismic_runtime/analysis/avo_analysis.hpp"
#include "quarvel_seismic_runtime/analysis/rock_physics.hpp"
#include "quarvel_seismic_runtime/error.hpp"

namespace {

namespace json = quarvel_platform::json;
namespace ops = quarvel_seismic::contracts::operations;
namespace rt = quarvel_seismic_runtime;

// The target's own bound on angles × samples, so one input cannot ask for
// gigabytes of output; the calculators themselves have none.
constexpr std::uint64_t kMaxValues = 1u << 20;

bool within_cap(const std::vector<std::uint64_t>& shape, std::uint64_t factor) {
  std::uint64_t n = factor;
  for (std::uint64_t d : shape) {
    const auto next = quarvel_platform::algo::checked_mul(n, d);
    if (!next) return false;
    n = *next;
  }
  return n <= kMaxValues;
}

std::uint64_t count(const std::vector<std::uint64_t>& shape) {
  std::uint64_t n = 1;
  for (std::uint64_t d : shape) n *= d;
  return n;
}

void check(bool ok) {
  if (!ok) std::abort();
}

// The request as the command reads it, checked against the tree reader.
template <typename Request>
Request read_request(std::string_view text) {
  auto fast = json::try_from_str_fast<Request>(text);
  if (!fast) return json::from_str<Request>(text);  // throws where the text is refused
  Request tree;
  try {
    tree = json::from_str<Request>(text);
  } catch (const json::Error&) {
    std::abort();  // the direct reader took a text that the tree refuses
  }
  check(*fast == tree);
  return tree;
}

void avo(std::string_view text) {
  auto request = read_request<ops::AvoReflectivityRequest>(text);
  if (!within_cap(request.sample_shape, std::max<std::uint64_t>(request.angles_deg.size(), 1))) return;
  const std::size_t m = request.angles_deg.size();
  const auto method = request.method;
  const auto response = rt::avo_analysis::avo_reflectivity(std::move(request));
  const std::uint64_t n = count(response.sample_shape);
  check(response.pp_real_f32le.values.size() == m * n);
  check(response.pp_imag_f32le.has_value() == ops::avo_method_fills_pp_imag(method));
  if (response.pp_imag_f32le) check(response.pp_imag_f32le->values.size() == m * n);
  if (response.intercept_f32le) check(response.intercept_f32le->values.size() == n);
  (void)json::to_compact(response);
}

void rock(std::string_view text) {
  auto request = read_request<ops::RockPhysicsAttributeRequest>(text);
  if (!within_cap(request.sample_shape, 1)) return;
  const auto response = rt::rock_physics::rock_physics_attribute(std::move(request));
  check(response.values_f32le.values.size() == count(response.sample_shape));
  (void)json::to_compact(response);
}

void intercept_gradient(std::string_view text) {
  auto request = read_request<ops::AvoInterceptGradientAttributeRequest>(text);
  if (!within_cap(request.sample_shape, 1)) return;
  const auto response = rt::rock_physics::avo_intercept_gradient_attribute(std::move(request));
  check(response.values_f32le.values.size() == count(response.sample_shape));
  (void)json::to_compact(response);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    switch (data[0] % 3) {
      case 0: avo(text); break;
      case 1: rock(text); break;
      default: intercept_gradient(text); break;
    }
  } catch (const json::Error&) {
  } catch (const rt::SeismicStoreError&) {
  }
  return 0;
}
