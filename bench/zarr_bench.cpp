// Zarr read throughput on one thread: a [512, 512, 512] float32 v2 array,
// blosc-lz4 with shuffle, chunks (64, 64, 128), written by python3-zarr.
// Read whole and as the 64 tile columns a legacy volume store hands out
// ([64, 64, 512] each), against python3-zarr on the same regions (blosc on
// one thread) and against the floor: blosc_decompress_ctx over every chunk
// file back to back.
//
// Run: build-bench/zarr_bench [repeats]   (needs Debian's python3-zarr)

#include <blosc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/tree.hpp"
#include "quarvel_platform/json/value.hpp"
#include "quarvel_platform/testing/process_for_tests.hpp"
#include "quarvel_platform/zarr/zarr.hpp"

namespace zarr = quarvel_platform::zarr;
namespace json = quarvel_platform::json;
namespace fsys = std::filesystem;

namespace {

using quarvel_bench::best_ms;

// Times several ways of reading the same 512 MiB array, which the Python script first writes into
// a temporary directory. All buffers are allocated and all compressed chunks loaded before the
// rounds start, so that cost stays out of the timings, except in the variants that include file
// reads or a fresh vector on purpose. Python is timed in its own process before and after the
// rounds, and the table at the end sets the best times side by side. kN is the edge of the cube
// and kTile the edge of a tile column.
constexpr std::uint64_t kN = 512;
constexpr std::uint64_t kTile = 64;

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number becomes 0 through atoi and is raised to 1, so each variant runs at
  // least once and no minimum keeps its 1e300 start value.
  int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string script = std::string(QUARVEL_SOURCE_ROOT) + "/bench/zarr_bench.py";
  auto dir = quarvel_platform::fs::TempDir::create("quarvel-zarr-bench-");
  fmt::print("writing the array with python3-zarr ...\n");
  if (quarvel_platform::testing::run_program({"/usr/bin/python3", script, "write", dir.path().string()}).status != 0) {
    fmt::print("python3-zarr could not write the array (run scripts/setup)\n");
    return 1;
  }
  const fsys::path array_dir = dir.path() / "a";

  // The floor: every chunk file in memory, decompressed back to back.
  std::vector<std::string> chunks;
  std::uint64_t stored = 0;
  for (const auto& e : fsys::directory_iterator(array_dir)) {
    // Names starting with a dot are the array's metadata, such as .zarray, and not blosc data.
    // Every other entry is taken for a chunk, so this relies on chunk files lying directly in the
    // array directory. The files list below must skip the same names, or the two floors would
    // cover different work.
    if (e.path().filename().string().front() == '.') continue;
    chunks.push_back(quarvel_platform::fs::read_file(e.path()));
    stored += chunks.back().size();
  }
  // Room for one decompressed chunk: 64 * 64 * 128 floats of 4 bytes are 2,097,152 bytes. Each
  // chunk overwrites the last, and none is smaller at the edges because 512 divides evenly by 64
  // and 128.
  std::vector<char> chunk_out(64 * 64 * 128 * 4);
  std::vector<fsys::path> files;
  for (const auto& e : fsys::directory_iterator(array_dir))
    if (e.path().filename().string().front() != '.') files.push_back(e.path());
  zarr::Array a = zarr::Store::open(dir.path()).open_array("/a");
  std::vector<float> whole(kN * kN * kN);
  std::vector<float> tile(kTile * kTile * kN);

  // The script's whole standard output is parsed as one JSON document, so a stray print in its
  // time mode would break the parse.
  auto py_time = [&] {
    auto py = quarvel_platform::testing::run_program(
        {"/usr/bin/python3", script, "time", dir.path().string(), std::to_string(repeats)});
    if (py.status != 0) {
      fmt::print("python3-zarr timing failed\n");
      std::exit(1);
    }
    return json::parse(py.out);
  };
  json::Value p1 = py_time();

