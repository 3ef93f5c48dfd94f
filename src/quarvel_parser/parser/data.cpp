#include "quarvel_parser/parser/data.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "quarvel_core/asset/aliases.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_parser/parser/number.hpp"
#include "quarvel_parser/parser/number_line.hpp"
#include "quarvel_parser/parser/substitute.hpp"
#include "quarvel_platform/memory/huge_pages.hpp"
#include "quarvel_platform/parallel/parallel.hpp"
#include "quarvel_platform/text/line_feeds.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_parser::parser {

namespace parallel = quarvel_platform::parallel;
namespace memory = quarvel_platform::memory;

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

// White space as the engine's \s sees it on ASCII input.
inline bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Bytes that continue an unquoted token: neither white space nor a quote.
constexpr auto kPlainByte = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = !(c == ' ' || (c >= '\t' && c <= '\r') || c == '"' || c == '\'');
  return t;
}();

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
    std::string_view field = text::trim(line.substr(pos, end - pos));
    if (!field.empty()) out.add_view(field);
    pos = end + 1;
  }
}

void split_quoted_into(std::string_view line, char delimiter, Tokens& out) {
  // Fast path: nothing quoted, so tokens are plain stretches of the line.
  if (line.find_first_of("\"'") == std::string_view::npos) {
    std::size_t pos = 0;
    while (pos <= line.size()) {
      std::size_t end = line.find(delimiter, pos);
      if (end == std::string_view::npos) end = line.size();
      std::string_view field = text::trim(line.substr(pos, end - pos));
      if (!field.empty()) out.add_view(field);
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
  if (!text::is_ascii(line)) {
    // Unicode white space: let the engine find the tokens.
    for (auto [s, e] : whitespace_token_regex().find_all(line)) out.add_view(strip_quotes(line.substr(s, e - s)));
    return;
  }
  std::size_t i = 0, n = line.size();
  while (i < n) {
    char c = line[i];
    if (is_ascii_space(c)) {
      ++i;
      continue;
    }
    if (c != '"' && c != '\'') {
      std::size_t j = i + 1;
      while (j < n && kPlainByte[static_cast<unsigned char>(line[j])]) ++j;
      out.add_view(line.substr(i, j - i));
      i = j;
      continue;
    }
    {
      std::size_t close = line.find(c, i + 1);
      if (close == std::string_view::npos) {
        ++i;  // an unmatched quote starts no token
        continue;
      }
      out.add_view(strip_quotes(line.substr(i, close + 1 - i)));
      i = close + 1;
    }
  }
}

void split_into(std::string_view line, Split kind, Tokens& out) {
  out.clear();
  out.set_base(line);
  switch (kind) {
    case Split::Comma: split_comma_into(line, out); break;
    case Split::Tab: split_quoted_into(line, '\t', out); break;
    case Split::Space: split_whitespace_into(line, out); break;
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
    default: return LasValue(token);
  }
}

// The common case, read without the general machinery: blank-separated
// plain numbers, automatic or float columns, numeric null sentinels only and
// no substitution other than the default ones, which never change a line
// of plain numbers (each of them needs a comma, a second point, a letter or
// a minus sign after a digit inside one token).
struct FastPlan {
  bool enabled = false;
  std::vector<double> sentinels;
};

std::atomic<bool> g_plain_number_path{true};

FastPlan fast_plan(Split kind, const std::vector<DType>& dtypes, const std::vector<CompiledSubstitution>& subs,
                   const std::vector<ResolvedNullRule>& rules) {
  FastPlan plan;
  if (kind != Split::Space || !g_plain_number_path.load(std::memory_order_relaxed)) return plan;
  for (DType d : dtypes)
    if (d != DType::Auto && d != DType::Float) return plan;
  for (const auto& sub : subs)
    if (sub.builtin < 0) return plan;
  for (const auto& r : rules) {
    if (r.kind != ResolvedNullRule::Kind::HeaderNull && r.kind != ResolvedNullRule::Kind::Numeric) return plan;
    plan.sentinels.push_back(r.value);
  }
  plan.enabled = true;
  return plan;
}

std::string_view trim_line(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_ascii_space(s[b])) ++b;
  while (e > b && is_ascii_space(s[e - 1])) --e;
  s = s.substr(b, e - b);
  // Other white space only matters where a non-ASCII byte sits at an end.
  if (!s.empty() && (static_cast<unsigned char>(s.front()) >= 0x80 || static_cast<unsigned char>(s.back()) >= 0x80))
    return text::trim(s);
  return s;
}

// Null sentinels among the first `n` numbers of a row turned into NaN.
void null_sentinels(const FastPlan& plan, double* row, std::size_t n) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // One sentinel after the other: a number that became NaN matches no
  // later one, as when the first match ends the search.
  for (double sentinel : plan.sentinels) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128d s = _mm_set1_pd(sentinel), tolerance = _mm_set1_pd(1e-12), nan = _mm_set1_pd(kNaN);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    for (; i + 2 <= n; i += 2) {
      const __m128d x = _mm_loadu_pd(row + i);
      // |sentinel - x| < 1e-12, false for NaN as for the scalar test.
      const __m128d hit = _mm_cmplt_pd(_mm_and_pd(_mm_sub_pd(s, x), magnitude), tolerance);
      _mm_storeu_pd(row + i, _mm_or_pd(_mm_and_pd(hit, nan), _mm_andnot_pd(hit, x)));
    }
#endif
    for (; i < n; ++i)
      if (std::fabs(sentinel - row[i]) < 1e-12) row[i] = kNaN;
  }
}

