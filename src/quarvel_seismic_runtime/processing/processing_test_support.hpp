#pragma once
// Helpers shared by the processing tests.

#include "quarvel_seismic_runtime/test_support.hpp"

namespace quarvel_seismic_runtime::processing::testing {

using quarvel_seismic_runtime::testing::error_text;

}  // namespace quarvel_seismic_runtime::processing::testing
