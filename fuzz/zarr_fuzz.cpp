// libFuzzer target: one Zarr array whose metadata and chunk or shard files
// come from the input, read whole and by a region. Any failure must be a
// zarr::Error; crashes, hangs, over-allocation and undefined behaviour are
// findings.
//
// Input: one byte (odd: v3 "zarr.json", even: v2 ".zarray"), the metadata
// text, then files, each introduced by "\n--\n" and a first line holding its
// chunk key ("0.1", "c/0/1"). fuzz/zarr_seeds.py builds a seed corpus from
// the test fixtures.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/zarr/zarr.hpp"

namespace zarr = quarvel_platform::zarr;
namespace fsys = std::filesystem;

namespace {

// Arrays above these sizes are skipped: the harness caps what one input may
// make the reader allocate, the reader itself caps chunk sizes.
constexpr std::uint64_t kMaxElements = 1 << 16;
constexpr std::uint64_t kMaxChunkElements = 1 << 16;

const fsys::path& work_dir() {
  static const fsys::path dir = [] {
    std::string base = fsys::exists("/dev/shm") ? "/dev/shm/zarr-fuzz-XXXXXX" : "/tmp/zarr-fuzz-XXXXXX";
    if (!::mkdtemp(base.data())) std::abort();
    return fsys::path(base);
  }();
  return dir;
}

// Keys stay inside the array folder: digits, "c", "." and "/" only, no
// empty or dot-only segments.
bool plain_key(std::string_view key) {
  if (key.empty() || key.size() > 64 || key.front() == '/' || key.back() == '/') return false;
  for (char c : key)
    if (!(c == 'c' || c == '.' || c == '/' || (c >= '0' && c <= '9'))) return false;
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t slash = key.find('/', start);
    std::string_view seg = key.substr(start, slash == std::string_view::npos ? key.npos : slash - start);
    if (seg.empty() || seg.find_first_not_of('.') == std::string_view::npos) return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

template <typename T>
void read_as(const zarr::Array& a, std::span<const zarr::Range> region) {
  std::vector<T> out(a.region_size(region));
  a.read_into(region, a.data_type(), out.data(), out.size());
}

void read(const zarr::Array& a, std::span<const zarr::Range> region) {
  switch (zarr::data_type_size(a.data_type())) {
    case 1: read_as<std::uint8_t>(a, region); break;
    case 2: read_as<std::uint16_t>(a, region); break;
    case 4: read_as<std::uint32_t>(a, region); break;
    default: read_as<std::uint64_t>(a, region); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const bool v3 = in[0] & 1;
  in.remove_prefix(1);
  constexpr std::string_view kSep = "\n--\n";

  const fsys::path dir = work_dir() / "a";
  quarvel_platform::fs::remove_tree(dir);
  fsys::create_directories(dir);
  std::size_t cut = in.find(kSep);
  quarvel_platform::fs::write_file(dir / (v3 ? "zarr.json" : ".zarray"), in.substr(0, cut));
  while (cut != std::string_view::npos) {
    in.remove_prefix(cut + kSep.size());
    cut = in.find(kSep);
    std::string_view part = in.substr(0, cut);
    std::size_t nl = part.find('\n');
    if (nl == std::string_view::npos) continue;
    std::string_view key = part.substr(0, nl);
    if (!plain_key(key)) continue;
    fsys::path p = dir / std::string(key);
    std::error_code ec;
    fsys::create_directories(p.parent_path(), ec);
    if (ec) continue;
    try {
      quarvel_platform::fs::write_file(p, part.substr(nl + 1));
    } catch (const std::system_error&) {
      // a key that names a folder already made for another key
    }
  }

  try {
    zarr::Array a = zarr::Store::open(work_dir()).open_array("/a");
    std::uint64_t chunk = 1;
    for (auto c : a.chunks()) {
      if (c > kMaxChunkElements) return 0;
      chunk *= c;
      if (chunk > kMaxChunkElements) return 0;
    }
    if (a.size() > kMaxElements) return 0;
    std::vector<zarr::Range> region;
    for (auto s : a.shape()) region.push_back({s / 3, s - s / 4});
    read(a, region);
    read(a, a.whole_region());
  } catch (const zarr::Error&) {
  }
  return 0;
}