// The null rules of each column: the index curve (the first) keeps the
// numbers it holds, so only the rules for texts apply to it.
struct ColumnNullRules {
  explicit ColumnNullRules(const std::vector<ResolvedNullRule>& rules) : index(index_null_rules(rules)), others(rules) {}
  const std::vector<ResolvedNullRule>& of(std::size_t column) const { return column == 0 ? index : others; }

  const std::vector<ResolvedNullRule> index;
  const std::vector<ResolvedNullRule>& others;
};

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

namespace {

// The body lines of a data section, from a vector or from one span of text.
struct DataLines {
  const std::vector<BodyLine>* lines = nullptr;
  std::string_view span;
  std::uint64_t first = 0, count = 0;

  std::size_t size() const { return lines ? lines->size() : static_cast<std::size_t>(count); }
  // How far past a line its bytes may be loaded: to the span's end, or to
  // each line's own end for separate lines.
  const char* readable_end() const { return lines ? nullptr : span.data() + span.size(); }
  std::size_t bytes() const {
    if (!lines) return span.size();
    std::size_t total = 0;
    for (const auto& l : *lines) total += l.text.size() + 1;
    return total;
  }
  template <typename F>
  void each(F&& f) const {
    if (lines) {
      for (const auto& l : *lines) f(l.number, l.text);
      return;
    }
    std::size_t pos = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      std::size_t nl = span.find('\n', pos);
      if (nl == std::string_view::npos) nl = span.size();
      f(first + i, span.substr(pos, nl - pos));
      pos = nl + 1;
    }
  }
};

DataLines data_lines_of(const SectionCapture& c) {
  DataLines d;
  if (c.body_deferred) {
    d.span = c.body_text;
    d.first = c.body_first_line;
    d.count = c.body_line_count;
  } else {
    d.lines = &c.body;
  }
  return d;
}

// Cells of unwrapped rows appended to their columns.
struct AppendCells {
  std::vector<std::vector<LasValue>>& columns;
  void put(std::size_t c, std::size_t, LasValue v) { columns[c].push_back(std::move(v)); }
  // The numbers of rows `row` on of column c.
  void put_numbers(std::size_t c, std::size_t, const double* x, std::size_t count) {
    columns[c].insert(columns[c].end(), x, x + count);
  }
};

