// libFuzzer target: arbitrary bytes as the standard output of the ODBind
// probe script, read as the probe reads it (document, then object groups).
// Either a response or a Validation error, never a crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quarvel_core/error.hpp"
#include "quarvel_project/project_vendor_import/opendtect/probe_output.hpp"

namespace od = quarvel_project::project_vendor_import::opendtect;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    auto response = od::read_opendtect_odbind_probe_output("python3", bytes, bytes);
    (void)od::probe_object_groups(response, "python3", "opendtect_odbind");
  } catch (const quarvel_core::LasError& e) {
    if (e.kind() != quarvel_core::LasErrorKind::Validation) std::abort();
  }
  return 0;
}
