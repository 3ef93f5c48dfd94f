#pragma once
// Where the examples folder of the source tree is.

#include <filesystem>
#include <string_view>

namespace quarvel_parser::examples {

// The reader library's source folder, "..", "..", "examples" and `name`, not
// normalised; with an empty name the folder itself with a final separator.
// Checks nothing on disk.
std::filesystem::path path(std::string_view name);

}  // namespace quarvel_parser::examples