// Cells of unwrapped rows written into columns sized beforehand, from row
// `base` on (a chunk of the data section parsed on its own).
struct PlaceCells {
  std::vector<std::vector<LasValue>>& columns;
  std::size_t base;
  void put(std::size_t c, std::size_t row, LasValue v) { columns[c][base + row] = std::move(v); }
  // Each cell is written once, over the empty value the columns were sized
  // with: a new value in its place needs no assignment (an empty value
  // holds nothing to release).
  void put_numbers(std::size_t c, std::size_t row, const double* x, std::size_t count) {
    LasValue* to = columns[c].data() + base + row;
    for (std::size_t r = 0; r < count; ++r) ::new (static_cast<void*>(to + r)) LasValue(x[r]);
  }
};

// Cells of unwrapped rows only counted: a reader of the data's shape alone
// (its rows, failures and issues) keeps none of them.
struct CountCells {
  void put(std::size_t, std::size_t, LasValue) {}
  void put_numbers(std::size_t, std::size_t, const double*, std::size_t) {}
};

// The lines of an unwrapped data section, one at a time: each line's cells
// are typed and handed to `Cells` by row, and the row widths are kept. No
// line depends on another, so separate stretches of lines can be read apart
// and their results joined.
template <typename Cells>
class UnwrappedRows {
 public:
  UnwrappedRows(std::size_t n, const std::vector<DType>& dtypes, Split kind, const FastPlan& plan,
                const std::vector<CompiledSubstitution>& substitutions, const ColumnNullRules& null_rules, Cells cells)
      : n_(n),
        dtypes_(dtypes),
        kind_(kind),
        plan_(plan),
        substitutions_(substitutions),
        null_rules_(null_rules),
        cells_(cells) {
    if (plan_.enabled) {
      block_.resize(kBlockRows * n_);
      line_.resize(n_);
    }
  }

  // False for a line holding the "*" placeholder, which fails the read.
  // Bytes up to `readable_end` (when given) may be loaded past the line.
  bool line(std::string_view body_text, const char* readable_end = nullptr) {
    std::string_view t = trim_line(body_text);
    if (t.empty() || t.front() == '#') return true;
    if (plan_.enabled) {
      // Straight into the block's next row; a row wider than the curves is
      // counted, not stored (the read then fails on its width).
      long got = read_number_line(t, readable_end ? readable_end : t.data() + t.size(), line_.data(), n_);
      if (got >= 0) {
        double* to = next_row();
        for (std::size_t c = 0; c < std::min(static_cast<std::size_t>(got), n_); ++c) to[c * kBlockRows] = line_[c];
        plain(static_cast<std::size_t>(got));
        return true;
      }
    }
    return general(t);
  }

  // The `count` lines of `part` (each but the last ending in a line feed,
  // the last ending with the part or at its line feed) read in order, as
  // line() reads them; bytes up to `readable_end` may be loaded. False as
  // line() gives it; `index` is then, or when a line throws, that line's
  // index in the part.
  bool span(std::string_view part, std::uint64_t count, const char* readable_end, std::uint64_t& index) {
    index = 0;
    std::size_t pos = 0;
    if (plan_.enabled) {
      // The lines of plain numbers in blocks through the part, the others
      // by the general rules as they come; the last few lines (too near
      // the readable end for the blocks) one by one below.
      SpanSink sink(*this, index);
      NumberRowsRead read = read_number_rows(part, readable_end, n_, sink);
      if (read.stopped) return false;
      pos = read.bytes;
    }
    for (; index < count; ++index) {
      std::size_t nl = part.find('\n', pos);
      if (nl == std::string_view::npos) nl = part.size();
      if (!line(part.substr(pos, nl - pos), readable_end)) return false;
      pos = nl + 1;
    }
    return true;
  }

  void finish() { flush_block(); }
  std::size_t rows() const { return rows_; }
  std::size_t min_width() const { return min_width_; }
  std::size_t max_width() const { return max_width_; }

 private:
  // The block's next row, where a line of plain numbers is read: its
  // number k at next_row()[k * kBlockRows].
  double* next_row() { return block_.data() + block_rows_; }

