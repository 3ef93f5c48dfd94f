// libFuzzer target: arbitrary bytes read as VolumeMetadata, ProcessingLineage
// or ArtifactKey (the first byte picks which). A read gives a record or a
// JSON error; a record that reads writes bytes that read back to the same
// bytes, except where an f32 or f64 member narrowed to infinity (written as
// null, which its reader refuses).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic_runtime/execution/artifact.hpp"
#include "quarvel_seismic_runtime/metadata/volume_metadata.hpp"

namespace json = quarvel_platform::json;

namespace {

bool is_narrowed_float(const json::Error& e) {
  const std::string& m = e.message();
  return m == "invalid type: null, expected f32" || m == "invalid type: null, expected f64";
}

template <typename T>
void round_trip(std::string_view text) {
  T first;
  try {
    first = json::from_str<T>(text);
  } catch (const json::Error&) {
    return;
  }
  std::string written;
  try {
    written = json::to_compact(first);
  } catch (const json::Error& e) {
    // Paths of other bytes than UTF-8 cannot be written.
    if (e.message() == "path contains invalid UTF-8 characters") return;
    std::abort();
  }
  T second;
  try {
    second = json::from_str<T>(written);
  } catch (const json::Error& e) {
    if (is_narrowed_float(e)) return;
    std::abort();
  }
  if (json::to_compact(second) != written) std::abort();
  if (json::to_pretty(second) != json::to_pretty(first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: round_trip<quarvel_seismic_runtime::metadata::VolumeMetadata>(text); break;
    case 1: round_trip<quarvel_seismic_runtime::metadata::ProcessingLineage>(text); break;
    default: round_trip<quarvel_seismic_runtime::execution::ArtifactKey>(text); break;
  }
  return 0;
}
