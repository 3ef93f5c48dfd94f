/*
 * Turns a native path into UTF-8 text; replaced bytes are lost, so the text may not lead back to
 * the folder.
 */
#include "quarvel_seismic/contracts/velocity_scan.hpp"

#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_seismic::contracts::operations {

std::string store_path_text(const std::filesystem::path& path) {
  return quarvel_platform::text::lossy_utf8(path.native());
}

}  // namespace quarvel_seismic::contracts::operations