  // A line of `got` plain numbers, read into next_row().
  void plain(std::size_t got) {
    if (got == 0) return;
    widths(got);
    if (!typing_) return;
    if (block_rows_ == 0) block_width_ = got;
    ++rows_;
    if (++block_rows_ == kBlockRows) flush_block();
  }

  // A trimmed line, not blank nor a comment, by the general rules.
  bool general(std::string_view t) {
    flush_block();
    std::string_view line = apply_substitutions_view(t, substitutions_, buffers_);
    split_into(line, kind_, tokens_);
    const auto& toks = tokens_.finish();
    if (toks.empty()) return true;
    std::size_t w = toks.size();
    widths(w);
    for (auto tok : toks)
      if (tok.find('*') != std::string_view::npos) return false;
    if (!typing_) return true;
    for (std::size_t c = 0; c < w; ++c) cells_.put(c, rows_, type_token(toks[c], dtypes_[c], null_rules_.of(c)));
    ++rows_;
    return true;
  }

  // The lines read_number_rows hands over, counted in `index`.
  class SpanSink final : public NumberRowSink {
   public:
    SpanSink(UnwrappedRows& rows, std::uint64_t& index) : rows_(rows), index_(index) {
      row = rows.next_row();
      stride = kBlockRows;
    }
    void numbers(std::size_t count) override {
      rows_.plain(count);
      row = rows_.next_row();
      ++index_;
    }
    bool other(std::string_view line) override {
      std::string_view t = trim_line(line);
      if (!t.empty() && t.front() != '#' && !rows_.general(t)) return false;
      row = rows_.next_row();
      ++index_;
      return true;
    }

   private:
    UnwrappedRows& rows_;
    std::uint64_t& index_;
  };

  void widths(std::size_t w) {
    min_width_ = std::min(min_width_, w);
    max_width_ = std::max(max_width_, w);
    // Once widths disagree the read fails anyway and typing stops, but every
    // line is still checked for "*".
    if (min_width_ != max_width_ || max_width_ > n_) typing_ = false;
  }

  // Rows of plain numbers gather in a small column-major block whose
  // columns are then written whole, their null sentinels turned into NaN
  // on the way (but the index's): twenty interleaved output streams per row
  // cost far more memory traffic than short runs into each column.
  void flush_block() {
    if constexpr (std::is_same_v<Cells, CountCells>) {
      block_rows_ = 0;
      return;
    }
    const std::size_t first = rows_ - block_rows_;
    for (std::size_t c = 0; c < block_width_ && block_rows_ > 0; ++c) {
      double* column = block_.data() + c * kBlockRows;
      if (c != 0) null_sentinels(plan_, column, block_rows_);
      cells_.put_numbers(c, first, column, block_rows_);
    }
    block_rows_ = 0;
  }

  static constexpr std::size_t kBlockRows = 256;
  const std::size_t n_;
  const std::vector<DType>& dtypes_;
  const Split kind_;
  const FastPlan& plan_;
  const std::vector<CompiledSubstitution>& substitutions_;
  const ColumnNullRules& null_rules_;
  Cells cells_;
  SubstitutionBuffers buffers_;
  Tokens tokens_;
  // Rows of plain numbers, column-major, kBlockRows to a column; and one
  // line read alone.
  std::vector<double> block_, line_;
  std::size_t block_rows_ = 0, block_width_ = 0;
  std::size_t rows_ = 0;
  std::size_t min_width_ = std::numeric_limits<std::size_t>::max(), max_width_ = 0;
  bool typing_ = true;
};

LasError placeholder_error(std::uint64_t line_number) {
  return LasError::parse(fmt::format("line {} contains non-numeric placeholder data", line_number));
}

