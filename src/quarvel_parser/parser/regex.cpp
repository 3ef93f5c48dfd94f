// Compiles UTF-8 patterns with PCRE2 and runs them to test, capture, find and replace text. A
// compile call stores the code and its count of offset pairs in an Impl, which the matching
// methods afterwards only read. Each of them borrows the calling thread's match block, sized by
// that count, and turns the offsets PCRE2 leaves there into its result before returning. The width
// macro has to be defined before pcre2.h is included, since it maps the generic names to the 8-bit
// functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "quarvel_parser/parser/regex.hpp"

#include <pcre2.h>

#include <new>
#include <string>

namespace quarvel_parser::parser {

struct Regex::Impl {
  std::string pattern;
  pcre2_code* code = nullptr;
  // The whole match and the pattern's groups.
  std::uint32_t pairs = 1;
  ~Impl() {
    if (code) pcre2_code_free(code);
  }
};

namespace {

// The calling thread's match block, with room for `pairs` offsets. One
// compiled pattern is matched from several threads at once (the chunks of a
// data section are read side by side), so a block belongs to a thread, never
// to a pattern; a call uses it from its match to its return and calls no
// other pattern meanwhile.
pcre2_match_data* thread_match_block(std::uint32_t pairs) {
  // Being thread_local, the block is freed by this destructor when its thread ends.
  struct Block {
    pcre2_match_data* data = nullptr;
    std::uint32_t pairs = 0;
    ~Block() {
      if (data) pcre2_match_data_free(data);
    }
  };
  thread_local Block block;
  if (block.pairs < pairs) {
    // At least 16 pairs, so small patterns share one allocation: a need of 3 gives 16, a need of
    // 20 gives 20.
    const std::uint32_t want = pairs < 16 ? 16 : pairs;
    // Created before the old block is freed, so a failed allocation leaves the thread's block
    // intact.
    pcre2_match_data* grown = pcre2_match_data_create(want, nullptr);
    if (!grown) throw std::bad_alloc();
    if (block.data) pcre2_match_data_free(block.data);
    block.data = grown;
    block.pairs = want;
  }
  return block.data;
}

}  // namespace

Regex::Regex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// A moved-from Regex has a null impl_; it may only be destroyed or assigned to.
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
Regex::~Regex() = default;

Regex Regex::compile(std::string_view pattern) {
  int err = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_UCP,
                                   &err, &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    throw RegexError(std::string(reinterpret_cast<const char*>(buf)) + " at offset " + std::to_string(offset));
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // an interpreter fallback when JIT is unavailable
  auto impl = std::make_unique<Impl>();
  impl->pattern = std::string(pattern);
  impl->code = code;
  std::uint32_t groups = 0;
  // Pair 0 is the whole match, so "(a)(b)" with two groups needs 3 pairs.
  if (pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups) == 0) impl->pairs = groups + 1;
  return Regex(std::move(impl));
}

const std::string& Regex::pattern() const { return impl_->pattern; }

bool Regex::is_match(std::string_view text) const {
  pcre2_match_data* match = thread_match_block(impl_->pairs);
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, match, nullptr);
  // Every negative code reads as false, whether nothing matched or PCRE2 reported an error such as
  // invalid UTF-8.
  return rc >= 0;
}

// The returned views point into `text`, which must outlive them.
std::optional<std::vector<std::optional<std::string_view>>> Regex::captures(std::string_view text) const {
  pcre2_match_data* match = thread_match_block(impl_->pairs);
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, match, nullptr);
  if (rc < 0) return std::nullopt;
  const std::uint32_t count = impl_->pairs;
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match);
  std::vector<std::optional<std::string_view>> groups(count);
  // rc is one more than the highest group that was set. For "(a)|(b)|(c)" on "b" it is 3 of 4
  // pairs: group 1 is unset, group 2 is "b", and group 3 is never visited and stays absent.
  for (std::uint32_t g = 0; g < count && g < static_cast<std::uint32_t>(rc); ++g) {
    if (ov[2 * g] == PCRE2_UNSET || ov[2 * g + 1] < ov[2 * g]) continue;
    groups[g] = text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
  }
  return groups;
}

