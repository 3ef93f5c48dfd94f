#pragma once
// The one way the runtime's calculators and engines fail with a plain text: a
// store error of the message kind. Declared apart so that callers need not
// include the whole error header.

#include <string>

namespace quarvel_seismic_runtime {

[[noreturn]] void fail(std::string message);

}  // namespace quarvel_seismic_runtime
