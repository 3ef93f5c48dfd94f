/*
 * Defines the window, the three operations that carry one, their JSON bindings and the query
 * functions over them. In JSON an operation is a single key naming it, with a body that holds the
 * window and, for two of the three, a choice of statistic or output. The table of identifiers
 * supplies both those keys and the result of operator_id(), so it has to follow the order of the
 * variant alternatives.
 */
#pragma once
// Post-stack neighbourhood operations: attributes computed from a vertical
// gate around each sample and the traces within a lateral stepout. The
// reader accepts any values of the field types; the window checks are the
// engine's.

#include <cstdint>
#include <string_view>
#include <variant>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/processing/operator_metadata.hpp"

namespace quarvel_seismic::contracts::processing {

struct PostStackNeighborhoodWindow {
  // Full length of the vertical gate centred on the output sample.
  float gate_ms = 0.0f;
  // Neighbouring traces taken on each side.
  std::uint64_t inline_stepout = 0;
  // Unsigned, so a stepout of -1 is refused on reading, while a gate of -1 still reads. Zero means
  // no neighbours in that direction.
  std::uint64_t xline_stepout = 0;

  friend bool operator==(const PostStackNeighborhoodWindow&, const PostStackNeighborhoodWindow&) = default;
};

constexpr auto json_record(PostStackNeighborhoodWindow*) {
  using namespace quarvel_platform::json;
  using W = PostStackNeighborhoodWindow;
  // All three keys are required; the zero initialisers above apply to windows built in code. The
  // order also defines the array form, so `[24,1,1]` is gate, inline stepout, xline stepout.
  return record<W>("PostStackNeighborhoodWindow", field("gate_ms", &W::gate_ms),
                   field("inline_stepout", &W::inline_stepout), field("xline_stepout", &W::xline_stepout));
}

enum class LocalVolumeStatistic { Mean, Rms, Variance, Minimum, Maximum };

constexpr auto json_enum(LocalVolumeStatistic*) {
  // Names pair with enumerators by position. Reordering one list alone would still compile but
  // give stored names another meaning.
  return quarvel_platform::json::enum_names<LocalVolumeStatistic>("LocalVolumeStatistic",
                                                                  {"mean", "rms", "variance", "minimum", "maximum"});
}

enum class NeighborhoodDipOutput { Inline, Xline, Azimuth, AbsDip };

constexpr auto json_enum(NeighborhoodDipOutput*) {
  // Paired by position as well, and case-sensitive: `inline` reads, `Inline` is refused.
  return quarvel_platform::json::enum_names<NeighborhoodDipOutput>("NeighborhoodDipOutput",
                                                                   {"inline", "xline", "azimuth", "abs_dip"});
}

// Carries nothing beyond the window, so a stray `statistic` key in its body is dropped on reading.
struct Similarity {
  PostStackNeighborhoodWindow window;
  friend bool operator==(const Similarity&, const Similarity&) = default;
};
struct LocalVolumeStats {
  PostStackNeighborhoodWindow window;
  // Mean applies to values built in code; JSON without `statistic` is refused instead of falling
  // back to it.
  LocalVolumeStatistic statistic = LocalVolumeStatistic::Mean;
  friend bool operator==(const LocalVolumeStats&, const LocalVolumeStats&) = default;
};
struct Dip {
  PostStackNeighborhoodWindow window;
  // Also required in JSON. In the array form it follows the window, as in
  // `[[12.5,0,0],"abs_dip"]`.
  NeighborhoodDipOutput output = NeighborhoodDipOutput::Inline;
  friend bool operator==(const Dip&, const Dip&) = default;
};

constexpr auto json_record(Similarity*) {
  using namespace quarvel_platform::json;
  // This long name is for error messages; the JSON key is `similarity`, from the table below.
  return record<Similarity>("variant PostStackNeighborhoodProcessingOperation::Similarity",
                            field("window", &Similarity::window));
}
constexpr auto json_record(LocalVolumeStats*) {
  using namespace quarvel_platform::json;
  return record<LocalVolumeStats>("variant PostStackNeighborhoodProcessingOperation::LocalVolumeStats",
                                  field("window", &LocalVolumeStats::window),
                                  field("statistic", &LocalVolumeStats::statistic));
}
constexpr auto json_record(Dip*) {
  using namespace quarvel_platform::json;
  return record<Dip>("variant PostStackNeighborhoodProcessingOperation::Dip", field("window", &Dip::window),
                     field("output", &Dip::output));
}

using PostStackNeighborhoodProcessingOperation = std::variant<Similarity, LocalVolumeStats, Dip>;

// Entry i names alternative i of the variant: 0 is Similarity, 2 is Dip.
inline constexpr std::string_view kPostStackNeighborhoodOperatorIds[] = {"similarity", "local_volume_stats", "dip"};
// Stops the build when an operation is added without a name or the reverse. It compares counts
// only, so two swapped names would pass.
static_assert(std::size(kPostStackNeighborhoodOperatorIds) ==
              std::variant_size_v<PostStackNeighborhoodProcessingOperation>);

constexpr auto json_variant(PostStackNeighborhoodProcessingOperation*) {
  using namespace quarvel_platform::json;
  // Using the identifier table here keeps the JSON tag and operator_id() equal for every
  // operation.
  return variant_names<PostStackNeighborhoodProcessingOperation>("PostStackNeighborhoodProcessingOperation",
                                                                 Tagging::External, kPostStackNeighborhoodOperatorIds);
}

// The window every variant carries.
const PostStackNeighborhoodWindow& window_of(const PostStackNeighborhoodProcessingOperation& op);

// The view refers to the static table and not to `op`, so it stays valid after the operation is
// gone.
std::string_view operator_id(const PostStackNeighborhoodProcessingOperation& op);
ProcessingLayoutCompatibility compatibility(const PostStackNeighborhoodProcessingOperation& op);
ProcessingOperatorScope scope(const PostStackNeighborhoodProcessingOperation& op);
// Copies the gate and both stepouts out of the window, so the result differs between two
// operations of one kind with different windows.
ProcessingOperatorDependencyProfile dependency_profile(const PostStackNeighborhoodProcessingOperation& op);
// The same for all three operations, whatever the window.
ProcessingPlannerHintSummary planner_hints(const PostStackNeighborhoodProcessingOperation& op);
// Assembled from the functions above, so a change to one of them reaches the catalogue entry as
// well.
ProcessingOperatorCatalogMetadata<quarvel_operators::PostStackNeighborhoodProcessingCapabilities> catalog_metadata(
    const PostStackNeighborhoodProcessingOperation& op);

}  // namespace quarvel_seismic::contracts::processing
