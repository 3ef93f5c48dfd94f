// The SEG-Y export bundle: the captured files against the source's own bytes
// (cut out by Python), copies and crops between stores, and the refusals of
// a bundle whose manifest or files disagree.

#include "quarvel_seismic_runtime/segy_export/bundle.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/testing/resource_use.hpp"
#include "quarvel_seismic_runtime/ingest/ingest_test_support.hpp"
#include "quarvel_seismic_runtime/ingest/segy.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"

namespace quarvel_seismic_runtime::segy_export {
namespace {

namespace fsys = std::filesystem;
using quarvel_platform::fs::read_file;
using quarvel_platform::fs::write_file;
using testing::expected_bytes;
using testing::ScratchDir;
using testing::segy_fixture;
using testing::store_error;

// Ingests the named fixture with default options, so the bundle under the returned root is the one
// the import captured by itself. The copy, crop and refusal tests use such stores as their
// sources.
fsys::path import(const ScratchDir& dir, const std::string& fixture, const std::string& name) {
  fsys::path root = dir / name;
  ingest::ingest_segy(segy_fixture(fixture), root, {});
  return root;
}

// A store without a bundle.
fsys::path plain_store(const ScratchDir& dir, const std::string& name) {
  // The shape stays 3 x 4 x 6 whatever is cropped or copied into the store, even a bundle of tens
  // of thousands of traces. The bundle functions therefore must not compare the trace count with
  // the target's own grid.
  fsys::path root = dir / name;
  auto w = storage::qmvol::QmvolWriter::create(root, testing::volume_of_shape(3, 4, 6), {3, 4, 6}, false);
  w.finalize();
  return root;
}

// Reads the file from its fixed place in the export folder, not through the paths in the manifest,
// so a wrong path in the descriptor cannot hide a misplaced file.
std::string bundle_file(const fsys::path& root, std::string_view file) {
  return read_file(root / std::string(kExportFolder) / std::string(file));
}

// Dereferences the optional unchecked, so the store must have a descriptor. A test that expects
// none looks at `segy_export` itself.
SegyExportDescriptor manifest_descriptor(const fsys::path& root) {
  return *storage::qmvol::load_qmvol_manifest(root / "manifest.json").volume.segy_export;
}

TEST(SegyExportBundle, CapturesTheSourceBytesOfEveryHeader) {
  ScratchDir dir;
  for (const std::string name : {"main_big", "main_little"}) {
    fsys::path root = import(dir, name, name);
    EXPECT_EQ(bundle_file(root, kTextHeadersFile), expected_bytes(name, ".text-headers.bin")) << name;
    // Three textual headers of 3200 bytes each, the same count the descriptor gives below as
    // `textual_header_count`.
    EXPECT_EQ(bundle_file(root, kTextHeadersFile).size(), 9600u);
    EXPECT_EQ(bundle_file(root, kBinaryHeaderFile), expected_bytes(name, ".binary-header.bin"));
    EXPECT_EQ(bundle_file(root, kTraceHeadersFile), expected_bytes(name, ".trace-headers.bin"));
    EXPECT_EQ(bundle_file(root, kTraceIndexFile), expected_bytes(name, ".trace-index.bin"));

    SegyExportDescriptor d = manifest_descriptor(root);
    EXPECT_EQ(d.schema_version, 1u);
    EXPECT_EQ(d.text_headers_path, "segy-export/text-headers.bin");
    EXPECT_EQ(d.binary_header_path, "segy-export/binary-header.bin");
    EXPECT_EQ(d.trace_headers_path, "segy-export/trace-headers.bin");
    EXPECT_EQ(d.trace_index_path, "segy-export/trace-index.bin");
    EXPECT_EQ(d.trace_count, 12u);
    EXPECT_EQ(d.textual_header_count, 3u);
    EXPECT_EQ(d.endianness, name == "main_big" ? "big" : "little");
    EXPECT_FALSE(d.contains_synthetic_traces);
  }
}

TEST(SegyExportBundle, TraceIndexFromAHeaderTableAgreesWithTheCapturedOne) {
  ingest::OpenedSurvey s = ingest::open_survey(segy_fixture("main_big"), {});
  // Works from the reader and the report alone, without a store. The result must encode to the
  // same bytes an import writes.
  const auto index = build_trace_index(s.reader, s.report);
  EXPECT_EQ(encode_trace_index(index), expected_bytes("main_big", ".trace-index.bin"));
  // Crossline-major: the first trace is the smallest inline and crossline.
  EXPECT_EQ(index.front(), (TraceIndexEntry{0, 0}));
  // The inline moves on while the crossline stands still, so the index keeps the traces in file
  // order and does not sort them by inline.
  EXPECT_EQ(index[1], (TraceIndexEntry{1, 0}));
  EXPECT_EQ(decode_trace_index(encode_trace_index(index)), index);
}

// Narrow value ranges go through a table, wide ones through a map; both
// give the same positions and the same refusals.
TEST(SegyExportBundle, GridIndexPositionsAndRefusals) {
  struct Case {
    std::vector<std::int64_t> inlines, crosslines;
  };
  // The first and third cases are narrow: -3..8 covers 12 values for 4 entries. The second is
  // wide, and its crosslines span the whole 64-bit range, where `high - low` does not fit a signed
  // integer. The third puts narrow ranges at both ends of the type.
  const Case cases[] = {
      {{-3, 0, 7, 8}, {100, 102, 104}},
      {{-4000000000, 5, 4000000000}, {INT64_MIN, 0, INT64_MAX}},
      {{INT64_MAX - 2, INT64_MAX}, {INT64_MIN, INT64_MIN + 1}},
  };
  for (const Case& c : cases) {
    GeometryReport report;
    report.inline_values = c.inlines;
    report.crossline_values = c.crosslines;
    const GridIndex index(report);
    for (std::size_t i = 0; i < c.inlines.size(); ++i) EXPECT_EQ(index.inline_position(c.inlines[i]), i);
    for (std::size_t i = 0; i < c.crosslines.size(); ++i) EXPECT_EQ(index.crossline_position(c.crosslines[i]), i);
    // Tries gaps inside the range and values far outside it. In the first case `back() - 1` is 7,
    // which is in the list, so the search below skips it. In the third, -5 minus the low value
    // INT64_MAX - 2 is below INT64_MIN, so a lookup that subtracts must not do it in signed
    // arithmetic.
    for (std::int64_t missing : {c.inlines.front() + 1, c.inlines.back() - 1, std::int64_t{-5}, std::int64_t{1} << 40})
      if (std::find(c.inlines.begin(), c.inlines.end(), missing) == c.inlines.end()) {
        EXPECT_EQ(store_error([&] { (void)index.inline_position(missing); }).text(),
                  fmt::format("inline header value {} is outside resolved geometry", missing));
      }
    // One past the last value, such as 105 after 104. After INT64_MAX that sum would overflow, so
    // 1 is used, which the list {INT64_MIN, 0, INT64_MAX} does not hold.
    const std::int64_t outside = c.crosslines.back() == INT64_MAX ? 1 : c.crosslines.back() + 1;
    EXPECT_EQ(store_error([&] { (void)index.crossline_position(outside); }).text(),
              fmt::format("crossline header value {} is outside resolved geometry", outside));
  }
  // With no values there is no lowest one to start a table from; the lookup must still end in the
  // ordinary refusal.
  const GridIndex empty{GeometryReport{}};
  EXPECT_EQ(store_error([&] { (void)empty.inline_position(0); }).text(),
            "inline header value 0 is outside resolved geometry");
}

TEST(SegyExportBundle, CropKeepsTheTracesInsideTheRanges) {
  ScratchDir dir;
  fsys::path source = import(dir, "main_big", "source");
  const auto source_index = decode_trace_index(bundle_file(source, kTraceIndexFile));
  const std::string source_headers = bundle_file(source, kTraceHeadersFile);
  struct Case {
    std::uint64_t i0, i1, x0, x1;
  };
  int n = 0;
  // The order matters: the target folders are numbered by it, and the checks after the loop name
  // crop0 and crop3. Add new cases at the end.
  for (const Case& c : {Case{2, 4, 0, 1}, Case{1, 3, 1, 3}, Case{0, 3, 0, 4}, Case{5, 6, 0, 4}, Case{0, 3, 2, 2}}) {
    fsys::path target = plain_store(dir, "crop" + std::to_string(n++));
    auto d = crop_store_segy_export(source, target, c.i0, c.i1, c.x0, c.x1);
    ASSERT_TRUE(d);
    std::vector<TraceIndexEntry> kept;
    std::string headers;
    for (std::size_t p = 0; p < source_index.size(); ++p) {
      const auto& e = source_index[p];
      if (e.inline_index >= c.i0 && e.inline_index < c.i1 && e.crossline_index >= c.x0 && e.crossline_index < c.x1) {
        // The subtraction cannot wrap, because the condition has already shown both indices to be
        // at or above their range starts. Cell (2, 0) cut by 2..4 and 0..1 becomes (0, 0).
        kept.push_back(
            {static_cast<std::uint32_t>(e.inline_index - c.i0), static_cast<std::uint32_t>(e.crossline_index - c.x0)});
        // Entry p of the index and the 240 bytes at 240 * p belong to the same trace, so both are
        // kept or dropped together and stay in source order.
        headers += source_headers.substr(240 * p, 240);
      }
    }
    EXPECT_EQ(decode_trace_index(bundle_file(target, kTraceIndexFile)), kept);
    EXPECT_EQ(bundle_file(target, kTraceHeadersFile), headers);
    EXPECT_EQ(bundle_file(target, kTextHeadersFile), bundle_file(source, kTextHeadersFile));
    EXPECT_EQ(bundle_file(target, kBinaryHeaderFile), bundle_file(source, kBinaryHeaderFile));
    SegyExportDescriptor expected = manifest_descriptor(source);
    // The trace count is the one field a crop changes. Paths are relative to the store root, and
    // the textual headers, binary header and byte order are carried over as they are.
    expected.trace_count = kept.size();
    EXPECT_EQ(*d, expected);
    EXPECT_EQ(manifest_descriptor(target), expected);
  }
  // (2..4, 0..1) holds one trace, (5..6, ...) and (.., 2..2) none.
  EXPECT_EQ(manifest_descriptor(dir / "crop0").trace_count, 1u);
  // A crop that keeps no trace still makes a bundle, with a descriptor and two empty files. A
  // missing result is reserved for a source without a bundle.
  EXPECT_EQ(manifest_descriptor(dir / "crop3").trace_count, 0u);
  EXPECT_EQ(bundle_file(dir / "crop3", kTraceIndexFile), "");
  EXPECT_EQ(bundle_file(dir / "crop3", kTraceHeadersFile), "");
}

// A bundle of `traces` records written straight into a plain store: the
// traces of a `ni` x `nx` grid in a scrambled order, every seventh cell left
// out (a sparse survey), each header record telling its trace apart.
SegyExportBundle synthetic_bundle(std::uint32_t ni, std::uint32_t nx) {
  SegyExportBundle b;
  b.text_headers = std::string(3200, 'C');
  b.binary_header = std::string(400, 'B');
  // Cells are numbered row by row, and those with remainder 3 modulo 7 get no trace. Cell (0, 3)
  // is the first of them, and the streamed crop test cuts out exactly that one.
  for (std::uint32_t i = 0; i < ni; ++i)
    for (std::uint32_t x = 0; x < nx; ++x)
      if ((i * nx + x) % 7 != 3) b.trace_index.push_back({i, x});
  // Blocks of neighbouring traces in reverse order, some rows swapped: runs
  // of kept records of every length.
  for (std::size_t k = 0; k + 97 <= b.trace_index.size(); k += 131)
    std::reverse(b.trace_index.begin() + static_cast<std::ptrdiff_t>(k),
                 b.trace_index.begin() + static_cast<std::ptrdiff_t>(k + 97));
  // Swaps two adjacent blocks of `nx` entries, then moves on by five blocks: with nx = 250,
  // entries 0..250 trade places with 250..500, and the next swap starts at 1250. Because cells are
  // left out, a block is not exactly one inline.
  for (std::size_t k = 0; k + 2 * nx < b.trace_index.size(); k += 5 * nx)
    std::swap_ranges(b.trace_index.begin() + static_cast<std::ptrdiff_t>(k),
                     b.trace_index.begin() + static_cast<std::ptrdiff_t>(k + nx),
                     b.trace_index.begin() + static_cast<std::ptrdiff_t>(k + nx));
  b.trace_headers.resize(240 * b.trace_index.size());
  // Filled after the shuffling, since the bytes depend on the position p in the file and not on
  // the grid cell. Record 1 starts with 31, 38, 45. Two records are equal only if their positions
  // differ by a multiple of 251, so a read that is off by one record shows.
  for (std::size_t p = 0; p < b.trace_index.size(); ++p)
    for (std::size_t c = 0; c < 240; ++c) b.trace_headers[240 * p + c] = static_cast<char>((p * 31 + c * 7) % 251);
  b.descriptor.schema_version = 1;
  b.descriptor.text_headers_path = export_relative_path(kTextHeadersFile);
  b.descriptor.binary_header_path = export_relative_path(kBinaryHeaderFile);
  b.descriptor.trace_headers_path = export_relative_path(kTraceHeadersFile);
  b.descriptor.trace_index_path = export_relative_path(kTraceIndexFile);
  // Must equal both the number of index entries and the number of 240-byte records; copies and
  // crops refuse a bundle in which they differ.
  b.descriptor.trace_count = b.trace_index.size();
  b.descriptor.textual_header_count = 1;
  b.descriptor.endianness = "big";
  // The opposite of what the main_big import records, so the comparisons with this descriptor show
  // that the flag is carried over and not reset.
  b.descriptor.contains_synthetic_traces = true;
  return b;
}

// The crop as the whole bundle in memory gives it: the kept entries shifted,
// their header records in source order.
std::pair<std::vector<TraceIndexEntry>, std::string> reference_crop(const SegyExportBundle& b, std::uint64_t i0,
                                                                    std::uint64_t i1, std::uint64_t x0,
                                                                    std::uint64_t x1) {
  std::vector<TraceIndexEntry> kept;
  std::string headers;
  for (std::size_t p = 0; p < b.trace_index.size(); ++p) {
    const auto& e = b.trace_index[p];
    // The bounds need no clipping or ordering first: an end past the grid excludes nothing, and
    // for a reversed range such as 9..4 no index passes both tests, so the result is empty.
    if (e.inline_index >= i0 && e.inline_index < i1 && e.crossline_index >= x0 && e.crossline_index < x1) {
      kept.push_back({static_cast<std::uint32_t>(e.inline_index - i0), static_cast<std::uint32_t>(e.crossline_index - x0)});
      headers += b.trace_headers.substr(240 * p, 240);
    }
  }
  return {kept, headers};
}

// More traces than one block of the index walk and runs longer than one
// positional read: every crop equals the whole-bundle filter byte for byte,
// and a copy is the source's files.
TEST(SegyExportBundle, StreamedCropsAndCopiesAreTheWholeBundlesBytes) {
  ScratchDir dir;
  const fsys::path source = plain_store(dir, "source");
  const SegyExportBundle b = synthetic_bundle(310, 250);
  // The grid has 77,500 cells, of which 11,071 are left out, leaving 66,429 traces. A smaller grid
  // could drop below the limit, and the crops would then no longer cross from one block to the
  // next.
  ASSERT_GT(b.trace_index.size(), 65536u);
  write_export_bundle(source, b);
  struct Case {
    const char* what;
    std::uint64_t i0, i1, x0, x1;
  };
  // Ranges may reach past the grid: 300..400 by 240..900 covers only the last ten inlines and ten
  // crosslines. Empty and reversed ranges are accepted and give empty bundles, not errors.
  const Case cases[] = {
      {"everything", 0, 310, 0, 250},       {"first inline", 0, 1, 0, 250},   {"last inline", 309, 310, 0, 250},
      {"first crossline", 0, 310, 0, 1},    {"last crossline", 0, 310, 249, 250},
      {"one corner trace", 309, 310, 249, 250}, {"one trace", 150, 151, 100, 101},
      {"a left-out cell", 0, 1, 3, 4},      {"the guide's 13 x 17", 104, 117, 104, 121},
      {"past the grid", 300, 400, 240, 900}, {"nothing", 5, 5, 0, 250},        {"reversed range", 9, 4, 0, 250},
  };
  // The loop variable has to be a reference into the array, because `&c - cases` below gives the
  // case number that names the target folder.
  for (const Case& c : cases) {
    const fsys::path target = plain_store(dir, std::string("crop-") + std::to_string(&c - cases));
    const auto d = crop_store_segy_export(source, target, c.i0, c.i1, c.x0, c.x1);
    ASSERT_TRUE(d) << c.what;
    const auto [kept, headers] = reference_crop(b, c.i0, c.i1, c.x0, c.x1);
    EXPECT_EQ(bundle_file(target, kTraceIndexFile), encode_trace_index(kept)) << c.what;
    EXPECT_EQ(bundle_file(target, kTraceHeadersFile), headers) << c.what;
    EXPECT_EQ(bundle_file(target, kTextHeadersFile), b.text_headers) << c.what;
    EXPECT_EQ(bundle_file(target, kBinaryHeaderFile), b.binary_header) << c.what;
    SegyExportDescriptor expected = b.descriptor;
    expected.trace_count = kept.size();
    EXPECT_EQ(*d, expected) << c.what;
    EXPECT_EQ(manifest_descriptor(target), expected) << c.what;
  }
  const fsys::path copy = plain_store(dir, "copy");
  ASSERT_TRUE(copy_store_segy_export(source, copy));
  for (auto file : {kTextHeadersFile, kBinaryHeaderFile, kTraceHeadersFile, kTraceIndexFile})
    EXPECT_EQ(bundle_file(copy, file), bundle_file(source, file));
  EXPECT_EQ(manifest_descriptor(copy), b.descriptor);
}

// A sparse survey's own bundle cut at its edges and to a single trace.
TEST(SegyExportBundle, CropsOfASparseSurvey) {
  ScratchDir dir;
  const fsys::path source = import(dir, "sparse_3x3", "source");
  // Reads the whole bundle into memory as the reference for the crops below. The dereference
  // relies on the import having recorded a descriptor.
  const SegyExportBundle b = *read_export_bundle(source);
  int n = 0;
  // The first and last inline, the last crossline, the middle cell, the first crossline and the
  // far corner of the 3 x 3 grid. A cell may hold no trace, so the count is compared with the
  // reference and not with the area.
  for (const auto& [i0, i1, x0, x1] : std::vector<std::array<std::uint64_t, 4>>{
           {0, 1, 0, 3}, {2, 3, 0, 3}, {0, 3, 2, 3}, {1, 2, 1, 2}, {0, 3, 0, 1}, {2, 3, 2, 3}}) {
    const fsys::path target = plain_store(dir, "crop" + std::to_string(n++));
    ASSERT_TRUE(crop_store_segy_export(source, target, i0, i1, x0, x1));
    const auto [kept, headers] = reference_crop(b, i0, i1, x0, x1);
    EXPECT_EQ(decode_trace_index(bundle_file(target, kTraceIndexFile)), kept);
    EXPECT_EQ(bundle_file(target, kTraceHeadersFile), headers);
    EXPECT_EQ(manifest_descriptor(target).trace_count, kept.size());
  }
}

// Neither a copy nor a crop holds a bundle file whole: with 134 MB of trace
// headers, what they hold stays far below it. The index spans many blocks
// of the crop's walk (read on several threads), and the crop straddles a
// boundary between two of them.
TEST(SegyExportBundle, CopyAndCropHoldAFewBlocksWhateverTheTraceCount) {
  ScratchDir dir;
  const fsys::path source = plain_store(dir, "source");
  constexpr std::uint32_t ni = 800, nx = 700;  // 560,000 traces, 4.48 MB of index
  {
    // The files are written one by one, because write_export_bundle takes a bundle with all its
    // headers in memory. The index string is released at the end of this block, before anything is
    // measured.
    const fsys::path folder = source / std::string(kExportFolder);
    fsys::create_directories(folder);
    write_file(folder / std::string(kTextHeadersFile), std::string(3200, ' '));
    write_file(folder / std::string(kBinaryHeaderFile), std::string(400, '\0'));
    std::string index(8 * std::size_t{ni} * nx, '\0');
    for (std::uint32_t p = 0; p < ni * nx; ++p) {
      // Entry p is the inline p / 700 and the crossline p % 700, four bytes each: entry 1401 is
      // (2, 1).
      const std::uint32_t e[2] = {p / nx, p % nx};
      std::memcpy(index.data() + 8 * std::size_t{p}, e, 8);
    }
    write_file(folder / std::string(kTraceIndexFile), index);
    // Headers of zeros, left as a hole: nothing of them is in memory here.
    write_file(folder / std::string(kTraceHeadersFile), "");
    // Extends the empty file to 134,400,000 bytes that read as zeros. The length has to be 240
    // times the trace count, or the copy and the crop would refuse the bundle.
    fsys::resize_file(folder / std::string(kTraceHeadersFile), 240 * std::uint64_t{ni} * nx);
    SegyExportDescriptor d = synthetic_bundle(1, 1).descriptor;
    d.trace_count = std::uint64_t{ni} * nx;
    // Only the manifest is patched here; write_export_bundle would replace the folder that has
    // just been filled.
    patch_store_manifest_descriptor(source, d);
  }
  const std::uint64_t headers = 240 * std::uint64_t{ni} * nx;
  // The steps return void because ASSERT_TRUE returns from the function it stands in. A failed
  // assertion leaves only its lambda, and the loop goes on to the measurement.
  const std::function<void(const fsys::path&)> steps[] = {
      [&](const fsys::path& target) { ASSERT_TRUE(copy_store_segy_export(source, target)); },
      [&](const fsys::path& target) {
        // Inlines 740..760 are entries 518,000 to 531,999 of the index. With blocks of 65,536
        // entries, the boundary at 524,288 falls among them.
        const auto d = crop_store_segy_export(source, target, 740, 760, 0, nx);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->trace_count, 20u * nx);
      },
  };
  int n = 0;
  for (const auto& step : steps) {
    const fsys::path target = plain_store(dir, "target" + std::to_string(n++));
    // Created after the target store, so that writing the plain volume does not count towards the
    // growth of the step.
    const quarvel_platform::testing::PeakGrowth peak;
    step(target);
    const auto growth = peak.growth();
    // Ends the whole test, so the size and content checks after the loop do not run where the peak
    // cannot be read.
    if (!growth) GTEST_SKIP() << "no peak resident size to read";
    // The limit is 33.6 MB. `n` has already been advanced, so the message calls the copy step 1
    // although its folder is target0.
    EXPECT_LT(*growth, headers / 4) << "step " << n;
  }
  EXPECT_EQ(fsys::file_size(dir / "target0" / std::string(kExportFolder) / std::string(kTraceHeadersFile)), headers);
  EXPECT_EQ(fsys::file_size(dir / "target1" / std::string(kExportFolder) / std::string(kTraceHeadersFile)),
            240u * 20 * nx);
  std::vector<TraceIndexEntry> kept;
  for (std::uint32_t i = 0; i < 20; ++i)
    for (std::uint32_t x = 0; x < nx; ++x) kept.push_back({i, x});
  EXPECT_EQ(bundle_file(dir / "target1", kTraceIndexFile), encode_trace_index(kept));
}

TEST(SegyExportBundle, CopyReplacesTheTargetsBundleAndDescriptor) {
  ScratchDir dir;
  fsys::path source = import(dir, "main_big", "source");
  fsys::path target = import(dir, "sparse_3x3", "target");
  // A file no descriptor mentions: it disappears only if the folder is replaced as a whole, not if
  // the four bundle files are merely overwritten.
  write_file(target / "segy-export" / "stale.bin", "old");
  auto d = copy_store_segy_export(source, target);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, manifest_descriptor(source));
  EXPECT_EQ(manifest_descriptor(target), manifest_descriptor(source));
  EXPECT_FALSE(fsys::exists(target / "segy-export" / "stale.bin"));
  for (auto file : {kTextHeadersFile, kBinaryHeaderFile, kTraceHeadersFile, kTraceIndexFile})
    EXPECT_EQ(bundle_file(target, file), bundle_file(source, file));
  // The rest of the target's manifest is its own.
  auto target_volume = storage::qmvol::load_qmvol_manifest(target / "manifest.json").volume;
  // The target keeps its 3 x 3 grid although the copied bundle now describes 12 traces; a copy
  // does not match the two.
  EXPECT_EQ(target_volume.shape, (std::array<std::uint64_t, 3>{3, 3, 5}));
}