// The checks once every unwrapped row is read, and the padding of rows
// narrower than the curve list.
void check_unwrapped(std::size_t n, std::size_t rows, std::size_t min_width, std::size_t max_width,
                     std::size_t text_bytes) {
  if (rows == 0 && max_width == 0) min_width = 0;
  if (max_width > n)
    throw LasError::parse(fmt::format("data rows contain more values ({}) than defined curves ({})", max_width, n));
  if (min_width != max_width) throw LasError::parse("data rows have inconsistent column counts");
  // Rows narrower than the curve list: the last curves read the token NaN.
  // A few bytes of text must not expand into billions of padded cells.
  const std::uint64_t padded = static_cast<std::uint64_t>(n - max_width) * rows;
  if (padded > 64 * static_cast<std::uint64_t>(text_bytes) + (std::uint64_t{1} << 20))
    throw LasError::parse(fmt::format(
        "data rows hold {} values for {} curves; padding {} rows would exceed the reader's limit", max_width, n, rows));
}

void finish_unwrapped(std::vector<std::vector<LasValue>>& columns, std::size_t rows, std::size_t min_width,
                      std::size_t max_width, std::size_t text_bytes, const std::vector<DType>& dtypes,
                      const ColumnNullRules& null_rules) {
  const std::size_t n = columns.size();
  check_unwrapped(n, rows, min_width, max_width, text_bytes);
  for (std::size_t c = max_width; c < n; ++c) {
    LasValue filler = type_token("NaN", dtypes[c], null_rules.of(c));
    columns[c].assign(rows, filler);
  }
}

std::atomic<std::size_t> g_data_chunk_bytes{std::size_t{4} << 20};

// The cells of a data section by column, and its rows. With `Keep` false
// only the rows are counted and the columns stay empty.
struct DataRead {
  std::vector<std::vector<LasValue>> columns;
  std::size_t rows = 0;
};

