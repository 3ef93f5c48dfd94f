/*
 * Loads and stores the project's JSON manifest under a project root: the shared file layer moves
 * the text, and the json_record functions of the header map it to fields. Both directions use the
 * same file name constant, so what is written is what the next read finds.
 */
#include "quarvel_project/project/base/project_manifest.hpp"

#include "quarvel_compute/functions/execution_manifest.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_core/files.hpp"
#include "quarvel_core/json_text.hpp"

namespace quarvel_project::project::inline base {

using quarvel_core::LasError;
namespace fs = std::filesystem;
namespace files = quarvel_core::files;
namespace json = quarvel_platform::json;

QuarvelProjectManifest read_project_manifest(const fs::path& root) {
  const std::string text = files::read_utf8_text(root / kProjectManifestFileName);
  // Only the parse sits inside the try, so a failed file read leaves with the error the file layer
  // gave it.
  try {
    return json::from_str<QuarvelProjectManifest>(text);
  } catch (const json::Error& e) {
    throw LasError::json(e);
  }
}

OperatorPackageLockEntry builtin_operator_lock_entry() {
  // The values are positional and must follow the field order of OperatorPackageLockEntry: the
  // first three are all strings, so swapping them would still compile.
  return OperatorPackageLockEntry{std::string(quarvel_compute::functions::kBuiltinOperatorPackage),
                                  std::string(quarvel_compute::functions::kBuiltinOperatorPackageVersion),
                                  std::string(quarvel_compute::functions::kBuiltinOperatorPackageProvider),
                                  quarvel_compute::operators::OperatorRuntimeKind::Host,
                                  OperatorPackageSourceKind::BuiltIn,
                                  std::nullopt};
}

void write_project_manifest(const fs::path& root, const QuarvelProjectManifest& manifest) {
  // The whole document is serialized before the file step starts, so the file layer receives
  // finished text.
  files::write_file_atomic(root / kProjectManifestFileName, quarvel_core::pretty_json(manifest));
}

}  // namespace quarvel_project::project::inline base
