#pragma once
// Fixtures of the driver tests: qmvol source stores written from seeded
// arrays, pipelines from operation lists, and bitwise comparisons.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "quarvel_seismic/contracts/processing/post_stack_neighborhood.hpp"
#include "quarvel_seismic/contracts/processing/trace_local_pipeline.hpp"
#include "quarvel_seismic_runtime/processing/materialize.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"

namespace quarvel_seismic_runtime::processing::testing {

using storage::DenseOccupancy;
using storage::DenseVolume;
using storage::Shape3;
using Ops = std::vector<quarvel_seismic::contracts::processing::TraceLocalProcessingOperation>;

struct SourceStore {
  std::filesystem::path root;
  DenseVolume dense;
  std::optional<DenseOccupancy> occupancy;
};

inline std::vector<float> seeded_values(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<float> v(n);
  for (auto& x : v) x = static_cast<float>(rng() >> 40) * 0x1p-23f - 1.0f;
  return v;
}

// A store of `shape` with `tiles`; with `dead_traces`, every third trace
// (and the first one) is dead. `adjust` edits the metadata before writing.
inline SourceStore write_source_store(const std::filesystem::path& root, const Shape3& shape, const Shape3& tiles,
                                      bool dead_traces, std::uint64_t seed,
                                      const std::function<void(metadata::VolumeMetadata&)>& adjust = {}) {
  auto volume = quarvel_seismic_runtime::testing::volume_of_shape(shape[0], shape[1], shape[2]);
  if (adjust) adjust(volume);
  SourceStore s;
  s.root = root;
  s.dense = DenseVolume{shape, seeded_values(shape[0] * shape[1] * shape[2], seed)};
  if (dead_traces) {
    DenseOccupancy occ{{shape[0], shape[1]}, std::vector<std::uint8_t>(shape[0] * shape[1], 1)};
    for (std::size_t t = 0; t < occ.values.size(); t += 3) occ.values[t] = 0;
    s.occupancy = std::move(occ);
  }
  auto writer = storage::qmvol::QmvolWriter::create(root, std::move(volume), tiles, dead_traces);
  storage::write_dense_volume(writer, s.dense, s.occupancy);
  writer.finalize();
  return s;
}

inline quarvel_seismic::contracts::processing::TraceLocalProcessingPipeline pipeline_of(const Ops& ops) {
  quarvel_seismic::contracts::processing::TraceLocalProcessingPipeline p;
  for (const auto& op : ops) p.steps.push_back({op, false});
  return p;
}

// A neighbourhood pipeline of one operation, with an optional trace-local prefix.
inline quarvel_seismic::contracts::processing::PostStackNeighborhoodProcessingPipeline pipeline_with(
    quarvel_seismic::contracts::processing::PostStackNeighborhoodProcessingOperation op,
    std::optional<Ops> prefix = {}) {
  quarvel_seismic::contracts::processing::PostStackNeighborhoodProcessingPipeline p;
  if (prefix) p.trace_local_pipeline = pipeline_of(*prefix);
  p.operations.push_back(std::move(op));
  return p;
}

// The store most driver tests use: padded edge tiles on both axes.
inline const Shape3 kShape{10, 7, 50};
inline const Shape3 kTiles{4, 4, 50};
// The pipeline most runs use: a filter, then gain.
inline const Ops kFilterAgc = {quarvel_seismic::contracts::processing::BandpassFilter{5.0f, 10.0f, 40.0f, 60.0f},
                               quarvel_seismic::contracts::processing::AgcRms{100.0f}};

// Such stores do not have the recommended tiles: runs ask for theirs.
inline MaterializeOptions with_tiles(const Shape3& tiles) {
  MaterializeOptions o;
  o.chunk_shape = tiles;
  return o;
}

inline bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

inline DenseVolume dense_of(const std::filesystem::path& root) {
  return storage::read_dense_volume(storage::qmvol::QmvolReader::open(root));
}

}  // namespace quarvel_seismic_runtime::processing::testing
