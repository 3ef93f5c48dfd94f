// The import's one pass over a SEG-Y file: the columns it keeps against a
// header table loaded by the reader, the spooled headers and binary header
// against the export bundle's own reads, the source hash against a walk of
// the file, a file that grows while it is read, and the spool left nowhere.

#include "quarvel_seismic_runtime/ingest/header_pass.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/hash/content_hash.hpp"
#include "quarvel_platform/testing/resource_use.hpp"
#include "quarvel_seismic_runtime/ingest/ingest_test_support.hpp"
#include "quarvel_seismic_runtime/ingest/segy.hpp"
#include "quarvel_seismic_runtime/segy_export/bundle.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"

namespace quarvel_seismic_runtime::ingest {
namespace {

namespace fsys = std::filesystem;
namespace sio = quarvel_seismic_io;
using testing::ScratchDir;
using testing::segy_fixture;

// What the walk of a single file feeds, under `prefix`.
std::string walked(const fsys::path& file, std::string_view prefix) {
  quarvel_platform::hash::ContentHasher h;
  h.text(prefix);
  quarvel_platform::hash::hash_tree_into(file, "", h);
  return h.finish(prefix);
}

SourceContentHashSlot framed(std::string_view prefix) {
  SourceContentHashSlot slot;
  slot.hasher.text(prefix);
  slot.hasher.text("");
  slot.hasher.text("file");
  return slot;
}

template <typename T>
std::vector<std::int64_t> widened(const std::vector<T>& v) {
  return {v.begin(), v.end()};
}

TEST(HeaderPass, KeepsWhatTheGeometryAndPlacementNeedAndSpoolsTheHeaders) {
  for (const std::string name : {"main_big", "main_little", "sparse_3x3", "units_mostly_1"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    const fsys::path source = segy_fixture(name);
    const auto reader = sio::reader::SegyReader::open(source);
    const auto fields = spatial_header_fields(reader.header_mapping(), sio::reader::INLINE_3D,
                                              sio::reader::CROSSLINE_3D);
    SourceContentHashSlot slot = framed("seismic-source");
    std::uint64_t rows = 0;
    fsys::path spool;
    {
      SurveyHeaders h = read_survey_headers(reader, fields[0], fields[1], dir.path(), &slot);
      rows = h.rows();
      EXPECT_EQ(rows, reader.summary().trace_count);
      const auto table = reader.load_trace_headers(fields, sio::reader::TraceSelection::All());
      EXPECT_EQ(widened(h.inline_values), table.columns[0].values);
      EXPECT_EQ(widened(h.crossline_values), table.columns[1].values);
      EXPECT_EQ(widened(h.cdp_x), table.columns[2].values);
      EXPECT_EQ(widened(h.cdp_y), table.columns[3].values);
      EXPECT_EQ(widened(h.scalco), table.columns[4].values);
      std::vector<std::uint64_t> counts(65536, 0);
      for (std::int64_t u : table.columns[5].values) ++counts[static_cast<std::size_t>(u + 32768)];
      EXPECT_EQ(h.unit_counts, counts);
      EXPECT_EQ(h.binary_header, segy_export::read_binary_header(source));
      spool = h.spool.path();
      EXPECT_EQ(spool.parent_path(), dir.path());
      EXPECT_EQ(quarvel_platform::fs::read_file(spool), segy_export::read_trace_headers(source, reader.summary()));
      h.release_placement();
      EXPECT_TRUE(h.cdp_x.empty() && h.scalco.empty());
      EXPECT_EQ(h.inline_values.size(), rows);
    }
    // Not moved into a store: gone with the pass's result.
    EXPECT_FALSE(fsys::exists(spool));
    EXPECT_TRUE(fsys::is_empty(dir.path()));
    EXPECT_EQ(slot.state, SourceContentHashSlot::State::Fed);
    EXPECT_EQ(slot.hasher.finish("seismic-source"), walked(source, "seismic-source"));
  }
}

TEST(HeaderPass, AFileThatGrewIsNotTheFileHashed) {
  ScratchDir dir;
  const fsys::path copy = dir / "grown.sgy";
  fsys::copy_file(segy_fixture("main_big"), copy);
  const auto reader = sio::reader::SegyReader::open(copy);
  {
    std::ofstream out(copy, std::ios::binary | std::ios::app);
    out << "more";
  }
  SourceContentHashSlot slot = framed("p");
  SurveyHeaders h =
      read_survey_headers(reader, sio::reader::INLINE_3D, sio::reader::CROSSLINE_3D, dir.path(), &slot);
  EXPECT_EQ(h.rows(), reader.summary().trace_count);
  EXPECT_EQ(slot.state, SourceContentHashSlot::State::Changed);
}

TEST(HeaderPass, TheImportMovesTheSpoolIntoItsBundle) {
  ScratchDir dir;
  const fsys::path root = dir / "nested" / "store.qmvol";
  SourceContentHashSlot slot = framed("seismic-source");
  IngestOptions options;
  options.source_hash = &slot;
  // The store's folder does not exist yet: the spool waits in the nearest one that does.
  EXPECT_EQ(header_spool_folder(root), dir.path());
  ingest_segy(segy_fixture("main_little"), root, options);
  EXPECT_EQ(slot.hasher.finish("seismic-source"), walked(segy_fixture("main_little"), "seismic-source"));
  const auto reader = sio::reader::SegyReader::open(segy_fixture("main_little"));
  EXPECT_EQ(quarvel_platform::fs::read_file(root / "segy-export/trace-headers.bin"),
            segy_export::read_trace_headers(segy_fixture("main_little"), reader.summary()));
  // Nothing but the store is left beside it.
  std::vector<std::string> names;
  for (const auto& e : fsys::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"nested"});
  names.clear();
  for (const auto& e : fsys::directory_iterator(dir / "nested")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"store.qmvol"});
  // A refused survey leaves no spool either.
  EXPECT_THROW(ingest_segy(segy_fixture("duplicate"), dir / "refused.qmvol", options), SeismicStoreError);
  names.clear();
  for (const auto& e : fsys::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"nested"});
}

