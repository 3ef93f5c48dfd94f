#pragma once
// Full Unicode upper-casing (root locale): a character may become several,
// as ß becomes SS and ﬁ becomes FI. ASCII text is mapped here directly; any
// other text goes through ICU, which is loaded on the first such call so
// that commands which never upper-case pay nothing for it at start.

#include <stdexcept>
#include <string>
#include <string_view>

namespace quarvel_platform::text {

// Thrown when ICU cannot be loaded (an installation fault, not bad input).
class CaseMappingUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `utf8` must be valid UTF-8.
std::string to_upper_full(std::string_view utf8);

}  // namespace quarvel_platform::text
