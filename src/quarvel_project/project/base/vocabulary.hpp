#pragma once
// The vocabulary every project operation shares: asset kinds, statuses and
// owner scopes with their JSON names, catalog texts and folder names; the text
// identifiers; the maker of new identifiers; the clocks; name matching.

#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_project::project::inline base {

// ---------------------------------------------------------------- identifiers

// One text identifier; nothing checks its form. JSON: a plain string.
template <typename Tag>
struct TextId {
  std::string text;

  TextId() = default;
  explicit TextId(std::string t) : text(std::move(t)) {}
  const std::string& as_str() const { return text; }
  friend bool operator==(const TextId&, const TextId&) = default;
  friend auto operator<=>(const TextId&, const TextId&) = default;
};

template <typename Tag>
void json_write(quarvel_platform::json::Writer& w, const TextId<Tag>& id) {
  w.string(id.text);
}
template <typename Tag>
TextId<Tag> json_read(const quarvel_platform::json::Value& v, TextId<Tag>*) {
  if (!v.is_string()) quarvel_platform::json::throw_invalid_type(v, "a string");
  return TextId<Tag>(v.as_string());
}
template <typename Tag>
std::string json_expected(TextId<Tag>*) {
  return "a string";
}

struct AssetIdTag;
struct AssetCollectionIdTag;
struct AssetRevisionIdTag;
struct WellIdTag;
struct WellboreIdTag;

using AssetId = TextId<AssetIdTag>;
using AssetCollectionId = TextId<AssetCollectionIdTag>;
using AssetRevisionId = TextId<AssetRevisionIdTag>;
using WellId = TextId<WellIdTag>;
using WellboreId = TextId<WellboreIdTag>;

// ---------------------------------------------------------------- kinds

enum class AssetKind {
  Log,
  Trajectory,
  TopSet,
  WellMarkerSet,
  WellMarkerHorizonResidualSet,
  PressureObservation,
  DrillingObservation,
  CheckshotVspObservationSet,
  ManualTimeDepthPickSet,
  WellTieObservationSet,
  WellTimeDepthAuthoredModel,
  WellTimeDepthModel,
  RawSourceBundle,
  SeismicTraceData,
};

inline constexpr std::array<AssetKind, 14> kAllAssetKinds = {
    AssetKind::Log,
    AssetKind::Trajectory,
    AssetKind::TopSet,
    AssetKind::WellMarkerSet,
    AssetKind::WellMarkerHorizonResidualSet,
    AssetKind::PressureObservation,
    AssetKind::DrillingObservation,
    AssetKind::CheckshotVspObservationSet,
    AssetKind::ManualTimeDepthPickSet,
    AssetKind::WellTieObservationSet,
    AssetKind::WellTimeDepthAuthoredModel,
    AssetKind::WellTimeDepthModel,
    AssetKind::RawSourceBundle,
    AssetKind::SeismicTraceData,
};

constexpr auto json_enum(AssetKind*) {
  return quarvel_platform::json::enum_names<AssetKind>(
      "AssetKind",
      {"Log", "Trajectory", "TopSet", "WellMarkerSet", "WellMarkerHorizonResidualSet", "PressureObservation",
       "DrillingObservation", "CheckshotVspObservationSet", "ManualTimeDepthPickSet", "WellTieObservationSet",
       "WellTimeDepthAuthoredModel", "WellTimeDepthModel", "RawSourceBundle", "SeismicTraceData"});
}

enum class AssetStatus { Imported, Validated, Bound, NeedsReview, Rejected, Superseded };

constexpr auto json_enum(AssetStatus*) {
  return quarvel_platform::json::enum_names<AssetStatus>(
      "AssetStatus", {"Imported", "Validated", "Bound", "NeedsReview", "Rejected", "Superseded"});
}

enum class AssetOwnerScope { Wellbore, Survey, Project };

constexpr auto json_enum(AssetOwnerScope*) {
  return quarvel_platform::json::enum_names<AssetOwnerScope>("AssetOwnerScope", {"wellbore", "survey", "project"});
}

// Catalog texts.
std::string_view as_str(AssetKind kind);
std::string_view as_str(AssetStatus status);
std::string_view as_str(AssetOwnerScope scope);

// The value whose catalog text equals `text` exactly; otherwise the
// Validation kind of LasError ("unknown asset kind '{}' in project catalog", ...).
template <typename E>
E from_str(std::string_view text);
template <>
AssetKind from_str<AssetKind>(std::string_view text);
template <>
AssetStatus from_str<AssetStatus>(std::string_view text);
template <>
AssetOwnerScope from_str<AssetOwnerScope>(std::string_view text);

// The folder under "assets" that holds the kind's visible packages.
std::string_view asset_dir_name(AssetKind kind);

// ---------------------------------------------------------------- ids and clocks

// "{prefix}_{nanoseconds}_{counter}"; the process-wide counter starts at 1.
std::string unique_id(std::string_view prefix);
// The same with a given clock reading (tests, and callers that read the clock once).
std::string unique_id_at(std::string_view prefix, unsigned __int128 nanos);

std::uint64_t now_unix_seconds();
unsigned __int128 now_unix_nanos();
// Tests only: when set, the reading now_unix_seconds gives (a clock that
// stands still, so that two steps fall into one second on any machine).
inline std::optional<std::uint64_t> unix_seconds_for_tests;
// A clock reading as whole seconds / nanoseconds since the epoch; 0 before it.
std::uint64_t unix_seconds_of(std::chrono::system_clock::time_point t);
unsigned __int128 unix_nanos_of(std::chrono::system_clock::time_point t);
// Decimal text of an unsigned 128-bit value.
std::string u128_to_string(unsigned __int128 v);

// Trimmed (Unicode white space) and ASCII-lower-cased: the matching form of names.
std::string normalized_text(std::string_view text);

}  // namespace quarvel_project::project::inline base
