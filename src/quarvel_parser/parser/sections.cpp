#include "quarvel_parser/parser/sections.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_parser/parser/number.hpp"
#include "quarvel_platform/parallel/parallel.hpp"
#include "quarvel_platform/text/line_feeds.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_parser::parser {

using quarvel_core::LasError;
using quarvel_core::asset::IssueSeverity;
namespace parallel = quarvel_platform::parallel;
namespace text = quarvel_platform::text;

namespace {

bool only_white_space(std::string_view s) {
  for (char c : s)
    if (!(c == ' ' || (c >= '\t' && c <= '\r'))) return text::trim_start(s).empty();
  return true;
}

// A body of many megabytes is searched and counted in pieces on the pool.
constexpr std::size_t kPieceBytes = std::size_t{4} << 20;

// Where a body ends and the line feeds before that point; and whether a tab
// or a comma lies among the bytes looked at (the body's, and at most the
// blanks that lead the next section's line).
struct Extent {
  std::size_t end;  // npos: not in the bytes looked at
  std::uint64_t feeds;
  text::WatchedBytes delimiters{{'\t', ','}};
};

// For a body starting at `pos`, in [from, to): the start of the first line
// whose first non-blank character is a "~" lying there, and the line feeds
// before it (all those of the stretch when there is none), in one pass.
Extent scan_stretch(std::string_view all, std::size_t pos, std::size_t from, std::size_t to) {
  Extent out{std::string_view::npos, 0};
  std::uint64_t& feeds = out.feeds;
  std::size_t at = from;
  while (at < to) {
    std::size_t t = 0;
    feeds += text::count_line_feeds_until(all.substr(at, to - at), '~', t, out.delimiters);
    if (t == std::string_view::npos) break;
    const std::size_t tilde = at + t;
    std::size_t nl = tilde == 0 ? std::string_view::npos : all.rfind('\n', tilde - 1);
    std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
    // No line feed lies between the line's start and its "~": the count
    // stands for the line's start too.
    if (line_start >= pos && only_white_space(all.substr(line_start, tilde - line_start))) {
      out.end = line_start;
      return out;
    }
    // No later "~" of this line opens a section either: go on from the
    // next line, its line feed counted (and the rest of the line looked at).
    const std::size_t nl_after = all.find('\n', tilde);
    if (nl_after == std::string_view::npos || nl_after >= to) {
      out.delimiters.seen[0] = out.delimiters.seen[1] = true;
      break;
    }
    const std::string_view rest = all.substr(tilde, nl_after - tilde);
    out.delimiters.seen[0] = out.delimiters.seen[0] || rest.find('\t') != std::string_view::npos;
    out.delimiters.seen[1] = out.delimiters.seen[1] || rest.find(',') != std::string_view::npos;
    ++feeds;
    at = nl_after + 1;
  }
  return out;
}

// Where the body starting at `pos` ends (the start of the next line whose
// first non-blank character is "~", or the end of the text), and its line
// feeds.
Extent body_extent(std::string_view all, std::size_t pos) {
  const std::size_t length = all.size() - pos;
  if (length < 4 * kPieceBytes) {
    Extent e = scan_stretch(all, pos, pos, all.size());
    if (e.end == std::string_view::npos) e.end = all.size();
    return e;
  }
  // Each piece finds its first such line: the first of them all is the one.
  const std::size_t pieces = (length + kPieceBytes - 1) / kPieceBytes;
  std::vector<Extent> found(pieces, Extent{std::string_view::npos, 0});
  parallel::parallel_for(std::size_t{0}, pieces, [&](std::size_t k) {
    const std::size_t from = pos + k * kPieceBytes;
    found[k] = scan_stretch(all, pos, from, std::min(all.size(), from + kPieceBytes));
  });
  Extent out{all.size(), 0};
  for (const Extent& e : found) {
    out.feeds += e.feeds;
    for (int k = 0; k < 2; ++k) out.delimiters.seen[k] = out.delimiters.seen[k] || e.delimiters.seen[k];
    if (e.end != std::string_view::npos) {
      out.end = e.end;
      break;
    }
  }
  return out;
}

}  // namespace

