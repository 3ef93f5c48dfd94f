#pragma once
// File system paths inside documents: written as their text, which must be
// valid UTF-8 (a path of other bytes cannot be written and fails the whole
// document); any string reads as a path.

#include <filesystem>
#include <string>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_platform::json {

template <>
struct Codec<std::filesystem::path> {
  static void write(Writer& w, const std::filesystem::path& p) {
    if (!text::is_valid_utf8(p.native())) throw Error("path contains invalid UTF-8 characters");
    w.string(p.native());
  }
  static std::filesystem::path read(const Value& v) {
    if (!v.is_string()) throw_invalid_type(v, "path string");
    return std::filesystem::path(v.as_string());
  }
  static std::string expected() { return "path string"; }
};

}  // namespace quarvel_platform::json
