#include "quarvel_parser/examples/examples.hpp"

#ifndef QUARVEL_SOURCE_ROOT
#include "quarvel_source_root.hpp"
#endif

namespace quarvel_parser::examples {

namespace {
// Fixed at build time: this library's own folder in the source tree.
constexpr const char* kLibraryRoot = QUARVEL_SOURCE_ROOT "/src/quarvel_parser";
}  // namespace

std::filesystem::path path(std::string_view name) {
  std::filesystem::path p(kLibraryRoot);
  p /= "..";
  p /= "..";
  p /= "examples";
  // Appending an empty component leaves the trailing separator.
  p /= std::filesystem::path(name);
  return p;
}

}  // namespace quarvel_parser::examples