namespace {

// Byte length of a character from its first byte, for example 2 for 0xC3. Steps must land on
// character boundaries because later matches skip the UTF check.
std::size_t code_point_len(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Appends the group called `name`, a number or a group name; an unknown or unset group adds
// nothing.
void append_group(std::string& out, pcre2_code* code, pcre2_match_data* match, std::uint32_t count,
                  std::string_view text, std::string_view name) {
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match);
  long group = -1;
  bool numeric = true;
  for (char c : name) numeric = numeric && c >= '0' && c <= '9';
  if (numeric) {
    // The length limit also keeps std::stol within range.
    if (name.size() > 6) return;  // no pattern has that many groups
    group = std::stol(std::string(name));
  } else {
    int n = pcre2_substring_number_from_name(code, reinterpret_cast<PCRE2_SPTR>(std::string(name).c_str()));
    if (n < 0) return;
    group = n;
  }
  // The thread's block can be larger than this pattern needs, so pairs from `count` on may hold
  // offsets of another pattern.
  if (group < 0 || static_cast<std::uint32_t>(group) >= count) return;
  PCRE2_SIZE s = ov[2 * group], e = ov[2 * group + 1];
  if (s == PCRE2_UNSET || e == PCRE2_UNSET || e < s) return;
  out.append(text.substr(s, e - s));
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> Regex::find_all(std::string_view text) const {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  pcre2_match_data* match = thread_match_block(impl_->pairs);
  std::size_t pos = 0;
  std::uint32_t options = 0;
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  while (pos < text.size()) {
    int rc = pcre2_match(impl_->code, subject, text.size(), pos, options, match, nullptr);
    if (rc < 0) break;
    options = PCRE2_NO_UTF_CHECK;  // the first call checked the subject
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match);
    std::size_t s = ov[0], e = ov[1];
    if (e <= s) {
      // An empty match: step over one character.
      if (s >= text.size()) break;
      pos = s + code_point_len(static_cast<unsigned char>(text[s]));
      continue;
    }
    out.emplace_back(s, e);
    pos = e;
  }
  return out;
}

// With pattern "a*" and replacement "x", "baac" becomes "xbxcx": empty at 0, "aa" at 1 to 3, the
// empty match at 3 skipped, empty at 4. If nothing matches, the text comes back unchanged.
std::string Regex::replace_all(std::string_view text, std::string_view replacement) const {
  std::string out;
  pcre2_match_data* match = thread_match_block(impl_->pairs);
  std::size_t copied = 0, pos = 0;
  // npos equals no match start, so an empty match at offset 0 is still replaced.
  std::size_t last_end = std::string_view::npos;
  std::uint32_t options = 0;
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  while (pos <= text.size()) {
    int rc = pcre2_match(impl_->code, subject, text.size(), pos, options, match, nullptr);
    if (rc < 0) break;
    options = PCRE2_NO_UTF_CHECK;  // the first call checked the subject
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match);
    std::size_t s = ov[0], e = ov[1];
    if (e < s) break;  // \K tricks; nothing sensible to replace
    if (s == e && last_end == s) {
      // No empty match directly after the previous match.
      if (s >= text.size()) break;
      pos = s + code_point_len(static_cast<unsigned char>(text[s]));
      continue;
    }
    out.append(text.substr(copied, s - copied));
    for (std::size_t i = 0; i < replacement.size(); ++i) {
      char c = replacement[i];
      if (c != '$') {
        out.push_back(c);
        continue;
      }
      std::size_t j = i + 1;
      while (j < replacement.size() && is_name_char(replacement[j])) ++j;
      // A "$" with no name after it stays literal, so "$$1" gives "$" and then group 1.
      if (j == i + 1) {
        out.push_back('$');
        continue;
      }
      append_group(out, impl_->code, match, impl_->pairs, text, replacement.substr(i + 1, j - i - 1));
      // The loop's ++i then moves to the first character after the name.
      i = j - 1;
    }
    copied = e;
    last_end = e;
    // After an empty match the search moves on one character, or it would find the same match
    // forever; that character is copied later, as `copied` stays at e.
    if (s == e) {
      if (e >= text.size()) break;
      pos = e + code_point_len(static_cast<unsigned char>(text[e]));
    } else {
      pos = e;
    }
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace quarvel_parser::parser