// The unwrapped rows of a deferred data span read in chunks on the default
// pool: the span is cut after line feeds, each chunk's rows are written
// where the lines before it would put them at most, and the rows are then
// closed up in order. The result, and the first failing line in file order,
// are those of reading the lines one by one. Nothing when the span is one
// chunk or the columns sized by line count would be far larger than the
// text (a section of mostly blank or very short lines), or on one thread,
// which are read one by one instead.
template <bool Keep>
std::optional<DataRead> parse_unwrapped_chunks(
    const DataLines& lines, std::size_t n, const std::vector<DType>& dtypes, Split kind, const FastPlan& plan,
    const std::vector<CompiledSubstitution>& substitutions, const ColumnNullRules& null_rules) {
  const std::string_view span = lines.span;
  const std::size_t chunk_bytes = std::max<std::size_t>(1, g_data_chunk_bytes.load(std::memory_order_relaxed));
  if (lines.lines || n == 0 || span.size() <= chunk_bytes) return std::nullopt;
  // On one thread chunks gain nothing and cost passes of their own (the
  // columns filled before they are written, the line feeds counted again).
  if (parallel::max_concurrency() < 2) return std::nullopt;

  // Chunk k covers [cuts[k], cuts[k + 1]); every cut but the ends follows a
  // line feed.
  std::vector<std::size_t> cuts{0};
  while (cuts.back() < span.size()) {
    std::size_t at = cuts.back() + chunk_bytes;
    if (at >= span.size()) break;
    std::size_t nl = span.find('\n', at - 1);
    if (nl == std::string_view::npos || nl + 1 >= span.size()) break;
    cuts.push_back(nl + 1);
  }
  cuts.push_back(span.size());
  const std::size_t chunks = cuts.size() - 1;
  if (chunks < 2) return std::nullopt;

  // Lines per chunk (a chunk's last line ends at its line feed; the span's
  // last line at its end) and the lines before each chunk.
  std::vector<std::uint64_t> line_counts(chunks);
  parallel::parallel_for(std::size_t{0}, chunks, [&](std::size_t k) {
    std::string_view part = span.substr(cuts[k], cuts[k + 1] - cuts[k]);
    line_counts[k] = text::count_line_feeds(part) + (k + 1 == chunks);
  });
  std::vector<std::uint64_t> lines_before(chunks + 1, 0);
  for (std::size_t k = 0; k < chunks; ++k) lines_before[k + 1] = lines_before[k] + line_counts[k];
  const std::uint64_t total_lines = lines_before[chunks];
  if (total_lines != lines.count) return std::nullopt;
  // A full row takes at least two bytes per value, four times less than its cells.
  if (Keep &&
      total_lines * n * sizeof(LasValue) > 4 * static_cast<std::uint64_t>(span.size()) + (std::uint64_t{1} << 20))
    return std::nullopt;

  std::vector<std::vector<LasValue>> columns(Keep ? n : 0);
  if constexpr (Keep)
    parallel::parallel_for(std::size_t{0}, n, [&](std::size_t c) {
      memory::reserve_large(columns[c], static_cast<std::size_t>(total_lines), memory::Prefault::Yes);
      columns[c].resize(static_cast<std::size_t>(total_lines));
    });

  struct ChunkResult {
    std::size_t rows = 0;
    std::size_t min_width = std::numeric_limits<std::size_t>::max(), max_width = 0;
    std::optional<std::uint64_t> failed_line;  // within the chunk, from 0
    std::exception_ptr failure;
  };
  std::vector<ChunkResult> results(chunks);
  const char* span_end = span.data() + span.size();
  parallel::parallel_for(parallel::Range(0, chunks, 1), [&](const parallel::Range& range) {
    for (std::size_t k = range.begin(); k != range.end(); ++k) {
      ChunkResult& r = results[k];
      auto cells = [&] {
        if constexpr (Keep) return PlaceCells{columns, static_cast<std::size_t>(lines_before[k])};
        else return CountCells{};
      }();
      UnwrappedRows<decltype(cells)> rows(n, dtypes, kind, plan, substitutions, null_rules, cells);
      std::string_view part = span.substr(cuts[k], cuts[k + 1] - cuts[k]);
      std::uint64_t index = 0;
      try {
        if (!rows.span(part, line_counts[k], span_end, index)) r.failed_line = index;
        rows.finish();
      } catch (...) {
        r.failed_line = index;
        r.failure = std::current_exception();
      }
      r.rows = rows.rows();
      r.min_width = rows.min_width();
      r.max_width = rows.max_width();
    }
  });

  std::size_t rows = 0, min_width = std::numeric_limits<std::size_t>::max(), max_width = 0;
  for (std::size_t k = 0; k < chunks; ++k) {
    const ChunkResult& r = results[k];
    if (r.failed_line) {
      if (r.failure) std::rethrow_exception(r.failure);
      throw placeholder_error(lines.first + lines_before[k] + *r.failed_line);
    }
    rows += r.rows;
    min_width = std::min(min_width, r.min_width);
    max_width = std::max(max_width, r.max_width);
  }
  if constexpr (!Keep) {
    check_unwrapped(n, rows, min_width, max_width, lines.bytes());
    return DataRead{{}, rows};
  }
  // Close up the rows of chunks that held blank or comment lines.
  if (rows != total_lines && min_width == max_width && max_width <= n) {
    parallel::parallel_for(std::size_t{0}, max_width, [&](std::size_t c) {
      auto& col = columns[c];
      std::size_t at = 0;
      for (std::size_t k = 0; k < chunks; ++k) {
        auto from = col.begin() + static_cast<std::ptrdiff_t>(lines_before[k]);
        if (at != lines_before[k])
          std::move(from, from + static_cast<std::ptrdiff_t>(results[k].rows),
                    col.begin() + static_cast<std::ptrdiff_t>(at));
        at += results[k].rows;
      }
    });
  }
  for (auto& col : columns) col.resize(rows);
  finish_unwrapped(columns, rows, min_width, max_width, lines.bytes(), dtypes, null_rules);
  return DataRead{std::move(columns), rows};
}

// Every line of an unwrapped section through `rows`, in order; a placeholder
// line fails the read.
template <typename Rows>
void read_unwrapped(const DataLines& lines, Rows& rows) {
  if (lines.lines) {
    lines.each([&](std::uint64_t line_number, std::string_view body_text) {
      if (!rows.line(body_text)) throw placeholder_error(line_number);
    });
  } else {
    std::uint64_t index = 0;
    if (!rows.span(lines.span, lines.count, lines.readable_end(), index)) throw placeholder_error(lines.first + index);
  }
  rows.finish();
}