  // Each round runs every variant once, so a change in the machine's load
  // touches them alike; the best round of each counts.
  double floor_ms = 1e300, floor_files_ms = 1e300, whole_ms = 1e300, whole_alloc_ms = 1e300, tiles_ms = 1e300;
  for (int round = 0; round < repeats; ++round) {
    floor_ms = std::min(floor_ms, best_ms(1, [&] {
                          // Blosc returns the number of bytes it decompressed, so zero or less is
                          // a failure. Aborting keeps a chunk that did no work from making the
                          // floor look faster.
                          for (const auto& c : chunks)
                            if (blosc_decompress_ctx(c.data(), chunk_out.data(), chunk_out.size(), 1) <= 0)
                              std::abort();
                        }));
    // The same with each file read from the page cache first.
    floor_files_ms = std::min(floor_files_ms, best_ms(1, [&] {
                                for (const auto& f : files) {
                                  std::string c = quarvel_platform::fs::read_file(f);
                                  if (blosc_decompress_ctx(c.data(), chunk_out.data(), chunk_out.size(), 1) <= 0)
                                    std::abort();
                                }
                              }));
    whole_ms = std::min(whole_ms, best_ms(1, [&] {
                          a.read_into(a.whole_region(), zarr::DataType::Float32, whole.data(), whole.size());
                        }));
    whole_alloc_ms = std::min(whole_alloc_ms, best_ms(1, [&] {
                                // Includes allocating the result vector. The one-element
                                // comparison relies on whole having been filled by the read_into
                                // just before it in the same round, so the two variants must stay
                                // in this order.
                                std::vector<float> v = a.read_all<float>();
                                if (v[12345] != whole[12345]) std::abort();
                              }));
    tiles_ms = std::min(tiles_ms, best_ms(1, [&] {
                          for (std::uint64_t i = 0; i < kN; i += kTile)
                            for (std::uint64_t x = 0; x < kN; x += kTile) {
                              // Tile edges fall on chunk edges, so a tile is exactly 512 / 128 = 4
                              // whole chunks and no chunk belongs to two tiles. A tile size that
                              // is not a multiple of 64 would decompress some chunks more than
                              // once, and the comparison with the floor would no longer be for
                              // equal work.
                              std::vector<zarr::Range> r = {{i, i + kTile}, {x, x + kTile}, {0, kN}};
                              a.read_into(r, zarr::DataType::Float32, tile.data(), tile.size());
                            }
                        }));
  }
  json::Value p2 = py_time();
  // Taking the lower of the runs before and after the rounds keeps a busy spell on one side from
  // flattering our ratio.
  double py_whole_ms = std::min(p1.find("whole_ms")->as_f64(), p2.find("whole_ms")->as_f64());
  double py_tiles_ms = std::min(p1.find("tiles_ms")->as_f64(), p2.find("tiles_ms")->as_f64());

  const double mib = static_cast<double>(kN * kN * kN * 4) / (1 << 20);
  auto rate = [&](double ms) { return mib / (ms / 1000.0); };
  fmt::print("\n[512, 512, 512] float32, blosc-lz4 shuffle, chunks (64, 64, 128): {:.0f} MiB, stored {:.0f} MiB "
             "in {} chunk files; best of {} rounds, one thread\n",
             mib, static_cast<double>(stored) / (1 << 20), chunks.size(), repeats);
  fmt::print("  {:<52} {:>9} {:>9}\n", "", "ms", "MiB/s");
  auto row = [&](const char* what, double ms) { fmt::print("  {:<52} {:>9.1f} {:>9.0f}\n", what, ms, rate(ms)); };
  row("floor: blosc_decompress_ctx, chunks in memory", floor_ms);
  row("floor with each chunk file read first", floor_files_ms);
  row("ours: whole array into a buffer", whole_ms);
  row("ours: whole array, read_all (fresh vector)", whole_alloc_ms);
  row("ours: 64 tile columns [64, 64, 512]", tiles_ms);
  row("python3-zarr: whole array z[...]", py_whole_ms);
  row("python3-zarr: 64 tile columns", py_tiles_ms);
  // Both sides move the same bytes, so the throughput ratio is the inverse time ratio: 300 ms for
  // Python against 150 ms here prints 2.00. Higher is better in this line, lower in the next.
  fmt::print("  ours / python3-zarr throughput: whole {:.2f}, tile columns {:.2f} (goal >= 1.5)\n",
             py_whole_ms / whole_ms, py_tiles_ms / tiles_ms);
  fmt::print("  ours / floor time: whole {:.2f}, tile columns {:.2f} (goal <= 1.2; with file reads {:.2f}, {:.2f})\n",
             whole_ms / floor_ms, tiles_ms / floor_ms, whole_ms / floor_files_ms, tiles_ms / floor_files_ms);
  return 0;
}
