#pragma once
// The well-log document: one LAS file in memory, with its header sections as
// ordered items, its curves with their data, and what the reader noticed.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarvel_core/asset/las_value.hpp"
#include "quarvel_core/asset/provenance.hpp"
#include "quarvel_platform/json/codec.hpp"

namespace quarvel_core::metadata {
struct CanonicalMetadata;
struct WellInfo;
struct IndexInfo;
struct VersionInfo;
struct ParameterInfo;
struct CellFacts;
}  // namespace quarvel_core::metadata

namespace quarvel_core::table {
class CurveTable;
}

namespace quarvel_core::asset {

enum class MnemonicCase { Preserve, Upper, Lower };

constexpr auto json_enum(MnemonicCase*) {
  return quarvel_platform::json::enum_names<MnemonicCase>("MnemonicCase", {"Preserve", "Upper", "Lower"});
}

// The mnemonic without surrounding Unicode white space; "UNKNOWN" when blank.
std::string useful_mnemonic(std::string_view text);
// Byte equality under Preserve; ASCII letters compared without case otherwise.
bool mnemonic_match(MnemonicCase rule, std::string_view a, std::string_view b);

// One line of a header section (~V, ~W, ~P).
struct HeaderItem {
  std::string mnemonic;           // session mnemonic (useful mnemonic, maybe suffixed)
  std::string original_mnemonic;  // as given, untrimmed
  std::string unit;
  LasValue value;
  std::string description;
  std::uint64_t line_number = 0;
  std::string raw_line;

  HeaderItem() = default;
  // mnemonic = useful_mnemonic(mnemonic), line 0, no raw line.
  HeaderItem(std::string mnemonic, std::string unit, LasValue value, std::string description);

  std::string useful_mnemonic() const { return asset::useful_mnemonic(original_mnemonic); }
  const std::string& session_mnemonic() const { return mnemonic; }
  void set_session_mnemonic_only(std::string m) { mnemonic = std::move(m); }

  friend bool operator==(const HeaderItem&, const HeaderItem&) = default;
};

constexpr auto json_record(HeaderItem*) {
  using namespace quarvel_platform::json;
  return record<HeaderItem>("HeaderItem", field("mnemonic", &HeaderItem::mnemonic),
                            field("original_mnemonic", &HeaderItem::original_mnemonic),
                            field("unit", &HeaderItem::unit), field("value", &HeaderItem::value),
                            field("description", &HeaderItem::description),
                            field("line_number", &HeaderItem::line_number), field("raw_line", &HeaderItem::raw_line));
}

// One curve definition of ~C with its column of ~A data. No JSON form.
struct CurveItem {
  std::string mnemonic;
  std::string original_mnemonic;
  std::string unit;
  LasValue value;  // the value part of the definition line
  std::string description;
  std::vector<LasValue> data;

  CurveItem() = default;
  CurveItem(std::string mnemonic, std::string unit, LasValue value, std::string description,
            std::vector<LasValue> data);

  std::string useful_mnemonic() const { return asset::useful_mnemonic(original_mnemonic); }
  const std::string& session_mnemonic() const { return mnemonic; }
  void set_session_mnemonic_only(std::string m) { mnemonic = std::move(m); }

  std::size_t len() const { return data.size(); }
  // Every value as a double when all are numbers; none as soon as one is not.
  std::optional<std::vector<double>> numeric_data() const;

  friend bool operator==(const CurveItem&, const CurveItem&) = default;
};

// Session mnemonics for items with the given useful mnemonics: unique names
// stay, every member of a group of duplicates gets ":k" (k from 1 in item
// order), skipping any name another item already holds.
std::vector<std::string> suffixed_session_mnemonics(const std::vector<std::string>& useful, MnemonicCase rule);
// Same for the items matching `only` alone; `current` are the present session
// mnemonics, kept for every other item.
std::vector<std::string> suffixed_session_mnemonics_for(const std::vector<std::string>& useful,
                                                        const std::vector<std::string>& current, MnemonicCase rule,
                                                        std::string_view only);

// An ordered section of items, found by session mnemonic under its case rule.
template <typename T>
struct SectionItems {
  std::vector<T> items;
  MnemonicCase mnemonic_case = MnemonicCase::Preserve;

  SectionItems() = default;
  explicit SectionItems(MnemonicCase rule) : mnemonic_case(rule) {}

  static SectionItems from_items(std::vector<T> items, MnemonicCase rule) {
    SectionItems s(rule);
    s.items = std::move(items);
    s.assign_duplicate_suffixes();
    return s;
  }

  // The suffix rule over the whole section, or only over the items matching
  // `only`.
  void assign_duplicate_suffixes(std::optional<std::string_view> only = std::nullopt) {
    std::vector<std::string> useful;
    useful.reserve(items.size());
    for (const auto& it : items) useful.push_back(it.useful_mnemonic());
    std::vector<std::string> names;
    if (only) {
      std::vector<std::string> current;
      current.reserve(items.size());
      for (const auto& it : items) current.push_back(it.session_mnemonic());
      names = suffixed_session_mnemonics_for(useful, current, mnemonic_case, *only);
    } else {
      names = suffixed_session_mnemonics(useful, mnemonic_case);
    }
    for (std::size_t i = 0; i < items.size(); ++i) items[i].set_session_mnemonic_only(std::move(names[i]));
  }

