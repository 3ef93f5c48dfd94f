#pragma once
// The calculators' one way to fail: a SeismicStoreError of the message kind.

#include <string>

namespace quarvel_seismic_runtime::analysis {

[[noreturn]] void fail(std::string message);

}  // namespace quarvel_seismic_runtime::analysis
