#include "quarvel_parser/parser/data.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "quarvel_core/asset/aliases.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_parser/parser/number.hpp"
#include "quarvel_parser/parser/substitute.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_parser::parser {

using quarvel_core::LasError;
using quarvel_core::asset::IssueSeverity;
namespace text = quarvel_platform::text;

SectionItems<CurveItem> parse_curve_section(const SectionCapture& capture, const ReadOptions& options,
                                            std::vector<IngestIssue>& issues) {
  std::vector<CurveItem> items;
  for (const auto& body : capture.body) {
    std::string_view t = text::trim(body.text);
    if (t.empty() || t.front() == '#') continue;
    ParsedHeaderLine parsed;
    try {
      parsed = parse_header_line(t, "Curves");
    } catch (const LasError& e) {
      if (!options.ignore_header_errors)
        throw LasError::parse(fmt::format("curve section line {} failed: {}", body.number, e.display()));
      issues.push_back({IssueSeverity::Warning, "CURVE_PARSE_ERROR", e.display(), body.number});
      continue;
    }
    CurveItem item;
    item.original_mnemonic = apply_mnemonic_case(parsed.mnemonic, options.mnemonic_case);
    item.unit = std::move(parsed.unit);
    item.value = LasValue(std::move(parsed.value));
    item.description = std::move(parsed.description);
    items.push_back(std::move(item));
  }
  return SectionItems<CurveItem>::from_items(std::move(items), options.mnemonic_case);
}

std::string infer_delimiter(const std::vector<BodyLine>& lines) {
  bool comma = false;
  for (const auto& l : lines) {
    if (l.text.find('\t') != std::string_view::npos) return "TAB";
    comma = comma || l.text.find(',') != std::string_view::npos;
  }
  return comma ? "COMMA" : "SPACE";
}

namespace {

enum class Split { Comma, Tab, Space };

Split split_kind(std::string_view delimiter) {
  std::string d = text::ascii_upper(text::trim(delimiter));
  if (d == "COMMA") return Split::Comma;
  if (d == "TAB") return Split::Tab;
  return Split::Space;
}

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// White space as the engine's \s sees it on ASCII input.
inline bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view strip_char(std::string_view s, char q) {
  while (!s.empty() && s.front() == q) s.remove_prefix(1);
  while (!s.empty() && s.back() == q) s.remove_suffix(1);
  return s;
}

std::string_view strip_quotes(std::string_view s) { return strip_char(strip_char(s, '"'), '\''); }

// Tokens of one line; each token is a view of the line or of `owned`.
class Tokens {
 public:
  void clear() {
    views_.clear();
    owned_.clear();
    spans_.clear();
  }
  void add_view(std::string_view v) { spans_.push_back({false, static_cast<std::size_t>(v.data() - base_), v.size()}); }
  void add_owned(std::string_view v) {
    spans_.push_back({true, owned_.size(), v.size()});
    owned_.append(v);
  }
  void set_base(std::string_view line) { base_ = line.data(); }
  const std::vector<std::string_view>& finish() {
    views_.clear();
    for (const auto& s : spans_)
      views_.push_back(s.owned ? std::string_view(owned_).substr(s.offset, s.size)
                               : std::string_view(base_ + s.offset, s.size));
    return views_;
  }

