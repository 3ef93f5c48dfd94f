/*
 * Holds the text rules for OpendTect files: splitting `key: value` lines and backtick lists,
 * finding where a header ends and data begins, and reducing names to comparable keys.
 * split_key_value is the base on which both the header map and the numbered records are built,
 * line by line. Its result is a pair of views into the caller's text, which must stay alive while
 * they are used; the maps and part lists own their strings.
 */
#include "quarvel_project/project_vendor_import/opendtect/text_rules.hpp"

#include <charconv>

#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_platform/text/lines.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_project::project_vendor_import::opendtect {

namespace text = quarvel_platform::text;

namespace {

// Includes the line feeds on both sides, so a `!` on the very first line, or one followed by a
// carriage return, is no marker.
constexpr std::string_view kMarker = "\n!\n";

// Text that is not valid UTF-8 comes back unchanged, outer blanks included.
std::string_view trimmed(std::string_view s) { return text::is_valid_utf8(s) ? text::trim(s) : s; }

// Decides whether a line can still belong to a header: it needs a colon, valid UTF-8 and no
// control characters but tabs, which stops the walk at most binary samples.
bool is_key_value_text(std::string_view line) {
  if (line.find(':') == std::string_view::npos || !text::is_valid_utf8(line)) return false;
  for (unsigned char c : line)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

}  // namespace

std::optional<KeyValueLine> split_key_value(std::string_view line) {
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return KeyValueLine{trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1))};
}

std::vector<std::string> split_backtick_parts(std::string_view value) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Adds the part before each backtick and then the rest, so n backticks give n + 1 parts.
  while (true) {
    auto tick = value.find('`', start);
    parts.emplace_back(
        trimmed(value.substr(start, tick == std::string_view::npos ? std::string_view::npos : tick - start)));
    if (tick == std::string_view::npos) break;
    start = tick + 1;
  }
  return parts;
}

std::optional<std::array<std::int32_t, 3>> parse_i32_triplet(std::string_view value) {
  auto parts = split_backtick_parts(value);
  if (parts.size() < 3) return std::nullopt;
  std::array<std::int32_t, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    std::string_view p = parts[i];
    // from_chars takes a leading '-' only; a '+' must be followed by a digit.
    if (!p.empty() && p.front() == '+') {
      p.remove_prefix(1);
      if (p.empty() || p.front() < '0' || p.front() > '9') return std::nullopt;
    }
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), out[i]);
    // The number must use up the whole part: `1.5` stops at the dot and fails. Empty parts and
    // values outside 32 bits are reported through `ec`.
    if (ec != std::errc() || end != p.data() + p.size()) return std::nullopt;
  }
  return out;
}

std::vector<std::size_t> find_subsequence_positions(std::string_view bytes, std::string_view needle) {
  std::vector<std::size_t> out;
  if (needle.empty() || bytes.size() < needle.size()) return out;
  for (auto pos = bytes.find(needle); pos != std::string_view::npos; pos = bytes.find(needle, pos + 1))
    out.push_back(pos);
  return out;
}

std::optional<std::size_t> find_data_section_offset(std::string_view bytes) {
  auto first = bytes.find(kMarker);
  if (first == std::string_view::npos) return std::nullopt;
  // Starting one byte on lets the line feed that closes one marker open the next.
  auto second = bytes.find(kMarker, first + 1);
  return (second == std::string_view::npos ? first : second) + kMarker.size();
}

std::optional<std::size_t> find_binary_data_section_offset(std::string_view bytes) {
  auto first = bytes.find(kMarker);
  if (first == std::string_view::npos) return std::nullopt;
  // The marker's closing line feed starts the next line.
  std::size_t line_start = first + kMarker.size();
  // Walks the header line by line up to a closing `!`. Each pass moves beyond a line feed, so the
  // loop ends; without a closing `!`, data starts right after the first marker.
  while (true) {
    auto nl = bytes.find('\n', line_start);
    if (nl == std::string_view::npos) break;
    std::string_view line = bytes.substr(line_start, nl - line_start);
    if (line == "!") return nl + 1;
    if (!is_key_value_text(line)) break;
    line_start = nl + 1;
  }
  return first + kMarker.size();
}

std::map<std::string, std::string> parse_opendtect_key_value_header(std::string_view body) {
  std::map<std::string, std::string> out;
  text::for_each_line(body, [&](std::string_view line) {
    // A repeated key keeps its last value, and lines without a colon are ignored.
    if (auto kv = split_key_value(line)) out.insert_or_assign(std::string(kv->key), std::string(kv->value));
  });
  return out;
}

std::map<std::uint64_t, std::map<std::string, std::string>> parse_indexed_records(std::string_view body) {
  std::map<std::uint64_t, std::map<std::string, std::string>> records;
  text::for_each_line(body, [&](std::string_view line) {
    auto kv = split_key_value(line);
    if (!kv) return;
    auto dot = kv->key.find('.');
    if (dot == std::string_view::npos || dot == 0) return;
    std::string_view number = kv->key.substr(0, dot);
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    // The prefix must be digits throughout and fit 64 bits, so `x`, `-1` and overflowing numbers
    // are skipped. The record is created only after this test, so a bad line leaves no empty one
    // behind.
    if (ec != std::errc() || end != number.data() + number.size()) return;
    records[n].insert_or_assign(std::string(trimmed(kv->key.substr(dot + 1))), std::string(kv->value));
  });
  return records;
}

std::string normalized_vendor_name_key(std::string_view name) {
  std::string out;
  // Keeps ASCII letters and digits, independent of locale, so different names can share a key.
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
  }
  return out;
}

std::string infer_vendor_project_name(const std::filesystem::path& path) {
  auto name = quarvel_platform::paths::file_name(path.native());
  if (!name || name->empty() || !text::is_valid_utf8(*name)) return "vendor_project";
  return std::string(*name);
}

}  // namespace quarvel_project::project_vendor_import::opendtect
