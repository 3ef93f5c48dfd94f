/*
 * Derives a group's identifier from its display name in one pass.
 */
#include "quarvel_operators/catalog.hpp"

namespace quarvel_operators {

std::string group_id(std::string_view group) {
  std::string out;
  bool pending_separator = false;
  for (char c : group) {
    const bool digit = c >= '0' && c <= '9';
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    if (digit || upper || lower) {
      // An underscore waits for the next kept character, so trailing separators never get written:
      // "Rock - Physics!" gives "rock_physics".
      if (pending_separator) out.push_back('_');
      pending_separator = false;
      out.push_back(upper ? static_cast<char>(c - 'A' + 'a') : c);
    } else if (!out.empty()) {
      pending_separator = true;
    }
  }
  if (out.empty()) return "operators";
  return out;
}

}  // namespace quarvel_operators