template <bool Keep>
DataRead parse_data_lines(const DataLines& lines, const std::vector<std::string>& curve_keys,
                          std::string_view delimiter, bool wrapped,
                          const std::vector<CompiledSubstitution>& substitutions,
                          const std::vector<ResolvedNullRule>& null_rules, const ReadOptions& options,
                          std::vector<IngestIssue>& issues) {
  const std::size_t n = curve_keys.size();
  std::vector<DType> dtypes(n);
  for (std::size_t c = 0; c < n; ++c) dtypes[c] = resolve_dtype(options, c, curve_keys[c]);
  Split kind = split_kind(delimiter);
  const FastPlan plan = fast_plan(kind, dtypes, substitutions, null_rules);
  const ColumnNullRules rules(null_rules);
  if (!wrapped)
    if (auto read = parse_unwrapped_chunks<Keep>(lines, n, dtypes, kind, plan, substitutions, rules))
      return std::move(*read);

  if constexpr (!Keep) {
    if (!wrapped) {
      UnwrappedRows<CountCells> rows(n, dtypes, kind, plan, substitutions, rules, CountCells{});
      read_unwrapped(lines, rows);
      check_unwrapped(n, rows.rows(), rows.min_width(), rows.max_width(), lines.bytes());
      return DataRead{{}, rows.rows()};
    }
  }

  std::vector<std::vector<LasValue>> columns(n);
  if (n > 0) {
    // A guess at the row count keeps the columns from regrowing; a full row
    // takes at least two bytes per value, which bounds it by the text.
    std::size_t guess = wrapped ? 0 : std::min(lines.size(), lines.bytes() / (2 * n - 1) + 1);
    for (auto& col : columns) memory::reserve_large(col, guess, memory::Prefault::Yes);
  }

  if (!wrapped) {
    UnwrappedRows<AppendCells> rows(n, dtypes, kind, plan, substitutions, rules, AppendCells{columns});
    read_unwrapped(lines, rows);
    finish_unwrapped(columns, rows.rows(), rows.min_width(), rows.max_width(), lines.bytes(), dtypes, rules);
    return DataRead{std::move(columns), rows.rows()};
  }

  // Wrapped: the cells of one row run over several lines, so the lines are
  // read in order.
  SubstitutionBuffers buffers;
  Tokens tokens;
  std::size_t pending = 0;  // cells of the unfinished row
  std::vector<double> numbers(std::max<std::size_t>(n, 64));
  lines.each([&](std::uint64_t, std::string_view body_text) {
    std::string_view t = trim_line(body_text);
    if (t.empty() || t.front() == '#') return;
    if (plan.enabled) {
      // A line of plain numbers; its null sentinels turned into NaN but in
      // the index.
      const char* end = lines.readable_end() ? lines.readable_end() : t.data() + t.size();
      long got = read_number_line(t, end, numbers.data(), numbers.size());
      if (got > static_cast<long>(numbers.size())) {
        numbers.resize(static_cast<std::size_t>(got));
        got = read_number_line(t, end, numbers.data(), numbers.size());
      }
      if (got >= 0) {
        for (long i = 0; i < got; ++i) {
          double* x = &numbers[static_cast<std::size_t>(i)];
          if (pending != 0) null_sentinels(plan, x, 1);
          columns[pending].emplace_back(*x);
          if (++pending == n) pending = 0;
        }
        return;
      }
    }
    std::string_view line = apply_substitutions_view(t, substitutions, buffers);
    split_into(line, kind, tokens);
    for (auto tok : tokens.finish()) {
      columns[pending].push_back(type_token(tok, dtypes[pending], rules.of(pending)));
      if (++pending == n) pending = 0;
    }
  });
  if (pending > 0) {
    for (std::size_t c = 0; c < pending; ++c) columns[c].pop_back();
    issues.push_back({IssueSeverity::Warning, "TRAILING_WRAPPED_VALUES",
                      "discarded trailing wrapped values that did not form a full row", std::nullopt});
  }
  // Wrapped sections are read whole even when only counted: they are rare
  // and small.
  const std::size_t rows = columns.empty() ? 0 : columns.front().size();
  if (!Keep) columns.clear();
  return DataRead{std::move(columns), rows};
}

}  // namespace

