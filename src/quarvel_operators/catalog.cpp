#include "quarvel_operators/catalog.hpp"

namespace quarvel_operators {

std::optional<OperatorFamily> well_compute_family(std::size_t asset_family_position) {
  if (asset_family_position > static_cast<std::size_t>(OperatorFamily::DrillingCompute)) return std::nullopt;
  return static_cast<OperatorFamily>(asset_family_position);
}

std::string group_id(std::string_view group) {
  std::string out;
  bool pending_separator = false;
  for (char c : group) {
    const bool digit = c >= '0' && c <= '9';
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    if (digit || upper || lower) {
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
