#pragma once
// A compiled PCRE2 pattern (UTF and UCP: \d, \s and \w are Unicode-aware;
// Python-style (?P<name>...) groups work). Replacement texts name groups as
// $1 or $name, the name being the longest run of letters, digits and "_".

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarvel_parser::parser {

class RegexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Regex {
 public:
  // Throws RegexError with the engine's message when the pattern is bad.
  static Regex compile(std::string_view pattern);

  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  const std::string& pattern() const;
  // The pattern is found anywhere in `text` (input must be valid UTF-8).
  bool is_match(std::string_view text) const;
  // The groups of the first match by number (0 the whole match), unset
  // groups absent; none when nothing matches.
  std::optional<std::vector<std::optional<std::string_view>>> captures(std::string_view text) const;
  // The spans (start, end) of every non-overlapping non-empty match, left to
  // right.
  std::vector<std::pair<std::size_t, std::size_t>> find_all(std::string_view text) const;
  // Every non-overlapping match, left to right, replaced by `replacement`
  // with its group references filled in.
  std::string replace_all(std::string_view text, std::string_view replacement) const;

 private:
  struct Impl;
  explicit Regex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarvel_parser::parser
