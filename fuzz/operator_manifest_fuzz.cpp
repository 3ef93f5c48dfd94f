// libFuzzer target: arbitrary bytes read as an operator package manifest and
// as a project manifest with its typed operator lock. A read gives a record
// or an error of the expected kind, never a crash; a record that reads writes
// text that reads back to the same record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quarvel_compute/operators/package_manifest.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/base/project_manifest.hpp"

namespace json = quarvel_platform::json;
using quarvel_core::LasError;
using quarvel_core::LasErrorKind;

namespace {

void operator_package(std::string_view text) {
  quarvel_compute::operators::OperatorPackageManifest m;
  try {
    m = quarvel_compute::operators::parse_operator_package_manifest(text);
  } catch (const LasError& e) {
    if (e.kind() != LasErrorKind::Serialization && e.kind() != LasErrorKind::Validation) std::abort();
    return;
  }
  // Strings may hold bytes a writer refuses only if the reader let them in.
  const std::string written = json::to_pretty(m);
  if (quarvel_compute::operators::parse_operator_package_manifest(written) != m) std::abort();
}

void project_manifest(std::string_view text) {
  quarvel_project::project::QuarvelProjectManifest m;
  try {
    m = json::from_str<quarvel_project::project::QuarvelProjectManifest>(text);
  } catch (const json::Error&) {
    return;
  }
  const std::string written = json::to_pretty(m);
  if (json::from_str<quarvel_project::project::QuarvelProjectManifest>(written) != m) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  operator_package(text);
  project_manifest(text);
  return 0;
}