std::vector<SectionCapture> capture_sections(std::string_view all, std::vector<IngestIssue>& issues, bool defer_data) {
  std::vector<SectionCapture> out;
  bool collecting = false;
  std::uint64_t number = 0;
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t end = all.find('\n', pos);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    // ASCII white space first; the Unicode rule only past a non-ASCII byte.
    std::size_t lead = 0;
    while (lead < line.size() && (line[lead] == ' ' || (line[lead] >= '\t' && line[lead] <= '\r'))) ++lead;
    std::string_view t = line.substr(lead);
    if (!t.empty() && static_cast<unsigned char>(t.front()) >= 0x80) t = text::trim_start(t);
    if (!t.empty() && t.front() == '~') {
      SectionCapture c;
      c.header_line = line;
      c.line_number = number;
      c.kind = classify_section(t);
      if (c.kind == SectionKind::Data && defer_data) {
        // The data section holds nearly every line of a file: keep it as
        // one span for the data parser, which walks its lines itself.
        std::size_t from = std::min(pos, all.size());
        const Extent body = body_extent(all, from);
        std::size_t end_of_body = body.end;
        std::string_view span = all.substr(from, end_of_body - from);
        std::uint64_t lines = body.feeds;
        if (!span.empty() && span.back() != '\n') ++lines;
        if (!span.empty() && span.back() == '\n') span.remove_suffix(1);
        c.body_deferred = true;
        c.body_text = span;
        c.body_first_line = number + 1;
        c.body_line_count = lines;
        c.body_may_hold_tab = body.delimiters.seen[0];
        c.body_may_hold_comma = body.delimiters.seen[1];
        number += lines;
        pos = end_of_body;
        out.push_back(std::move(c));
        collecting = true;
        continue;
      }
      out.push_back(std::move(c));
      collecting = true;
    } else if (collecting) {
      out.back().body.push_back({number, line});
    } else if (!t.empty()) {
      issues.push_back(
          {IssueSeverity::Warning, "CONTENT_OUTSIDE_SECTION", "ignoring content before first LAS section", number});
    }
  }
  if (out.empty()) throw LasError::parse("no LAS sections were found in the input");
  return out;
}

namespace {

// \s of the engine with Unicode properties: its horizontal and vertical
// space, which is Unicode white space plus U+180E.
bool engine_space(char32_t cp) { return cp == 0x180E || text::is_unicode_whitespace(cp); }

}  // namespace

std::optional<DoubleDotMatch> match_curve_double_dot_spaced(std::string_view l) {
  // The name takes at least one character; the first blank run after it
  // that is directly followed by ".." ends it (a shorter run would leave a
  // blank before the points).
  if (l.empty()) return std::nullopt;
  std::size_t i = 0;
  text::next_code_point(l, i);
  while (i < l.size()) {
    std::size_t run = i, j = i;
    while (j < l.size()) {
      std::size_t k = j;
      if (!engine_space(text::next_code_point(l, k))) break;
      j = k;
    }
    if (j == run) {
      text::next_code_point(l, i);
      continue;
    }
    if (l.compare(j, 2, "..") == 0) {
      DoubleDotMatch m;
      m.name = l.substr(0, run);
      std::size_t u = j + 2, e = u;
      while (e < l.size()) {
        std::size_t k = e;
        if (engine_space(text::next_code_point(l, k))) break;
        e = k;
      }
      m.unit = l.substr(u, e - u);
      std::size_t v = e;
      while (v < l.size()) {
        std::size_t k = v;
        if (!engine_space(text::next_code_point(l, k))) break;
        v = k;
      }
      m.value = l.substr(v);
      return m;
    }
    i = j;
  }
  return std::nullopt;
}

