#pragma once
// The stores volume arithmetic reads beside the primary store: each named
// store opened once per run, checked against the primary's survey geometry,
// and read tile by tile or section by section into the secondary inputs.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "quarvel_seismic_runtime/processing/secondary_inputs.hpp"
#include "quarvel_seismic_runtime/processing/validation.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"
#include "quarvel_seismic_runtime/store.hpp"

namespace quarvel_seismic_runtime::processing {

// Keyed by the trimmed secondary store path.
using SecondaryReaders = std::map<std::string, storage::qmvol::QmvolReader, std::less<>>;

// Opens every store of `secondary_store_paths` (the path used as given) in
// ascending path order; the first failure ends the call. With a required
// tile shape, a store of another tile shape is refused.
SecondaryReaders open_secondary_store_readers(const store::StoreHandle& primary,
                                              const std::optional<storage::Shape3>& required_tile_shape,
                                              OperationList operations);

// Same compare family and same survey geometry fingerprint.
void validate_secondary_store_compatibility(const store::StoreHandle& primary, const store::StoreHandle& secondary,
                                            std::string_view path);

// A private copy of the same tile of every secondary store.
SecondaryInputs load_secondary_tile_inputs(const storage::TileCoord& tile, const SecondaryReaders& readers);
// The same section of every secondary store; with `traces`, only the
// section's traces [first, end), whole.
SecondaryInputs load_secondary_section_inputs(storage::SectionAxis axis, std::uint64_t index,
                                              const SecondaryReaders& readers,
                                              std::optional<std::array<std::uint64_t, 2>> traces = std::nullopt);

// "[a, b, c]", as the messages print shapes.
std::string shape_text(const storage::Shape3& shape);

}  // namespace quarvel_seismic_runtime::processing
