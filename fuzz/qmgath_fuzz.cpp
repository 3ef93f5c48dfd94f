// libFuzzer target: manifest bytes with an amplitude file of the size they
// imply (capped at a few MB, nudged by a byte now and then) through manifest
// parsing and validation, QmgathReader::open and every gather, and the store
// handle's selectors and gather planes. Failures must be SeismicStoreError;
// a crash, an allocation or map past the file, or a read outside the map
// (AddressSanitizer) is a finding.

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
#include "quarvel_seismic_runtime/prestack_store/handle.hpp"

namespace fs = std::filesystem;
namespace json = quarvel_platform::json;
namespace ops = quarvel_seismic::contracts::operations;
using namespace quarvel_seismic_runtime;
using namespace quarvel_seismic_runtime::prestack_store;

namespace {

constexpr std::uint64_t kCap = 4u << 20;
constexpr std::uint64_t kMaxGathers = 4096;

const fs::path& store_root() {
  static const fs::path root = [] {
    fs::path p = fs::temp_directory_path() / ("quarvel-qmgath-fuzz-" + std::to_string(::getpid())) / "g.qmgath";
    fs::create_directories(p);
    return p;
  }();
  return root;
}

std::uint64_t nudged(std::uint64_t size, std::uint8_t selector) {
  switch (selector % 8) {
    case 1: return size + 1;
    case 2: return size > 0 ? size - 1 : 0;
    default: return size;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const fs::path root = store_root();
  fs::remove(root / "amplitude.bin");
  quarvel_platform::fs::write_file(root / "manifest.json", text);
  try {
    const auto m = json::from_str<QmgathManifest>(text);
    std::uint64_t length = selector % 64;  // whatever the file, a wrapped size must be refused
    if (!m.size_problem()) {
      if (m.total_amplitude_bytes() > kCap) return 0;
      length = nudged(m.total_amplitude_bytes(), selector);
    }
    quarvel_platform::fs::write_file(root / "amplitude.bin", std::string(static_cast<std::size_t>(length), '\x3f'));
  } catch (const json::Error&) {
  } catch (const SeismicStoreError&) {
  }
  try {
    const auto handle = open_prestack_store(root);
    (void)handle.volume_descriptor();
    const auto reader = QmgathReader::open(root);
    const auto& m = reader.manifest();
    const std::uint64_t ni = m.volume.shape[0], nx = m.volume.shape[1];
    float sum = 0;
    std::uint64_t seen = 0;
    for (std::uint64_t i = 0; i < ni && seen < kMaxGathers; ++i)
      for (std::uint64_t j = 0; j < nx && seen < kMaxGathers; ++j, ++seen) {
        const auto g = reader.read_gather(i, j);
        if (g.size() != m.gather_stride_values()) std::abort();
        for (float f : g) sum += f;
      }
    for (const GatherSelector& s :
         {GatherSelector{ops::OrdinalSelector{selector}}, GatherSelector{ops::InlineXlineSelector{selector, selector}},
          GatherSelector{ops::CoordinateSelector{1.5}}}) {
      try {
        const auto [i, j] = resolve_gather_selector(handle, s);
        const GatherPlane p = gather_plane_from_reader(handle, reader, i, j);
        if (p.amplitudes.size() != p.traces * p.samples) std::abort();
        (void)handle.gather_view_from_plane(p);
      } catch (const SeismicStoreError&) {
      }
    }
    if (sum != sum && sum == 0) std::abort();  // keeps the reads
  } catch (const SeismicStoreError&) {
  }
  return 0;
}