SectionKind classify_section(std::string_view header_line) {
  std::string h = text::ascii_upper(text::trim(header_line));
  auto has = [&](std::string_view s) { return h.find(s) != std::string::npos; };
  auto starts = [&](std::string_view s) { return h.compare(0, s.size(), s) == 0; };
  if (has("_DEFINITION") || has("_DATA") || has("_PARAMETER")) {
    if (!has("~LOG_")) return SectionKind::Las3Group;
    if (has("_DEFINITION")) return SectionKind::Curve;
    if (has("_PARAMETER")) return SectionKind::Parameter;
    return SectionKind::Data;
  }
  // Every "begins with" rule comes before the word rules, so a header such as
  // "~Other information about the well" keeps the kind its letter names.
  if (starts("~A")) return SectionKind::Data;
  if (starts("~V")) return SectionKind::Version;
  if (starts("~W")) return SectionKind::Well;
  if (starts("~C")) return SectionKind::Curve;
  if (starts("~P")) return SectionKind::Parameter;
  if (starts("~O")) return SectionKind::Other;
  if (has("VERSION")) return SectionKind::Version;
  if (has("WELL")) return SectionKind::Well;
  if (has("CURVE")) return SectionKind::Curve;
  if (has("PARAMETER")) return SectionKind::Parameter;
  if (has("OTHER")) return SectionKind::Other;
  return SectionKind::Unknown;
}

std::string extra_section_key(std::string_view header_line) {
  std::string_view t = text::trim(header_line);
  while (!t.empty() && t.front() == '~') t.remove_prefix(1);
  return std::string(text::trim(t));
}

std::string join_body(const SectionCapture& capture) {
  std::string out;
  for (std::size_t i = 0; i < capture.body.size(); ++i) {
    if (i) out.push_back('\n');
    out.append(capture.body[i].text);
  }
  return out;
}

namespace {

// Patterns of the unit forms; each thread keeps its own compiled copies.
const Regex& curve_double_dot_pointed() {
  thread_local Regex re = Regex::compile("^(?P<name>.+\\.)\\.(?P<unit>\\S*)(?:\\s+(?P<value>.*))?$");
  return re;
}
const Regex& unit_value() {
  thread_local Regex re = Regex::compile("^(?P<unit>(?:[0-9]+\\s+)?\\S+)(?P<value>.*)$");
  return re;
}

std::string group_text(const std::vector<std::optional<std::string_view>>& g, std::size_t i) {
  if (i >= g.size() || !g[i]) return {};
  return std::string(*g[i]);
}

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

bool starts_with_whitespace(std::string_view s) {
  if (s.empty()) return false;
  std::size_t i = 0;
  return text::is_unicode_whitespace(text::next_code_point(s, i));
}

std::string strip_brackets(std::string_view unit) {
  std::string_view u = text::trim(unit);
  if (u.size() > 1 && ((u.front() == '[' && u.back() == ']') || (u.front() == '(' && u.back() == ')')))
    u = u.substr(1, u.size() - 2);
  return std::string(u);
}

// Left part and description: the first colon that ends the line or is
// followed by white space; else the last colon; else no description.
void split_description(std::string_view line, std::string_view& left, std::string_view& description) {
  std::size_t last = std::string_view::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != ':') continue;
    last = i;
    if (i + 1 == line.size() || starts_with_whitespace(line.substr(i + 1))) {
      left = line.substr(0, i);
      description = line.substr(i + 1);
      return;
    }
  }
  if (last != std::string_view::npos) {
    left = line.substr(0, last);
    description = line.substr(last + 1);
    return;
  }
  left = line;
  description = {};
}

void split_name_unit_value(std::string_view left, std::string_view section, ParsedHeaderLine& out) {
  std::string_view l = text::trim(left);
  if (section == "Curves" && l.find("..") != std::string_view::npos) {
    if (auto m = match_curve_double_dot_spaced(l)) {
      out.mnemonic = trimmed(m->name);
      out.unit = "." + std::string(m->unit);
      out.value = trimmed(m->value);
      return;
    }
    if (auto g = curve_double_dot_pointed().captures(l)) {
      out.mnemonic = trimmed(group_text(*g, 1));
      out.unit = trimmed(group_text(*g, 2));
      out.value = trimmed(group_text(*g, 3));
      return;
    }
  }
  std::size_t dot = l.find('.');
  if (dot != std::string_view::npos) {
    out.mnemonic = trimmed(l.substr(0, dot));
    std::string_view r = l.substr(dot + 1);
    if (r.empty() || starts_with_whitespace(r)) {
      out.unit.clear();
      out.value = trimmed(r);
      return;
    }
    if (auto g = unit_value().captures(r)) {
      std::string unit = trimmed(group_text(*g, 1));
      while (!unit.empty() && unit.back() == '.') unit.pop_back();
      out.unit = std::move(unit);
      out.value = trimmed(group_text(*g, 2));
    } else {
      out.unit.clear();
      out.value = trimmed(r);
    }
    return;
  }
  // No point: the mnemonic runs to the first white space.
  std::size_t i = 0;
  while (i < l.size()) {
    std::size_t at = i;
    char32_t cp = text::next_code_point(l, i);
    if (text::is_unicode_whitespace(cp)) {
      out.mnemonic = std::string(l.substr(0, at));
      out.value = trimmed(l.substr(at));
      return;
    }
  }
  out.mnemonic = std::string(l);
  out.value.clear();
}

}  // namespace

