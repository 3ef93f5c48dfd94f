#include "quarvel_project/project/base/project_manifest.hpp"

#include "quarvel_core/error.hpp"
#include "quarvel_core/files.hpp"
#include "quarvel_core/json_text.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_project::project::inline base {

using quarvel_core::LasError;
namespace fs = std::filesystem;
namespace files = quarvel_core::files;
namespace json = quarvel_platform::json;

QuarvelProjectManifest read_project_manifest(const fs::path& root) {
  std::string text = files::read_bytes(root / kProjectManifestFileName);
  if (!quarvel_platform::text::is_valid_utf8(text)) throw LasError::io("stream did not contain valid UTF-8");
  try {
    return json::from_str<QuarvelProjectManifest>(text);
  } catch (const json::Error& e) {
    throw LasError::json(e);
  }
}

void write_project_manifest(const fs::path& root, const QuarvelProjectManifest& manifest) {
  files::write_file_atomic(root / kProjectManifestFileName, quarvel_core::pretty_json(manifest));
}

}  // namespace quarvel_project::project::inline base