 private:
  struct Span {
    bool owned;
    std::size_t offset, size;
  };
  const char* base_ = nullptr;
  std::vector<Span> spans_;
  std::string owned_;
  std::vector<std::string_view> views_;
};

void split_comma_into(std::string_view line, Tokens& out) {
  std::size_t pos = 0;
  while (pos <= line.size()) {
    std::size_t end = line.find(',', pos);
    if (end == std::string_view::npos) end = line.size();
    std::string_view piece = text::trim(line.substr(pos, end - pos));
    if (!piece.empty()) out.add_view(piece);
    pos = end + 1;
  }
}

void split_quoted_into(std::string_view line, char delimiter, Tokens& out) {
  // Fast path: nothing quoted, so tokens are plain pieces of the line.
  if (line.find_first_of("\"'") == std::string_view::npos) {
    std::size_t pos = 0;
    while (pos <= line.size()) {
      std::size_t end = line.find(delimiter, pos);
      if (end == std::string_view::npos) end = line.size();
      std::string_view piece = text::trim(line.substr(pos, end - pos));
      if (!piece.empty()) out.add_view(piece);
      pos = end + 1;
    }
    return;
  }
  std::string token;
  char open = 0;
  auto emit = [&] {
    std::string_view t = text::trim(token);
    if (!t.empty()) out.add_owned(t);
    token.clear();
  };
  for (char c : line) {
    if (c == '"' || c == '\'') {
      if (open == c) {
        open = 0;
        continue;
      }
      if (open == 0) {
        open = c;
        continue;
      }
      token.push_back(c);
    } else if (c == delimiter && open == 0) {
      emit();
    } else {
      token.push_back(c);
    }
  }
  emit();
}

const Regex& whitespace_token_regex() {
  thread_local Regex re = Regex::compile(kWhitespaceTokenPattern);
  return re;
}

void split_whitespace_into(std::string_view line, Tokens& out) {
  if (!is_ascii(line)) {
    // Unicode white space: let the engine find the tokens.
    const Regex& re = whitespace_token_regex();
    std::size_t pos = 0;
    while (pos <= line.size()) {
      auto g = re.captures(line.substr(pos));
      if (!g || !(*g)[0]) break;
      std::string_view m = *(*g)[0];
      out.add_owned(strip_quotes(m));
      std::size_t end = static_cast<std::size_t>(m.data() - line.data()) + m.size();
      if (end == pos) break;  // the pattern never matches empty; be safe
      pos = end;
    }
    return;
  }
  std::size_t i = 0, n = line.size();
  while (i < n) {
    char c = line[i];
    if (is_ascii_space(c)) {
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      std::size_t close = line.find(c, i + 1);
      if (close == std::string_view::npos) {
        ++i;  // an unmatched quote starts no token
        continue;
      }
      out.add_view(strip_quotes(line.substr(i, close + 1 - i)));
      i = close + 1;
      continue;
    }
    std::size_t j = i;
    while (j < n && !is_ascii_space(line[j]) && line[j] != '"' && line[j] != '\'') ++j;
    out.add_view(line.substr(i, j - i));
    i = j;
  }
}

void split_into(std::string_view line, Split kind, Tokens& out) {
  out.clear();
  out.set_base(line);
  switch (kind) {
    case Split::Comma:
      split_comma_into(line, out);
      break;
    case Split::Tab:
      split_quoted_into(line, '\t', out);
      break;
    case Split::Space:
      split_whitespace_into(line, out);
      break;
  }
}

std::vector<std::string> to_strings(Tokens& t) {
  std::vector<std::string> out;
  for (auto v : t.finish()) out.emplace_back(v);
  return out;
}

bool is_plain_ascii_token(std::string_view t) {
  if (t.empty()) return false;
  unsigned char a = static_cast<unsigned char>(t.front()), b = static_cast<unsigned char>(t.back());
  auto plain = [](unsigned char c) { return c < 0x80 && c > ' ' && c != '"' && c != '\'' && c != 0x7f; };
  return plain(a) && plain(b);
}

// The cell for a token, reading its number at most once.
LasValue type_token(std::string_view token, DType dtype, const std::vector<ResolvedNullRule>& rules) {
  if (!is_plain_ascii_token(token)) token = strip_quotes(text::trim(token));
  if (token.empty()) return LasValue();
  NumberCache number;
  if (!rules.empty())
    if (auto v = apply_null_rules_parsed(token, rules, number)) return std::move(*v);
  switch (dtype) {
    case DType::Auto:
    case DType::Float: {
      const auto& x = number.get(token);
      if (x) return LasValue(*x);
      return LasValue(token);
    }
    case DType::Integer:
      if (auto i = read_i64(token)) return LasValue(fmt::format("{}", *i));
      return LasValue(token);
    default:
      return LasValue(token);
  }
}

}  // namespace

std::vector<std::string> split_data_line(std::string_view line, std::string_view delimiter) {
  Tokens t;
  split_into(line, split_kind(delimiter), t);
  return to_strings(t);
}

std::vector<std::string> split_quoted_tokens(std::string_view line, char delimiter) {
  Tokens t;
  t.set_base(line);
  split_quoted_into(line, delimiter, t);
  return to_strings(t);
}

std::vector<std::string> split_whitespace_tokens(std::string_view line) {
  Tokens t;
  t.set_base(line);
  split_whitespace_into(line, t);
  return to_strings(t);
}

