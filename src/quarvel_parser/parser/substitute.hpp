#pragma once
// The hot-path forms of the read substitutions and null rules: the default
// substitutions run as hand-written scanners on ASCII lines (they agree with
// the patterns; other lines go through the engine), and a line that nothing
// changes is never copied.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_parser/parser/number.hpp"
#include "quarvel_parser/parser/options.hpp"

namespace quarvel_parser::parser {

struct SubstitutionBuffers {
  std::string a, b;
};

// The line after every substitution; a view of `line` itself or of one of
// the buffers.
std::string_view apply_substitutions_view(std::string_view line, const std::vector<CompiledSubstitution>& subs,
                                          SubstitutionBuffers& buffers);

// One default substitution by scanner (ASCII input only); false when nothing
// matched (then `out` is untouched).
bool scan_decimal_comma(std::string_view s, std::string& out);
bool scan_run_on_minus(std::string_view s, std::string& out);
bool scan_double_point(std::string_view s, std::string& out);

// A token's decimal reading, computed at most once.
class NumberCache {
 public:
  const std::optional<double>& get(std::string_view token) {
    if (!done_) {
      value_ = read_f64(token);
      done_ = true;
    }
    return value_;
  }
  void set(std::optional<double> v) {
    value_ = v;
    done_ = true;
  }

 private:
  std::optional<double> value_;
  bool done_ = false;
};

std::optional<LasValue> apply_null_rules_parsed(std::string_view token, const std::vector<ResolvedNullRule>& rules,
                                                NumberCache& number);

}  // namespace quarvel_parser::parser