TEST(SegyExportBundle, AStoreWithoutABundleGivesNothingAndCreatesNothing) {
  ScratchDir dir;
  fsys::path source = plain_store(dir, "plain");
  fsys::path target = plain_store(dir, "target");
  // Taken before the calls and compared as bytes, so that even a rewrite that only changed the
  // formatting would show.
  const std::string manifest = read_file(target / "manifest.json");
  EXPECT_FALSE(copy_store_segy_export(source, target));
  EXPECT_FALSE(crop_store_segy_export(source, target, 0, 3, 0, 4));
  EXPECT_FALSE(read_export_bundle(source));
  EXPECT_FALSE(fsys::exists(target / "segy-export"));
  EXPECT_EQ(read_file(target / "manifest.json"), manifest);
}

TEST(SegyExportBundle, RefusesBundlesThatDisagreeWithTheirManifest) {
  ScratchDir dir;
  fsys::path source = import(dir, "main_big", "source");
  // Exactly the 2880 bytes that 12 trace headers take, so a path leading here cannot be refused
  // for the file's length and has to be caught by the path check.
  write_file(dir / "outside.bin", std::string(240 * 12, 'x'));
  const std::string good_manifest = read_file(source / "manifest.json");
  const std::string good_index = bundle_file(source, kTraceIndexFile);
  // Starts from the intact manifest on each call. `from` includes the JSON quotes and so matches a
  // whole string value; if it were not found, `replace` would throw.
  auto with_manifest_path = [&](const std::string& from, const std::string& to) {
    std::string m = good_manifest;
    m.replace(m.find(from), from.size(), to);
    write_file(source / "manifest.json", m);
  };
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string message;
  };
  const std::string header_path = "\"segy-export/trace-headers.bin\"";
  // A length of 12 is no multiple of the 8-byte entry, while 88 bytes are 11 whole entries and
  // fail only against the manifest's count. In the NUL case the JSON escape decodes to a zero
  // byte, and the message shows the path only up to it.
  const Case cases[] = {
      {"12-byte index", [&] { write_file(source / "segy-export/trace-index.bin", std::string(12, '\0')); },
       "invalid SEG-Y trace index byte length 12"},
      {"short index", [&] { write_file(source / "segy-export/trace-index.bin", good_index.substr(0, 88)); },
       "captured SEG-Y trace index count 11 does not match manifest descriptor count 12"},
      {"short headers", [&] { write_file(source / "segy-export/trace-headers.bin", std::string(240 * 11, 'h')); },
       "captured SEG-Y trace header byte length 2640 does not match expected 2880"},
      {"parent path", [&] { with_manifest_path(header_path, "\"../outside.bin\""); },
       "SEG-Y export bundle path `../outside.bin` leaves its folder through `..`"},
      {"inner parent path", [&] { with_manifest_path(header_path, "\"segy-export/../../outside.bin\""); },
       "SEG-Y export bundle path `segy-export/../../outside.bin` leaves its folder through `..`"},
      {"absolute path", [&] { with_manifest_path(header_path, "\"" + (dir / "outside.bin").string() + "\""); },
       "SEG-Y export bundle path `" + (dir / "outside.bin").string() + "` is absolute"},
      {"empty segment", [&] { with_manifest_path(header_path, "\"segy-export//trace-headers.bin\""); },
       "SEG-Y export bundle path `segy-export//trace-headers.bin` has an empty segment"},
      {"NUL", [&] { with_manifest_path(header_path, "\"segy-export/x\\u0000y\""); },
       "SEG-Y export bundle path `segy-export/x` contains a NUL byte"},
      {"empty path", [&] { with_manifest_path(header_path, "\"\""); }, "SEG-Y export bundle path is empty"},
  };
  for (const Case& c : cases) {
    fsys::path target = plain_store(dir, std::string("target-") + std::to_string(&c - cases));
    c.damage();
    // Copy and crop share one target and must give the same message. The folder check after them
    // shows that both refuse before they create anything there.
    EXPECT_EQ(store_error([&] { copy_store_segy_export(source, target); }).text(), c.message) << c.what;
    EXPECT_EQ(store_error([&] { crop_store_segy_export(source, target, 0, 3, 0, 4); }).text(), c.message) << c.what;
    EXPECT_FALSE(fsys::exists(target / "segy-export")) << c.what;
    // Undoes the damage whichever file it hit, so the next case fails for its own reason only. A
    // failed EXPECT does not stop the loop, so this still runs.
    write_file(source / "manifest.json", good_manifest);
    write_file(source / "segy-export/trace-index.bin", good_index);
    write_file(source / "segy-export/trace-headers.bin", expected_bytes("main_big", ".trace-headers.bin"));
  }
}