ParsedHeaderLine parse_header_line(std::string_view raw, std::string_view section) {
  std::string_view line = text::trim(raw);
  if (line.empty()) throw LasError::parse("empty header line");
  ParsedHeaderLine out;
  std::size_t colon = line.find(':');
  if (colon != std::string_view::npos && line.substr(0, colon).find('.') == std::string_view::npos) {
    out.mnemonic = trimmed(line.substr(0, colon));
    out.value = trimmed(line.substr(colon + 1));
    return out;
  }
  std::string_view left, description;
  split_description(line, left, description);
  split_name_unit_value(left, section, out);
  out.unit = strip_brackets(out.unit);
  out.value = trimmed(out.value);
  out.description = trimmed(description);
  return out;
}

LasValue parse_header_value(std::string_view mnemonic, std::string_view value) {
  if (text::trim(value).empty()) return LasValue();
  std::string m = text::ascii_upper(text::trim(mnemonic));
  if (m == "API" || m == "UWI") return LasValue(value);
  bool all_digits = true, has_letter = false;
  for (char c : value) {
    all_digits = all_digits && c >= '0' && c <= '9';
    has_letter = has_letter || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  // Identifiers keep their leading zeros and letters.
  if ((value.front() == '0' && all_digits) || has_letter) return LasValue(value);
  if (auto d = read_f64(value)) return LasValue(*d);
  return LasValue(value);
}

bool should_swap_well_fields(std::optional<double> las_version, std::string_view section, std::string_view mnemonic) {
  if (!text::eq_ignore_ascii_case(section, "Well")) return false;
  if (!las_version || !(*las_version < 2.0)) return false;
  std::string m = text::ascii_upper(text::trim(mnemonic));
  return m != "STRT" && m != "STOP" && m != "STEP" && m != "NULL";
}

SectionItems<HeaderItem> parse_header_section(const SectionCapture& capture, std::string_view section,
                                              std::optional<double> las_version, const ReadOptions& options,
                                              std::vector<IngestIssue>& issues) {
  std::vector<HeaderItem> items;
  for (const auto& body : capture.body) {
    std::string_view t = text::trim(body.text);
    if (t.empty() || t.front() == '#') continue;
    ParsedHeaderLine parsed;
    try {
      parsed = parse_header_line(t, section);
    } catch (const LasError& e) {
      std::string message = fmt::format("{} section line {} failed: {}", section, body.number, e.display());
      if (!options.ignore_header_errors) throw LasError::parse(message);
      issues.push_back({IssueSeverity::Warning, "HEADER_PARSE_ERROR", e.display(), body.number});
      continue;
    }
    std::string mnemonic = apply_mnemonic_case(parsed.mnemonic, options.mnemonic_case);
    if (should_swap_well_fields(las_version, section, mnemonic)) std::swap(parsed.value, parsed.description);
    HeaderItem item;
    item.original_mnemonic = mnemonic;
    item.unit = std::move(parsed.unit);
    item.value = parse_header_value(mnemonic, parsed.value);
    item.description = std::move(parsed.description);
    item.line_number = body.number;
    item.raw_line = std::string(body.text);
    items.push_back(std::move(item));
  }
  return SectionItems<HeaderItem>::from_items(std::move(items), options.mnemonic_case);
}

}  // namespace quarvel_parser::parser
