/*
 * Turns the store paths named by a pipeline into open, checked readers, then uses those readers to
 * fill SecondaryInputs for one tile or one section. Opening is done once, and its map is passed to
 * each later load. Readers and inputs share the same trimmed path as key, so an operation finds
 * its data by the path it names. Failures surface as exceptions and leave no partial map with the
 * caller.
 */
#include "quarvel_seismic_runtime/processing/secondary_stores.hpp"

#include <fmt/format.h>

#include "quarvel_seismic_runtime/failure.hpp"

namespace quarvel_seismic_runtime::processing {

std::string shape_text(const storage::Shape3& s) { return fmt::format("[{}, {}, {}]", s[0], s[1], s[2]); }

void validate_secondary_store_compatibility(const store::StoreHandle& primary, const store::StoreHandle& secondary,
                                            std::string_view path) {
  // The family is compared before the fingerprint, so a store that differs in both is reported by
  // its family.
  const auto p = primary.geometry_descriptor();
  const auto s = secondary.geometry_descriptor();
  if (s.compare_family != p.compare_family)
    fail(fmt::format("volume arithmetic secondary store '{}' compare family '{}' does not match primary '{}'", path,
                     s.compare_family, p.compare_family));
  if (s.fingerprint != p.fingerprint)
    fail(fmt::format("volume arithmetic secondary store '{}' fingerprint '{}' does not match primary '{}'", path,
                     s.fingerprint, p.fingerprint));
}

SecondaryReaders open_secondary_store_readers(const store::StoreHandle& primary,
                                              const std::optional<storage::Shape3>& required, OperationList ops) {
  SecondaryReaders readers;
  // The paths arrive trimmed and distinct, so a store named by several operations is opened once
  // and emplace meets no duplicate key.
  for (const std::string& path : secondary_store_paths(ops)) {
    const store::StoreHandle secondary = store::open_store(path);
    // Geometry is checked before the reader is opened, so a store with both a wrong geometry and a
    // wrong tile shape fails on geometry.
    validate_secondary_store_compatibility(primary, secondary, path);
    auto reader = storage::qmvol::QmvolReader::open(secondary.root);
    const storage::Shape3& shape = reader.tile_geometry().tile_shape();
    if (required && shape != *required)
      fail(fmt::format("volume arithmetic secondary store '{}' tile shape {} does not match primary {}", path,
                       shape_text(shape), shape_text(*required)));
    // The move has to stay after the last use of shape, which is bound to what this reader
    // returned.
    readers.emplace(path, std::move(reader));
  }
  return readers;
}

SecondaryInputs load_secondary_tile_inputs(const storage::TileCoord& tile, const SecondaryReaders& readers) {
  SecondaryInputs inputs;
  for (const auto& [path, reader] : readers) {
    SecondaryTraceMatrix m;
    // Read out of the file, not copied out of the map: a run over the whole
    // store would keep every page of the secondary's map resident.
    m.amplitudes.resize(static_cast<std::size_t>(reader.tile_geometry().amplitude_tile_len()));
    reader.read_tile_values(tile, 0, m.amplitudes);
    // Without an occupancy the field stays empty, which trace_slice takes as every trace being
    // live.
    if (auto occupancy = reader.read_tile_occupancy(tile)) m.occupancy = std::move(*occupancy).into_owned();
    inputs.emplace(path, std::move(m));
  }
  return inputs;
}

SecondaryInputs load_secondary_section_inputs(storage::SectionAxis axis, std::uint64_t index,
                                              const SecondaryReaders& readers,
                                              std::optional<std::array<std::uint64_t, 2>> traces) {
  SecondaryInputs inputs;
  for (const auto& [path, reader] : readers) {
    // The window narrows the traces only: samples run from 0 to shape[2], the full trace length,
    // because trace_slice steps through the matrix by whole traces.
    auto plane = traces ? storage::section_assembler::read_section_window(reader, axis, index, (*traces)[0],
                                                                          (*traces)[1], 0, reader.volume().shape[2])
                        : storage::section_assembler::read_section_plane(reader, axis, index);
    inputs.emplace(path, SecondaryTraceMatrix{std::move(plane.amplitudes), std::move(plane.occupancy)});
  }
  return inputs;
}

}  // namespace quarvel_seismic_runtime::processing
