#pragma once
// The float texts of number_format.hpp appended in place to a document: the
// writer's path for every number, which must not build a text of its own.
// Kept out of number_format.hpp, which nearly every source includes.

#include <string>

#include "quarvel_platform/json/number_format.hpp"

namespace quarvel_platform::json {

void append_f64(std::string& out, double v, FloatStyle style = FloatStyle::Ordinary);
void append_f32(std::string& out, float v, FloatStyle style = FloatStyle::Ordinary);

}  // namespace quarvel_platform::json
