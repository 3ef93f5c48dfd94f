#pragma once
// The samples of a SEG-Y survey written into a new qmvol store tile by tile:
// the traces are grouped by the tile holding them, and each tile is read
// (positional reads of runs of consecutive traces, no map faulted in),
// decoded into a buffer its worker reuses, and written once, in file order
// (tile after tile, so the writer's streamed hash follows), while the next
// tiles decode. Memory stays at a tile and a run of traces per worker
// whatever the file's size, and the store's bytes do not depend on the trace
// order or the number of workers.

#include <cstdint>

#include "quarvel_seismic_runtime/ingest/segy_io.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"

namespace quarvel_seismic_runtime::ingest {

// Trace r of the file (in file order) goes to grid cell grid.position(r).
// Cells without a trace, and the padding of edge tiles, hold `empty`; with
// `occupancy`, the occupancy tile marks each cell holding a trace with 1.
// Tiles that would hold only +0.0 and no trace are left as the writer
// created them (zero-filled) and reported with skip_zero_tile. The samples
// are read through the reader's own descriptor. Where two traces share a cell, the later one
// in the file wins.
void write_traces_tile_by_tile(const quarvel_seismic_io::reader::SegyReader& reader, const GridColumns& grid,
                               storage::qmvol::QmvolWriter& writer, float empty, bool occupancy);

}  // namespace quarvel_seismic_runtime::ingest