LasValue parse_token_to_value(std::string_view token, DType dtype, const std::vector<ResolvedNullRule>& rules) {
  return type_token(token, dtype, rules);
}

std::vector<std::vector<LasValue>> parse_data_section(const std::vector<BodyLine>& lines,
                                                      const std::vector<std::string>& curve_keys,
                                                      std::string_view delimiter, bool wrapped,
                                                      const std::vector<CompiledSubstitution>& substitutions,
                                                      const std::vector<ResolvedNullRule>& null_rules,
                                                      const ReadOptions& options, std::vector<IngestIssue>& issues) {
  const std::size_t n = curve_keys.size();
  std::vector<DType> dtypes(n);
  for (std::size_t c = 0; c < n; ++c) dtypes[c] = resolve_dtype(options, c, curve_keys[c]);
  std::vector<std::vector<LasValue>> columns(n);
  if (n > 0) {
    // A guess at the row count keeps the columns from regrowing.
    std::size_t guess = wrapped ? 0 : lines.size();
    for (auto& col : columns) col.reserve(guess);
  }

  Split kind = split_kind(delimiter);
  SubstitutionBuffers buffers;
  Tokens tokens;
  std::size_t pending = 0;  // wrapped: cells of the unfinished row
  std::size_t rows = 0;
  std::size_t min_width = std::numeric_limits<std::size_t>::max(), max_width = 0;
  // Cells are typed as rows arrive; once widths disagree the result is an
  // error anyway and typing stops, but every line is still checked for "*".
  bool typing = true;

  for (const auto& body : lines) {
    std::string_view t = text::trim(body.text);
    if (t.empty() || t.front() == '#') continue;
    std::string_view line = apply_substitutions_view(t, substitutions, buffers);
    split_into(line, kind, tokens);
    const auto& toks = tokens.finish();
    if (toks.empty()) continue;
    if (wrapped) {
      for (auto tok : toks) {
        columns[pending].push_back(type_token(tok, dtypes[pending], null_rules));
        if (++pending == n) {
          pending = 0;
          ++rows;
        }
      }
      continue;
    }
    std::size_t w = toks.size();
    min_width = std::min(min_width, w);
    max_width = std::max(max_width, w);
    for (auto tok : toks)
      if (tok.find('*') != std::string_view::npos)
        throw LasError::parse(fmt::format("line {} contains non-numeric placeholder data", body.number));
    if (min_width != max_width || max_width > n) typing = false;
    if (!typing) continue;
    for (std::size_t c = 0; c < w; ++c) columns[c].push_back(type_token(toks[c], dtypes[c], null_rules));
    ++rows;
  }

  if (wrapped) {
    if (pending > 0) {
      for (std::size_t c = 0; c < pending; ++c) columns[c].pop_back();
      issues.push_back({IssueSeverity::Warning, "TRAILING_WRAPPED_VALUES",
                        "discarded trailing wrapped values that did not form a full row", std::nullopt});
    }
    return columns;
  }
  if (rows == 0 && max_width == 0) min_width = 0;
  if (max_width > n)
    throw LasError::parse(
        fmt::format("data rows contain more values ({}) than defined curves ({})", max_width, n));
  if (min_width != max_width) throw LasError::parse("data rows have inconsistent column counts");
  // Rows narrower than the curve list: the last curves read the token NaN.
  for (std::size_t c = max_width; c < n; ++c) {
    LasValue filler = type_token("NaN", dtypes[c], null_rules);
    columns[c].assign(rows, filler);
  }
  return columns;
}

std::optional<std::string> detect_index_unit(const CurveItem& index_curve, const SectionItems<HeaderItem>& well) {
  using quarvel_core::asset::normalized_depth_unit;
  std::vector<std::string> candidates;
  if (auto u = normalized_depth_unit(std::string_view(index_curve.unit))) candidates.push_back(*u);
  for (std::string_view m : {"STRT", "STOP", "STEP"})
    if (const HeaderItem* item = well.get(m))
      if (auto u = normalized_depth_unit(std::string_view(item->unit))) candidates.push_back(*u);
  if (candidates.empty()) return std::nullopt;
  for (const auto& c : candidates)
    if (c != candidates.front()) return std::nullopt;
  return candidates.front();
}

}  // namespace quarvel_parser::parser
