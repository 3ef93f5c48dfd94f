/*
 * Declares plain value records and, beside those that are written, a constexpr description of the
 * JSON form: key names, their order and the member behind each key. The describing functions take
 * a pointer only so that its type selects the overload. The records nest: the domain records sit
 * in LogicalDomain, the grid in ChunkGridSpec, and ArtifactKey holds both together with the
 * fingerprints. The field order in a description is the order of the written bytes, so a reorder
 * there changes the output and whatever is hashed from it.
 */
#pragma once
// The artifact vocabulary of derived stores: artifact keys, geometry
// fingerprints, logical domains, chunk grids, materialization classes and
// boundary reasons. These records are only read, copied and written back (and
// hashed from their compact form), so their written bytes must be stable.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/views.hpp"

namespace quarvel_seismic_runtime::execution {

using quarvel_seismic::contracts::views::SectionAxis;
using U64x2 = std::array<std::uint64_t, 2>;
using U64x3 = std::array<std::uint64_t, 3>;

enum class MaterializationClass { EphemeralWindow, EphemeralPartition, Checkpoint, PublishedOutput, ReusedArtifact };

// Names pair with the enumerators by position, so the third name, checkpoint, belongs to
// Checkpoint. Reordering one list without the other renames values in records already written.
constexpr auto json_enum(MaterializationClass*) {
  return quarvel_platform::json::enum_names<MaterializationClass>(
      "MaterializationClass",
      {"ephemeral_window", "ephemeral_partition", "checkpoint", "published_output", "reused_artifact"});
}

// Has two spellings: the snake case names of json_enum for records and the camel case ones of
// display_name for hashing, so a new reason needs both.
enum class ArtifactBoundaryReason {
  SourceInput,
  AuthoredCheckpoint,
  FinalOutput,
  GeometryDomainChange,
  ExternalInputFanIn,
  FullVolumeBarrier,
  TraceLocalPrefix,
  FamilyOperationBlock,
};

constexpr auto json_enum(ArtifactBoundaryReason*) {
  return quarvel_platform::json::enum_names<ArtifactBoundaryReason>(
      "ArtifactBoundaryReason",
      {"source_input", "authored_checkpoint", "final_output", "geometry_domain_change", "external_input_fan_in",
       "full_volume_barrier", "trace_local_prefix", "family_operation_block"});
}

// "FinalOutput": the upper camel case name that the quick lineage
// fingerprint hashes.
std::string_view display_name(ArtifactBoundaryReason reason);

struct GeometryFingerprints {
  std::string survey_geometry_fingerprint;
  std::string storage_grid_fingerprint;
  std::string section_projection_fingerprint;
  std::string artifact_lineage_fingerprint;
  friend bool operator==(const GeometryFingerprints&, const GeometryFingerprints&) = default;
};

constexpr auto json_record(GeometryFingerprints*) {
  using namespace quarvel_platform::json;
  using G = GeometryFingerprints;
  return record<G>("GeometryFingerprints", field("survey_geometry_fingerprint", &G::survey_geometry_fingerprint),
                   field("storage_grid_fingerprint", &G::storage_grid_fingerprint),
                   field("section_projection_fingerprint", &G::section_projection_fingerprint),
                   field("artifact_lineage_fingerprint", &G::artifact_lineage_fingerprint));
}

struct VolumeDomain {
  // The braces zero the array; without them a default record would hold indeterminate numbers.
  U64x3 shape{};
  friend bool operator==(const VolumeDomain&, const VolumeDomain&) = default;
};
struct SectionDomain {
  SectionAxis axis = SectionAxis::Inline;
  std::uint64_t section_index = 0;
  friend bool operator==(const SectionDomain&, const SectionDomain&) = default;
};
struct SectionWindowDomain {
  SectionAxis axis = SectionAxis::Inline;
  std::uint64_t section_index = 0;
  U64x2 trace_range{};
  U64x2 sample_range{};
  // One byte wide, so the reader takes 255 and refuses 256 as an invalid value.
  std::uint8_t lod = 0;
  friend bool operator==(const SectionWindowDomain&, const SectionWindowDomain&) = default;
};
// The index has two numbers while origin and shape have three. The reader holds the arrays to
// their exact length, so a tile_index of three numbers is an error.
struct TileDomain {
  U64x2 tile_index{};
  U64x3 tile_origin{};
  U64x3 tile_shape{};
  friend bool operator==(const TileDomain&, const TileDomain&) = default;
};
// Nothing here ties the members together: index 9 of count 2 with tile_range [5,1] reads and
// writes back unchanged, so code that uses the record must check the bounds itself.
struct PartitionDomain {
  std::uint64_t partition_index = 0;
  std::uint64_t partition_count = 0;
  U64x2 tile_range{};
  friend bool operator==(const PartitionDomain&, const PartitionDomain&) = default;
};

constexpr auto json_record(VolumeDomain*) {
  using namespace quarvel_platform::json;
  return record<VolumeDomain>("VolumeDomain", field("shape", &VolumeDomain::shape));
}
constexpr auto json_record(SectionDomain*) {
  using namespace quarvel_platform::json;
  using S = SectionDomain;
  // The axis goes out as its lower case name, such as xline, and not as a number. A fractional
  // section_index such as 1.5 is refused.
  return record<S>("SectionDomain", field("axis", &S::axis), field("section_index", &S::section_index));
}
constexpr auto json_record(SectionWindowDomain*) {
  using namespace quarvel_platform::json;
  using S = SectionWindowDomain;
  return record<S>("SectionWindowDomain", field("axis", &S::axis), field("section_index", &S::section_index),
                   field("trace_range", &S::trace_range), field("sample_range", &S::sample_range),
                   field("lod", &S::lod));
}
constexpr auto json_record(TileDomain*) {
  using namespace quarvel_platform::json;
  using T = TileDomain;
  return record<T>("TileDomain", field("tile_index", &T::tile_index), field("tile_origin", &T::tile_origin),
                   field("tile_shape", &T::tile_shape));
}
constexpr auto json_record(PartitionDomain*) {
  using namespace quarvel_platform::json;
  using P = PartitionDomain;
  return record<P>("PartitionDomain", field("partition_index", &P::partition_index),
                   field("partition_count", &P::partition_count), field("tile_range", &P::tile_range));
}

// The part of the survey an artifact covers. Written {"kind": name, name:
// record}; read from an object only, `kind` anywhere in it, other keys skipped.
struct LogicalDomain {
  // Each case wraps its record in a struct with a single member, because that member supplies the
  // second key of the object. A volume of shape 1, 2, 3 becomes
  // {"kind":"volume","volume":{"shape":[1,2,3]}}.
  struct Volume {
    VolumeDomain volume;
    friend bool operator==(const Volume&, const Volume&) = default;
  };
  struct Section {
    SectionDomain section;
    friend bool operator==(const Section&, const Section&) = default;
  };
  struct SectionWindow {
    SectionWindowDomain section_window;
    friend bool operator==(const SectionWindow&, const SectionWindow&) = default;
  };
  struct Tile {
    TileDomain tile;
    friend bool operator==(const Tile&, const Tile&) = default;
  };
  struct Partition {
    PartitionDomain partition;
    friend bool operator==(const Partition&, const Partition&) = default;
  };
  using Cases = std::variant<Volume, Section, SectionWindow, Tile, Partition>;
  // A default-made domain holds the first alternative, a Volume of shape 0, 0, 0, so an unset
  // domain looks like a volume.
  Cases value;
  friend bool operator==(const LogicalDomain&, const LogicalDomain&) = default;
};

constexpr auto json_record(LogicalDomain::Volume*) {
  using namespace quarvel_platform::json;
  return record<LogicalDomain::Volume>("variant LogicalDomain::Volume",
                                       field("volume", &LogicalDomain::Volume::volume));
}
constexpr auto json_record(LogicalDomain::Section*) {
  using namespace quarvel_platform::json;
  return record<LogicalDomain::Section>("variant LogicalDomain::Section",
                                        field("section", &LogicalDomain::Section::section));
}
constexpr auto json_record(LogicalDomain::SectionWindow*) {
  using namespace quarvel_platform::json;
  return record<LogicalDomain::SectionWindow>("variant LogicalDomain::SectionWindow",
                                              field("section_window", &LogicalDomain::SectionWindow::section_window));
}
constexpr auto json_record(LogicalDomain::Tile*) {
  using namespace quarvel_platform::json;
  return record<LogicalDomain::Tile>("variant LogicalDomain::Tile", field("tile", &LogicalDomain::Tile::tile));
}
constexpr auto json_record(LogicalDomain::Partition*) {
  using namespace quarvel_platform::json;
  return record<LogicalDomain::Partition>("variant LogicalDomain::Partition",
                                          field("partition", &LogicalDomain::Partition::partition));
}
constexpr auto json_variant(LogicalDomain::Cases*) {
  using namespace quarvel_platform::json;
  // Names follow the order of the alternatives in Cases. Internal tagging puts kind beside the
  // case's own key in one object, and the match is exact: Volume with a capital is an unknown
  // variant.
  return variant_names<LogicalDomain::Cases>("LogicalDomain", Tagging::Internal,
                                             {"volume", "section", "section_window", "tile", "partition"});
}
void json_write(quarvel_platform::json::Writer& w, const LogicalDomain& d);
// The pointer parameter selects the overload by its type. Reading fails with an error on a missing
// or repeated kind.
LogicalDomain json_read(const quarvel_platform::json::Value& v, LogicalDomain*);
std::string json_expected(LogicalDomain*);

// A regular grid of equal chunks: {"kind": "regular", "origin", "chunk_shape"},
// read from an object only.
struct ChunkGridRegular {
  U64x3 origin{};
  // A default grid has a chunk shape of 0, 0, 0, so code that divides by it must set or check it
  // first.
  U64x3 chunk_shape{};
  friend bool operator==(const ChunkGridRegular&, const ChunkGridRegular&) = default;
};

// The variant has one alternative, yet the written form still carries kind, so reading can reject
// an unknown name such as irregular.
struct ChunkGridSpec {
  using Regular = ChunkGridRegular;
  using Cases = std::variant<Regular>;
  Cases value;
  friend bool operator==(const ChunkGridSpec&, const ChunkGridSpec&) = default;
};

constexpr auto json_record(ChunkGridSpec::Regular*) {
  using namespace quarvel_platform::json;
  using R = ChunkGridSpec::Regular;
  // Unlike in a logical domain, the members sit directly beside kind, with no nested object under
  // the case name.
  return record<R>("variant ChunkGridSpec::Regular", field("origin", &R::origin),
                   field("chunk_shape", &R::chunk_shape));
}
constexpr auto json_variant(ChunkGridSpec::Cases*) {
  using namespace quarvel_platform::json;
  return variant_names<ChunkGridSpec::Cases>("ChunkGridSpec", Tagging::Internal, {"regular"});
}
void json_write(quarvel_platform::json::Writer& w, const ChunkGridSpec& c);
ChunkGridSpec json_read(const quarvel_platform::json::Value& v, ChunkGridSpec*);
std::string json_expected(ChunkGridSpec*);

// Equality compares every member, so two keys with the same cache_key but different grids are
// unequal.
struct ArtifactKey {
  std::string lineage_digest;
  GeometryFingerprints geometry_fingerprints;
  LogicalDomain logical_domain;
  ChunkGridSpec chunk_grid_spec;
  MaterializationClass materialization_class = MaterializationClass::PublishedOutput;
  std::string cache_key;
  friend bool operator==(const ArtifactKey&, const ArtifactKey&) = default;
};

constexpr auto json_record(ArtifactKey*) {
  using namespace quarvel_platform::json;
  using A = ArtifactKey;
  // Six fields give the positional form its length: an array of five is refused and a seventh
  // element is trailing data. Appending a field changes both that length and the written bytes.
  return record<A>("ArtifactKey", field("lineage_digest", &A::lineage_digest),
                   field("geometry_fingerprints", &A::geometry_fingerprints),
                   field("logical_domain", &A::logical_domain), field("chunk_grid_spec", &A::chunk_grid_spec),
                   field("materialization_class", &A::materialization_class), field("cache_key", &A::cache_key));
}

// A ready chunk plan handed to the trace-local engine; it has no JSON form.
// The engine reads `max_active_partitions` and `tiles_per_partition`.
struct TraceLocalChunkPlanRecommendation {
  // The seven members share one type, so brace initialisation by position would still compile
  // after a reorder while filling the wrong ones.
  std::uint64_t max_active_partitions = 0;
  std::uint64_t tiles_per_partition = 0;
  std::uint64_t partition_count = 0;
  std::uint64_t compatibility_target_bytes = 0;
  std::uint64_t resident_partition_bytes = 0;
  std::uint64_t global_worker_workspace_bytes = 0;
  std::uint64_t estimated_peak_bytes = 0;
  friend bool operator==(const TraceLocalChunkPlanRecommendation&, const TraceLocalChunkPlanRecommendation&) = default;
};

}  // namespace quarvel_seismic_runtime::execution
