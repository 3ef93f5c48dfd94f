// libFuzzer target: arbitrary bytes read as a horizon store manifest. A read
// gives a manifest or a JSON error; a manifest that reads writes text that
// reads back to the same manifest (unless a style float narrowed to
// infinity), and every file name it holds either joins
// the folder or is refused before it could.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/horizons/grid_store.hpp"

namespace json = quarvel_platform::json;
namespace horizons = quarvel_seismic_runtime::horizons;

namespace {

void check_name(const std::string& rel) {
  if (quarvel_platform::paths::relative_path_problem(rel)) return;
  if (rel.empty() || rel[0] == '/' || rel.find('\0') != std::string::npos) std::abort();
  for (const auto& c : quarvel_platform::paths::components(rel))
    if (c.kind == quarvel_platform::paths::ComponentKind::ParentDir ||
        c.kind == quarvel_platform::paths::ComponentKind::RootDir)
      std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  horizons::HorizonStoreManifest first;
  try {
    first = json::from_str<horizons::HorizonStoreManifest>(text);
  } catch (const json::Error&) {
    return 0;
  }
  // A style float beyond the f32 range narrows to infinity, which is
  // written as null and reads back as absent.
  for (const auto& e : first.horizons)
    if ((e.style.line_width && !std::isfinite(*e.style.line_width)) ||
        (e.style.opacity && !std::isfinite(*e.style.opacity)))
      return 0;
  const std::string written = horizons::horizon_manifest_text(first);
  horizons::HorizonStoreManifest second;
  try {
    second = json::from_str<horizons::HorizonStoreManifest>(written);
  } catch (const json::Error&) {
    std::abort();
  }
  if (!(second == first)) std::abort();
  for (const auto& e : first.horizons) {
    check_name(e.values_file);
    check_name(e.validity_file);
  }
  return 0;
}
