#include "quarvel_core/asset/las_file.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/memory/huge_pages.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_core::asset {

namespace text = quarvel_platform::text;

std::string useful_mnemonic(std::string_view s) {
  std::string_view t = text::trim(s);
  if (t.empty()) return "UNKNOWN";
  return std::string(t);
}

bool mnemonic_match(MnemonicCase rule, std::string_view a, std::string_view b) {
  if (rule == MnemonicCase::Preserve) return a == b;
  return text::eq_ignore_ascii_case(a, b);
}

HeaderItem::HeaderItem(std::string mnemonic_, std::string unit_, LasValue value_, std::string description_)
    : mnemonic(asset::useful_mnemonic(mnemonic_)),
      original_mnemonic(std::move(mnemonic_)),
      unit(std::move(unit_)),
      value(std::move(value_)),
      description(std::move(description_)) {}

CurveItem::CurveItem(std::string mnemonic_, std::string unit_, LasValue value_, std::string description_,
                     std::vector<LasValue> data_)
    : mnemonic(asset::useful_mnemonic(mnemonic_)),
      original_mnemonic(std::move(mnemonic_)),
      unit(std::move(unit_)),
      value(std::move(value_)),
      description(std::move(description_)),
      data(std::move(data_)) {}

std::optional<std::vector<double>> CurveItem::numeric_data() const {
  // Checked first, so the copy is only made (its pages faulted in at once)
  // for a curve that is numeric throughout.
  for (const auto& v : data)
    if (!v.is_number()) return std::nullopt;
  std::vector<double> out;
  quarvel_platform::memory::reserve_large(out, data.size(), quarvel_platform::memory::Prefault::Yes);
  for (const auto& v : data) out.push_back(*v.as_f64());
  return out;
}

namespace {

// The key under which two names match: bytes under Preserve, ASCII-folded
// otherwise (matching is then case-insensitive equality, an equivalence).
std::string match_key(MnemonicCase rule, std::string_view s) {
  if (rule == MnemonicCase::Preserve) return std::string(s);
  return text::ascii_lower(s);
}

// Gives each member of a duplicate group "{useful}:{k}", k counting from 1
// and passing over names already in `taken` (so "GR", "GR", "GR:1" never
// yields two items named GR:1).
void suffix_group(const std::vector<std::size_t>& group, const std::vector<std::string>& useful, MnemonicCase rule,
                  std::unordered_set<std::string>& taken, std::vector<std::string>& out) {
  std::uint64_t k = 0;
  for (std::size_t i : group) {
    std::string name;
    do {
      ++k;
      name = fmt::format("{}:{}", useful[i], k);
    } while (taken.count(match_key(rule, name)));
    taken.insert(match_key(rule, name));
    out[i] = std::move(name);
  }
}

}  // namespace

std::vector<std::string> suffixed_session_mnemonics(const std::vector<std::string>& useful, MnemonicCase rule) {
  // Items group by matching useful mnemonic. Generated names of two groups
  // cannot collide ("X:j" equals "Y:k" only when X and Y match), so only the
  // names of single items can be taken; they are reserved first.
  std::unordered_map<std::string, std::vector<std::size_t>> groups;
  std::vector<std::string> order;
  for (std::size_t i = 0; i < useful.size(); ++i) {
    std::string key = match_key(rule, useful[i]);
    auto [it, inserted] = groups.try_emplace(key);
    if (inserted) order.push_back(key);
    it->second.push_back(i);
  }
  std::vector<std::string> out(useful.size());
  std::unordered_set<std::string> taken;
  for (const auto& key : order) {
    const auto& g = groups[key];
    if (g.size() == 1) {
      out[g[0]] = useful[g[0]];
      taken.insert(key);
    }
  }
  for (const auto& key : order) {
    const auto& g = groups[key];
    if (g.size() > 1) suffix_group(g, useful, rule, taken, out);
  }
  return out;
}

std::vector<std::string> suffixed_session_mnemonics_for(const std::vector<std::string>& useful,
                                                        const std::vector<std::string>& current, MnemonicCase rule,
                                                        std::string_view only) {
  std::vector<std::string> out = current;
  std::vector<std::size_t> group;
  for (std::size_t i = 0; i < useful.size(); ++i)
    if (mnemonic_match(rule, useful[i], only)) group.push_back(i);
  if (group.empty()) return out;
  if (group.size() == 1) {
    out[group[0]] = useful[group[0]];
    return out;
  }
  std::unordered_set<std::string> taken;
  std::size_t g = 0;
  for (std::size_t i = 0; i < current.size(); ++i) {
    if (g < group.size() && group[g] == i) {
      ++g;
      continue;
    }
    taken.insert(match_key(rule, current[i]));
  }
  suffix_group(group, useful, rule, taken, out);
  return out;
}

const CurveItem& LasFile::curve(std::string_view name) const {
  if (const CurveItem* c = curves.get(name)) return *c;
  throw LasError::validation(fmt::format("curve '{}' not found", name));
}

std::uint64_t LasFile::row_count() const {
  if (curves.items.empty()) return 0;
  return curves.items.front().data.size();
}

}  // namespace quarvel_core::asset