TEST(SegyExportBundle, WritingReplacesALinkedFolderWithoutFollowingIt) {
  ScratchDir dir;
  fsys::path source = import(dir, "main_big", "source");
  fsys::path target = plain_store(dir, "target");
  fsys::create_directory(dir / "elsewhere");
  // Serves as the witness: clearing the folder through the link would delete this file.
  write_file(dir / "elsewhere" / "keep.bin", "keep");
  fsys::create_directory_symlink(dir / "elsewhere", target / "segy-export");
  ASSERT_TRUE(copy_store_segy_export(source, target));
  EXPECT_FALSE(fsys::is_symlink(target / "segy-export"));
  EXPECT_EQ(read_file(dir / "elsewhere" / "keep.bin"), "keep");
  EXPECT_EQ(bundle_file(target, kTraceIndexFile), bundle_file(source, kTraceIndexFile));
}

TEST(SegyExportBundle, ManifestPatchGoesThroughATemporarySibling) {
  ScratchDir dir;
  fsys::path root = plain_store(dir, "store");
  struct stat before {};
  ASSERT_EQ(::stat((root / "manifest.json").c_str(), &before), 0);
  SegyExportDescriptor d;
  d.schema_version = 1;
  // No bundle file exists in this store, so the patch must record the descriptor as given, without
  // looking for the files it describes.
  d.trace_count = 7;
  d.endianness = "big";
  patch_store_manifest_descriptor(root, d);
  struct stat after {};
  ASSERT_EQ(::stat((root / "manifest.json").c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);  // renamed over, never truncated in place
  EXPECT_EQ(manifest_descriptor(root), d);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fsys::directory_iterator(root)) ++entries;
  EXPECT_EQ(entries, 2u);  // manifest.json and amplitude.bin, no temporary left
  // An empty optional takes the descriptor out again, and the manifest must still load as a valid
  // one.
  patch_store_manifest_descriptor(root, std::nullopt);
  EXPECT_FALSE(storage::qmvol::load_qmvol_manifest(root / "manifest.json").volume.segy_export);
  // A manifest that is not one is refused as JSON.
  write_file(root / "manifest.json", "{}");
  // The text `{}` is well-formed JSON, so the refusal comes from reading it as a qmvol manifest,
  // yet it has the same error kind.
  EXPECT_EQ(store_error([&] { patch_store_manifest_descriptor(root, d); }).kind(), SeismicStoreErrorKind::Json);
}

}  // namespace
}  // namespace quarvel_seismic_runtime::segy_export