  const T* get(std::string_view name) const {
    for (const auto& it : items)
      if (mnemonic_match(mnemonic_case, it.session_mnemonic(), name)) return &it;
    return nullptr;
  }
  T* get(std::string_view name) {
    for (auto& it : items)
      if (mnemonic_match(mnemonic_case, it.session_mnemonic(), name)) return &it;
    return nullptr;
  }
  bool contains(std::string_view name) const { return get(name) != nullptr; }
  const T* get_index(std::size_t i) const { return i < items.size() ? &items[i] : nullptr; }
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const auto& it : items) out.push_back(it.session_mnemonic());
    return out;
  }
  const std::vector<T>& iter() const { return items; }
  const std::vector<T>& as_slice() const { return items; }
  std::vector<T>& as_mut_slice() { return items; }
  std::size_t len() const { return items.size(); }
  bool is_empty() const { return items.empty(); }
  auto begin() const { return items.begin(); }
  auto end() const { return items.end(); }

  friend bool operator==(const SectionItems&, const SectionItems&) = default;
};

template <typename T>
constexpr auto json_record(SectionItems<T>*) {
  using namespace quarvel_platform::json;
  return record<SectionItems<T>>("SectionItems", field("items", &SectionItems<T>::items),
                                 field("mnemonic_case", &SectionItems<T>::mnemonic_case));
}

enum class IndexKind { Depth, Time, Unknown };

constexpr auto json_enum(IndexKind*) {
  return quarvel_platform::json::enum_names<IndexKind>("IndexKind", {"Depth", "Time", "Unknown"});
}

struct IndexDescriptor {
  std::string curve_id;      // session mnemonic of the index curve
  std::string raw_mnemonic;  // its original mnemonic
  std::string unit;
  IndexKind kind = IndexKind::Unknown;

  friend bool operator==(const IndexDescriptor&, const IndexDescriptor&) = default;
};

constexpr auto json_record(IndexDescriptor*) {
  using namespace quarvel_platform::json;
  return record<IndexDescriptor>("IndexDescriptor", field("curve_id", &IndexDescriptor::curve_id),
                                 field("raw_mnemonic", &IndexDescriptor::raw_mnemonic),
                                 field("unit", &IndexDescriptor::unit), field("kind", &IndexDescriptor::kind));
}

struct LasFileSummary {
  std::string source_path;
  std::string original_filename;
  std::string source_fingerprint;
  std::string las_version;
  std::string wrap_mode;
  std::string delimiter;
  std::uint64_t row_count = 0;
  std::uint64_t curve_count = 0;
  std::uint64_t issue_count = 0;

  friend bool operator==(const LasFileSummary&, const LasFileSummary&) = default;
};

constexpr auto json_record(LasFileSummary*) {
  using namespace quarvel_platform::json;
  return record<LasFileSummary>(
      "LasFileSummary", field("source_path", &LasFileSummary::source_path),
      field("original_filename", &LasFileSummary::original_filename),
      field("source_fingerprint", &LasFileSummary::source_fingerprint),
      field("las_version", &LasFileSummary::las_version), field("wrap_mode", &LasFileSummary::wrap_mode),
      field("delimiter", &LasFileSummary::delimiter), field("row_count", &LasFileSummary::row_count),
      field("curve_count", &LasFileSummary::curve_count), field("issue_count", &LasFileSummary::issue_count));
}

// The document. No JSON form of its own: it is stored as a log package.
struct LasFile {
  LasFileSummary summary;
  Provenance provenance;
  std::optional<std::string> encoding;
  IndexDescriptor index;
  SectionItems<HeaderItem> version;
  SectionItems<HeaderItem> well;
  SectionItems<HeaderItem> params;
  SectionItems<CurveItem> curves;
  std::string other;
  std::map<std::string, std::string> extra_sections;
  std::vector<IngestIssue> issues;
  std::optional<std::string> index_unit;  // "FT", "M" or ".1IN"

  // Session mnemonics of the curves, in curve order (the two are one list).
  std::vector<std::string> curve_names() const { return curves.keys(); }
  std::vector<std::string> keys() const { return curves.keys(); }
  const CurveItem* get_curve(std::string_view name) const { return curves.get(name); }
  // Throws LasError (validation) "curve '{}' not found".
  const CurveItem& curve(std::string_view name) const;
  // Length of the first curve's data; 0 without curves.
  std::uint64_t row_count() const;

  // The columnar view (quarvel_core/table/curve_table.hpp).
  ::quarvel_core::table::CurveTable data() const;

  // Canonical metadata (quarvel_core/metadata/canonical.hpp).
  ::quarvel_core::metadata::CanonicalMetadata metadata() const;
  // The same, from each curve's cell facts as curve_cell_facts() gives them.
  ::quarvel_core::metadata::CanonicalMetadata metadata(
      const std::vector<::quarvel_core::metadata::CellFacts>& facts) const;
  // Each curve's cell facts, in curve order: one scan of each column, the
  // columns side by side.
  std::vector<::quarvel_core::metadata::CellFacts> curve_cell_facts() const;
  ::quarvel_core::metadata::WellInfo well_info() const;
  ::quarvel_core::metadata::IndexInfo index_info() const;
  ::quarvel_core::metadata::VersionInfo version_info() const;
  std::vector<::quarvel_core::metadata::ParameterInfo> parameter_infos() const;
};

}  // namespace quarvel_core::asset