std::vector<std::vector<LasValue>> parse_data_section(const std::vector<BodyLine>& lines,
                                                      const std::vector<std::string>& curve_keys,
                                                      std::string_view delimiter, bool wrapped,
                                                      const std::vector<CompiledSubstitution>& substitutions,
                                                      const std::vector<ResolvedNullRule>& null_rules,
                                                      const ReadOptions& options, std::vector<IngestIssue>& issues) {
  DataLines d;
  d.lines = &lines;
  return parse_data_lines<true>(d, curve_keys, delimiter, wrapped, substitutions, null_rules, options, issues).columns;
}

std::vector<std::vector<LasValue>> parse_data_capture(const SectionCapture& capture,
                                                      const std::vector<std::string>& curve_keys,
                                                      std::string_view delimiter, bool wrapped,
                                                      const std::vector<CompiledSubstitution>& substitutions,
                                                      const std::vector<ResolvedNullRule>& null_rules,
                                                      const ReadOptions& options, std::vector<IngestIssue>& issues) {
  return parse_data_lines<true>(data_lines_of(capture), curve_keys, delimiter, wrapped, substitutions, null_rules,
                                options, issues)
      .columns;
}

std::size_t count_data_capture_rows(const SectionCapture& capture, const std::vector<std::string>& curve_keys,
                                    std::string_view delimiter, bool wrapped,
                                    const std::vector<CompiledSubstitution>& substitutions,
                                    const std::vector<ResolvedNullRule>& null_rules, const ReadOptions& options,
                                    std::vector<IngestIssue>& issues) {
  return parse_data_lines<false>(data_lines_of(capture), curve_keys, delimiter, wrapped, substitutions, null_rules,
                                 options, issues)
      .rows;
}

void set_data_chunk_bytes(std::size_t bytes) { g_data_chunk_bytes.store(bytes, std::memory_order_relaxed); }
std::size_t data_chunk_bytes() { return g_data_chunk_bytes.load(std::memory_order_relaxed); }
void set_plain_number_path(bool enabled) { g_plain_number_path.store(enabled, std::memory_order_relaxed); }
bool plain_number_path() { return g_plain_number_path.load(std::memory_order_relaxed); }

std::string infer_capture_delimiter(const SectionCapture& capture) {
  if (!capture.body_deferred) return infer_delimiter(capture.body);
  // Every body line counts, so the span can be searched whole (a long one
  // in pieces on the pool).
  // Only for a byte the capture's own pass over the body may have seen.
  const std::string_view body = capture.body_text;
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  auto holds = [&](std::string_view text, bool may_hold, char c) {
    return may_hold && text.find(c) != std::string_view::npos;
  };
  bool tab = false, comma = false;
  if (body.size() < 4 * kPiece) {
    tab = holds(body, capture.body_may_hold_tab, '\t');
    comma = !tab && holds(body, capture.body_may_hold_comma, ',');
  } else if (capture.body_may_hold_tab || capture.body_may_hold_comma) {
    const std::size_t pieces = (body.size() + kPiece - 1) / kPiece;
    std::vector<char> tabs(pieces), commas(pieces);
    parallel::parallel_for(std::size_t{0}, pieces, [&](std::size_t k) {
      const std::string_view piece = body.substr(k * kPiece, kPiece);
      tabs[k] = holds(piece, capture.body_may_hold_tab, '\t');
      commas[k] = holds(piece, capture.body_may_hold_comma, ',');
    });
    for (std::size_t k = 0; k < pieces; ++k) {
      tab = tab || tabs[k];
      comma = comma || commas[k];
    }
  }
  if (tab) return "TAB";
  if (comma) return "COMMA";
  return "SPACE";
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
