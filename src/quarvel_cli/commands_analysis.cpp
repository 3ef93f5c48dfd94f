// The immediate analysis calculators: AVO reflectivity, rock-physics
// attributes and AVO intercept-gradient attributes. No project is opened; a
// calculator's refusal is reported as the validation kind with its text.

#include <string>

#include "quarvel_cli/arms.hpp"
#include "quarvel_platform/json/fast_read.hpp"
#include "quarvel_seismic_runtime/analysis/avo_analysis.hpp"
#include "quarvel_seismic_runtime/analysis/rock_physics.hpp"
#include "quarvel_seismic_runtime/error.hpp"

namespace quarvel_cli::arms {

namespace ops = quarvel_seismic::contracts::operations;
namespace rt = quarvel_seismic_runtime;

namespace {

// Reads the request, runs the calculator and renders its response. The
// requests carry millions of numbers, so they are read without the document
// tree where the text allows (same values, same errors).
template <typename Request, typename Calculator>
std::string run_calculator(const Args& args, Calculator calculator) {
  const std::string text = read_json_argument(args[2]);
  Request request;
  try {
    request = quarvel_platform::json::from_str_fast<Request>(text);
  } catch (const quarvel_platform::json::Error& e) {
    throw quarvel_core::LasError::json(e);
  }
  try {
    return render(calculator(std::move(request)));
  } catch (const rt::SeismicStoreError& e) {
    throw rt::to_las_error(e);
  }
}

}  // namespace

std::string run_avo_reflectivity(const Args& args) {
  return run_calculator<ops::AvoReflectivityRequest>(args, rt::avo_analysis::avo_reflectivity);
}

std::string run_rock_physics_attribute(const Args& args) {
  return run_calculator<ops::RockPhysicsAttributeRequest>(args, rt::rock_physics::rock_physics_attribute);
}

std::string run_avo_intercept_gradient_attribute(const Args& args) {
  return run_calculator<ops::AvoInterceptGradientAttributeRequest>(args,
                                                                   rt::rock_physics::avo_intercept_gradient_attribute);
}

}  // namespace quarvel_cli::arms