using quarvel_platform::testing::bytes_read;

// A survey of `ni` x `nx` traces made of main_big's headers and first trace,
// the inline and crossline numbers rewritten (big-endian, bytes 189 and 193).
fsys::path grown_survey(const fsys::path& at, int ni, int nx) {
  const std::string source = quarvel_platform::fs::read_file(segy_fixture("main_big"));
  const auto reader = sio::reader::SegyReader::open(segy_fixture("main_big"));
  const auto first = static_cast<std::size_t>(reader.summary().first_trace_offset);
  const auto size = static_cast<std::size_t>(reader.summary().trace_size_bytes);
  std::string out = source.substr(0, first);
  std::string trace = source.substr(first, size);
  auto put = [&](std::size_t offset, std::int32_t v) {
    for (int b = 0; b < 4; ++b) trace[offset + b] = static_cast<char>(static_cast<std::uint32_t>(v) >> (24 - 8 * b));
  };
  for (int i = 0; i < ni; ++i)
    for (int x = 0; x < nx; ++x) {
      put(188, 100 + i);
      put(192, 1000 + x);
      out += trace;
    }
  quarvel_platform::fs::write_file(at, out);
  return at;
}

// An import reads its file twice: once whole for the headers and the
// source's hash, once for the samples; nothing else of it.
TEST(HeaderPass, AnImportReadsItsFileTwice) {
  ScratchDir dir;
  const fsys::path source = grown_survey(dir / "grown.sgy", 60, 70);
  const std::uint64_t size = fsys::file_size(source);
  ASSERT_GT(size, 1000000u);
  SourceContentHashSlot slot = framed("seismic-source");
  IngestOptions options;
  options.source_hash = &slot;
  const std::uint64_t before = bytes_read();
  if (before == 0) GTEST_SKIP() << "no /proc/self/io to count reads with";
  ingest_segy(source, dir / "store.qmvol", options);
  const std::uint64_t read = bytes_read() - before;
  EXPECT_GE(read, 2 * size);
  // The rest: the inspection, the first trace header, the store's manifest.
  EXPECT_LE(read, 2 * size + 64 * 1024);
  EXPECT_EQ(slot.hasher.finish("seismic-source"), walked(source, "seismic-source"));
}

}  // namespace
}  // namespace quarvel_seismic_runtime::ingest
