// libFuzzer target: manifest bytes with data files of the sizes they imply
// (capped at a few MB) through QmvolReader::open, every tile and one section
// each way. Failures must be SeismicStoreError; a crash or a read outside a
// mapping (AddressSanitizer) is a finding.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"
#include "quarvel_seismic_runtime/storage/section_assembler.hpp"

namespace fs = std::filesystem;
namespace json = quarvel_platform::json;
using namespace quarvel_seismic_runtime;
using namespace quarvel_seismic_runtime::storage;

namespace {

constexpr std::uint64_t kCap = 4u << 20;

const fs::path& store_root() {
  static const fs::path root = [] {
    fs::path p = fs::temp_directory_path() / ("quarvel-qmvol-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return root;
}

// The implied size, nudged by the selector so the size checks get inputs
// that miss by a byte.
std::uint64_t nudged(std::uint64_t size, std::uint8_t selector) {
  switch (selector % 8) {
    case 1: return size + 1;
    case 2: return size > 0 ? size - 1 : 0;
    default: return size;
  }
}

void write_sized(const fs::path& p, std::uint64_t size, std::uint8_t fill) {
  quarvel_platform::fs::write_file(p, std::string(static_cast<std::size_t>(size), static_cast<char>(fill)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const fs::path root = store_root();
  fs::remove(root / "amplitude.bin");
  fs::remove(root / "occupancy.bin");
  quarvel_platform::fs::write_file(root / "manifest.json", text);
  try {
    const auto m = json::from_str<qmvol::QmvolManifest>(text);
    const TileGeometry g = m.tile_geometry();
    if (g.sizes_overflow()) {
      // The real file may be anything; a wrapped product must still be refused.
      write_sized(root / "amplitude.bin", selector % 64, 0x3f);
    } else if (g.amplitude_file_bytes() <= kCap && g.occupancy_file_bytes() <= kCap) {
      write_sized(root / "amplitude.bin", nudged(g.amplitude_file_bytes(), selector), 0x3f);
      if (m.has_occupancy || (selector & 0x10))
        write_sized(root / "occupancy.bin", nudged(g.occupancy_file_bytes(), selector >> 3), 1);
    } else {
      return 0;
    }
  } catch (const json::Error&) {
  }
  try {
    const auto reader = qmvol::QmvolReader::open(root);
    const auto& g = reader.tile_geometry();
    float sum = 0;
    for (const TileCoord& t : g.iter_tiles()) {
      const auto tile = reader.read_tile(t).as_slice();
      if (tile.size() != g.amplitude_tile_len()) std::abort();
      for (float f : tile) sum += f;
      if (auto o = reader.read_tile_occupancy(t))
        if (o->size() != g.occupancy_tile_len()) std::abort();
    }
    for (SectionAxis axis : {SectionAxis::Inline, SectionAxis::Xline}) {
      const std::uint64_t len = axis == SectionAxis::Inline ? g.shape()[0] : g.shape()[1];
      if (len == 0) continue;
      try {
        const auto plane = section_assembler::read_section_plane(reader, axis, (selector * 7u) % len);
        if (plane.amplitudes.size() != plane.traces * plane.samples) std::abort();
      } catch (const SeismicStoreError&) {
      }
    }
    if (sum != sum && sum == 0) std::abort();  // keeps the reads
  } catch (const SeismicStoreError&) {
  }
  return 0;
}
