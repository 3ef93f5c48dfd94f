#pragma once
// The reading rules of OpendTect's text files: key and value split at the
// first colon, backtick-separated parts, the "\n!\n" section markers found in
// the raw bytes, and indexed "N.Field" keys grouping lines into records.
// Also the name key that matches vendor names written with spaces or
// underscores, and the default name of a survey folder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel_project::project_vendor_import::opendtect {

struct KeyValueLine {
  std::string_view key;
  std::string_view value;
};

// The key and value of one line (both trimmed), or none without a colon.
std::optional<KeyValueLine> split_key_value(std::string_view line);
// Every backtick-separated part, trimmed; the empty text gives one empty part.
std::vector<std::string> split_backtick_parts(std::string_view text);
// Three signed 32-bit decimal integers from the first three parts.
std::optional<std::array<std::int32_t, 3>> parse_i32_triplet(std::string_view text);
// Every start position of `needle` in `bytes`, overlaps included.
std::vector<std::size_t> find_subsequence_positions(std::string_view bytes, std::string_view needle);
// After the second section marker, else after the only one, else none.
std::optional<std::size_t> find_data_section_offset(std::string_view bytes);
// The data offset of a binary log: the second marker is sought only among the
// "key: value" lines that follow the first, so sample bytes that happen to
// spell a marker cannot move the offset.
std::optional<std::size_t> find_binary_data_section_offset(std::string_view bytes);
// Every keyed line; a later line of the same key replaces the value.
std::map<std::string, std::string> parse_opendtect_key_value_header(std::string_view text);
// Lines with "N.Field" keys grouped by N (ascending); a repeated field keeps
// its last value. Keys whose text before the first "." is not an unsigned
// decimal integer are ignored.
std::map<std::uint64_t, std::map<std::string, std::string>> parse_indexed_records(std::string_view text);
// The ASCII letters and digits of a name, lower-cased; all else dropped.
std::string normalized_vendor_name_key(std::string_view name);
// The last component of the path when it is a non-empty UTF-8 name, else
// "vendor_project".
std::string infer_vendor_project_name(const std::filesystem::path& path);

}  // namespace quarvel_project::project_vendor_import::opendtect
