#pragma once
// Cutting LAS text into sections, classifying section headers, and parsing
// header lines (mnemonic, unit, value, description).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_core/asset/las_file.hpp"
#include "quarvel_parser/parser/options.hpp"

namespace quarvel_parser::parser {

using quarvel_core::asset::HeaderItem;
using quarvel_core::asset::IngestIssue;
using quarvel_core::asset::SectionItems;

enum class SectionKind { Version, Well, Curve, Parameter, Other, Data, Las3Group, Unknown };

struct BodyLine {
  std::uint64_t number = 0;
  std::string_view text;  // untrimmed
};

// One section as cut from the text; views into that text.
struct SectionCapture {
  std::string_view header_line;  // untrimmed, with its "~"
  std::vector<BodyLine> body;    // blank and comment lines included
  std::uint64_t line_number = 0;
  SectionKind kind = SectionKind::Unknown;
  // A data section captured with `defer_data` keeps its body as one span of
  // text (lines from `body_first_line` on) and leaves `body` empty.
  bool body_deferred = false;
  std::string_view body_text;
  std::uint64_t body_first_line = 0;
  std::uint64_t body_line_count = 0;
  // False when the deferred body is known to hold no tab, or no comma (the
  // delimiter's search then has nothing to look for).
  bool body_may_hold_tab = true, body_may_hold_comma = true;
};

struct ParsedHeaderLine {
  std::string mnemonic;
  std::string unit;
  std::string value;
  std::string description;
  friend bool operator==(const ParsedHeaderLine&, const ParsedHeaderLine&) = default;
};

// Throws LasError (parse) "no LAS sections were found in the input".
std::vector<SectionCapture> capture_sections(std::string_view text, std::vector<IngestIssue>& issues,
                                             bool defer_data = false);
SectionKind classify_section(std::string_view header_line);
std::string extra_section_key(std::string_view header_line);
std::string join_body(const SectionCapture& capture);

// `section` is "Version", "Well" or "Parameter".
SectionItems<HeaderItem> parse_header_section(const SectionCapture& capture, std::string_view section,
                                              std::optional<double> las_version, const ReadOptions& options,
                                              std::vector<IngestIssue>& issues);
// Throws LasError (parse) "empty header line". Section "Curves" enables the
// double-dot unit forms.
ParsedHeaderLine parse_header_line(std::string_view line, std::string_view section);
LasValue parse_header_value(std::string_view mnemonic, std::string_view value);

// "^(?P<name>.+?)\s+\.\.(?P<unit>\S*)(?:\s+(?P<value>.*))?$" as a linear scan
// (the engine backtracks quadratically on long blank runs); \s as the engine
// sees it with Unicode properties.
struct DoubleDotMatch {
  std::string_view name, unit, value;
};
std::optional<DoubleDotMatch> match_curve_double_dot_spaced(std::string_view line);
inline constexpr std::string_view kCurveDoubleDotSpacedPattern =
    "^(?P<name>.+?)\\s+\\.\\.(?P<unit>\\S*)(?:\\s+(?P<value>.*))?$";
bool should_swap_well_fields(std::optional<double> las_version, std::string_view section, std::string_view mnemonic);

}  // namespace quarvel_parser::parser
