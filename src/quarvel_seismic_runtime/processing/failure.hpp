#pragma once
// The one way the processing engine reports a failure: a store error of the
// message kind carrying the text.

#include <string>

namespace quarvel_seismic_runtime::compute {

[[noreturn]] void fail(std::string message);

}  // namespace quarvel_seismic_runtime::compute
