#include <gtest/gtest.h>

#include <random>

#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"
#include "quarvel_seismic_runtime/storage/section_assembler.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"

namespace quarvel_seismic_runtime::storage {
namespace {

namespace fs = std::filesystem;
using qmvol::QmvolReader;
using qmvol::QmvolWriter;
using section_assembler::read_section_plane;
using testing::error_of;
using testing::ScratchDir;
using testing::volume_of_shape;

// The seed alone decides the values, so a failing comparison repeats on the next run. Values lie
// in [-1, 1), which keeps them apart from the 99 used as padding further down.
DenseVolume random_volume(const Shape3& shape, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  DenseVolume v{shape, std::vector<float>(shape[0] * shape[1] * shape[2])};
  for (float& f : v.values) f = dist(rng);
  return v;
}

// Occupancy has one byte per trace and no sample dimension, so shape[2] is not used. Values are 0
// or 1, never the 7 that the tests write as padding.
DenseOccupancy random_occupancy(const Shape3& shape, unsigned seed) {
  std::mt19937 rng(seed);
  DenseOccupancy o{{shape[0], shape[1]}, std::vector<std::uint8_t>(shape[0] * shape[1])};
  for (auto& b : o.values) b = static_cast<std::uint8_t>(rng() % 2);
  return o;
}

// Records the calls a dense write makes.
class RecordingWriter final : public VolumeStoreWriter {
 public:
  // Members are initialised in the order they are declared, so volume_ is filled first and
  // geometry_ can take the shape from it; v has already been moved from by then.
  RecordingWriter(VolumeMetadata v, Shape3 tile) : volume_(std::move(v)), geometry_(volume_.shape, tile) {}
  const VolumeMetadata& volume() const override { return volume_; }
  const TileGeometry& tile_geometry() const override { return geometry_; }
  // Copies the values out, since the span is only lent for the call and the test looks at the
  // tiles after the write has returned.
  void write_tile(const TileCoord& t, std::span<const float> a) override {
    calls.push_back(fmt_call("amp", t));
    tiles.emplace_back(a.begin(), a.end());
  }
  void write_tile_occupancy(const TileCoord& t, std::span<const std::uint8_t>) override {
    calls.push_back(fmt_call("occ", t));
  }
  void finalize() override { calls.push_back("finalize"); }
  std::vector<std::string> calls;
  std::vector<std::vector<float>> tiles;

 private:
  static std::string fmt_call(const char* what, const TileCoord& t) {
    return std::string(what) + "(" + std::to_string(t.inline_tile) + "," + std::to_string(t.xline_tile) + ")";
  }
  // Must stay declared above geometry_, whose initialiser reads volume_.shape.
  VolumeMetadata volume_;
  TileGeometry geometry_;
};

// Serves tiles from another reader, failing or dropping occupancy on demand.
class FaultyReader final : public VolumeStoreReader {
 public:
  explicit FaultyReader(const VolumeStoreReader& inner) : inner_(inner) {}
  const VolumeMetadata& volume() const override { return inner_.volume(); }
  const TileGeometry& tile_geometry() const override { return inner_.tile_geometry(); }
  StoreBuffer<float> read_tile(const TileCoord& t) const override {
    // Counts every read from 1, so fail_at = 3 lets two tiles through and throws on the third. The
    // default of -1 is below any count reached and never matches.
    if (++reads_ == fail_at) throw SeismicStoreError::message("tile read failed");
    // Three values whatever the tile shape, to drive the length checks of the callers.
    if (short_tiles) return StoreBuffer<float>::owned(std::vector<float>(3));
    return inner_.read_tile(t);
  }
  std::optional<StoreBuffer<std::uint8_t>> read_tile_occupancy(const TileCoord& t) const override {
    // Tile (0, 0) still answers from the inner reader while the others report no occupancy, giving
    // a store that is only partly covered.
    if (occupancy_only_first && !(t == TileCoord{0, 0})) return std::nullopt;
    return inner_.read_tile_occupancy(t);
  }
  int fail_at = -1;
  bool short_tiles = false;
  bool occupancy_only_first = false;

 private:
  // Held by reference, so the wrapped reader must outlive this one.
  const VolumeStoreReader& inner_;
  // Mutable because read_tile is const but still has to count its calls.
  mutable int reads_ = 0;
};

TEST(DenseVolumes, WriteOrderAndZeroPadding) {
  const Shape3 shape{10, 7, 50};
  // Tiles of 4 by 4 over 10 by 7 traces give a grid of 3 by 2, with partial tiles in the last row
  // and the last column.
  RecordingWriter w(volume_of_shape(10, 7, 50), {4, 4, 50});
  auto v = random_volume(shape, 1);
  write_dense_volume(w, v, std::nullopt);
  // Tiles come row by row with the crossline index running fastest. The list has no "finalize":
  // write_dense_volume leaves that to its caller.
  EXPECT_EQ(w.calls,
            (std::vector<std::string>{"amp(0,0)", "amp(0,1)", "amp(1,0)", "amp(1,1)", "amp(2,0)", "amp(2,1)"}));
  // Tile (2, 1): effective [2, 3]; rows 2-3 and column 3 stay zero.
  const auto& last = w.tiles.back();
  for (std::uint64_t li = 0; li < 4; ++li)
    for (std::uint64_t lx = 0; lx < 4; ++lx)
      for (std::uint64_t s = 0; s < 50; ++s) {
        // Rows of a tile are 4 traces apart even where fewer are real. For li = 1, lx = 2, s = 0
        // the index is (1 * 4 + 2) * 50 = 300, which holds volume position (9, 6, 0).
        const float got = last[(li * 4 + lx) * 50 + s];
        if (li >= 2 || lx >= 3) EXPECT_EQ(got, 0.0f);
        else EXPECT_EQ(got, v.at(8 + li, 4 + lx, s));
      }
  RecordingWriter wo(volume_of_shape(10, 7, 50), {4, 4, 50});
  write_dense_volume(wo, v, random_occupancy(shape, 2));
  EXPECT_EQ(wo.calls[0], "amp(0,0)");
  EXPECT_EQ(wo.calls[1], "occ(0,0)");
  // Six tiles with one amplitude and one occupancy call each.
  EXPECT_EQ(wo.calls.size(), 12u);
  // Wrong shapes are refused before anything is written.
  RecordingWriter bad(volume_of_shape(10, 7, 50), {4, 4, 50});
  // The shape still reads [10, 7, 50] and only the value count is off by one, so the count must be
  // checked apart from the shape.
  auto wrong = v;
  wrong.values.pop_back();
  EXPECT_EQ(error_of([&] { write_dense_volume(bad, wrong, std::nullopt); }),
            "dense volume shape mismatch: expected [10, 7, 50] (3500 values), found [10, 7, 50] (3499 values)");
  // Consistent in itself, 10 * 6 = 60 values, but it does not fit the volume. The amplitudes are
  // valid here, so the empty call list below shows that occupancy is checked before the first
  // amplitude tile goes out.
  DenseOccupancy short_occ{{10, 6}, std::vector<std::uint8_t>(60)};
  EXPECT_EQ(error_of([&] { write_dense_volume(bad, v, short_occ); }),
            "dense occupancy shape mismatch: expected [10, 7] (70 values), found [10, 6] (60 values)");
  EXPECT_TRUE(bad.calls.empty());
}

TEST(DenseVolumes, RoundTripThroughAStore) {
  ScratchDir dir;
  const Shape3 shape{10, 7, 50};
  auto v = random_volume(shape, 3);
  auto o = random_occupancy(shape, 4);
  auto w = QmvolWriter::create(dir / "s.qmvol", volume_of_shape(10, 7, 50), {4, 4, 50}, true);
  write_dense_volume(w, v, o);
  w.finalize();
  const auto r = QmvolReader::open(dir / "s.qmvol");
  // Exact float equality is right here, as the values are stored and read as raw bytes with no
  // conversion.
  EXPECT_EQ(read_dense_volume(r), v);
  EXPECT_EQ(read_dense_occupancy(r), o);

  // An error from the middle of the read reaches the caller instead of a partly filled volume.
  FaultyReader third(r);
  third.fail_at = 3;
  EXPECT_EQ(error_of([&] { read_dense_volume(third); }), "tile read failed");
  // A full tile holds 4 * 4 * 50 = 800 values, and the length is compared before anything is
  // copied out of it.
  FaultyReader short_tiles(r);
  short_tiles.short_tiles = true;
  EXPECT_EQ(error_of([&] { read_dense_volume(short_tiles); }),
            "dense read amplitude tile length mismatch: expected 800, found 3");
  FaultyReader first_only(r);
  first_only.occupancy_only_first = true;
  const auto partial = read_dense_occupancy(first_only);
  ASSERT_TRUE(partial);
  // One tile with occupancy is enough for a result. Traces of the tiles without it read as 0, so
  // only the first 4 by 4 corner can be non-zero.
  for (std::uint64_t i = 0; i < 10; ++i)
    for (std::uint64_t x = 0; x < 7; ++x)
      EXPECT_EQ(partial->values[i * 7 + x], i < 4 && x < 4 ? o.values[i * 7 + x] : 0);

  auto wn = QmvolWriter::create(dir / "n.qmvol", volume_of_shape(10, 7, 50), {4, 4, 50}, false);
  write_dense_volume(wn, v, std::nullopt);
  wn.finalize();
  // With no tile offering occupancy the result is empty, not a plane of zeros.
  EXPECT_FALSE(read_dense_occupancy(QmvolReader::open(dir / "n.qmvol")));
}

TEST(StoreBuffer, BorrowedAndOwned) {
  std::vector<float> data{1, 2, 3};
  auto b = StoreBuffer<float>::borrowed(data);
  EXPECT_TRUE(b.is_borrowed());
  // Taking ownership of a borrowed buffer copies the values, so the write to the copy must leave
  // data untouched.
  auto copy = std::move(b).into_owned();
  copy[0] = 9;
  EXPECT_EQ(data[0], 1.0f);
  auto o = StoreBuffer<float>::owned({4, 5});
  EXPECT_EQ(o.as_slice()[1], 5.0f);
  EXPECT_EQ(std::move(o).into_owned(), (std::vector<float>{4, 5}));
}

TEST(Sections, WorkedExamplesAndEdges) {
  ScratchDir dir;
  const Shape3 shape{10, 7, 50};
  auto v = random_volume(shape, 5);
  auto o = random_occupancy(shape, 6);
  auto w = QmvolWriter::create(dir / "s.qmvol", volume_of_shape(10, 7, 50), {4, 4, 50}, true);
  // Padding written as non-zero must never reach a plane.
  const auto& g = w.tile_geometry();
  for (const auto& t : g.iter_tiles()) {
    // Starts with every value at 99 and then overwrites the real traces, so whatever lies outside
    // the effective shape stays 99. A plane that picked up padding would fail the comparison, as
    // no real value reaches 1.
    std::vector<float> tile(g.amplitude_tile_len(), 99.0f);
    const auto e = g.tile_extent(t);
    for (std::uint64_t li = 0; li < e.effective_shape[0]; ++li)
      for (std::uint64_t lx = 0; lx < e.effective_shape[1]; ++lx)
        for (std::uint64_t s = 0; s < 50; ++s)
          tile[(li * 4 + lx) * 50 + s] = v.at(e.origin[0] + li, e.origin[1] + lx, s);
    w.write_tile(t, tile);
    std::vector<std::uint8_t> occ(16, 7);
    // The tile side uses the full tile width of 4 as its stride, the volume side the 7 crosslines
    // of the survey.
    for (std::uint64_t li = 0; li < e.effective_shape[0]; ++li)
      for (std::uint64_t lx = 0; lx < e.effective_shape[1]; ++lx)
        occ[li * 4 + lx] = o.values[(e.origin[0] + li) * 7 + e.origin[1] + lx];
    w.write_tile_occupancy(t, occ);
  }
  w.finalize();
  const auto r = QmvolReader::open(dir / "s.qmvol");

  // Inline 9 lies in the last tile row, 9 / 4 = 2, at local row 1. The plane runs along the
  // crosslines, so it has 7 traces of 50 samples, 350 values, and takes the crossline axis as its
  // horizontal axis.
  const auto inline9 = read_section_plane(r, SectionAxis::Inline, 9);
  EXPECT_EQ(inline9.traces, 7u);
  EXPECT_EQ(inline9.samples, 50u);
  EXPECT_EQ(inline9.amplitudes.size(), 350u);
  EXPECT_EQ(inline9.coordinate_value, 109.0);
  EXPECT_EQ(inline9.horizontal_axis, r.volume().axes.xlines);
  EXPECT_EQ(inline9.sample_axis, r.volume().axes.sample_axis_ms);
  const auto xline6 = read_section_plane(r, SectionAxis::Xline, 6);
  EXPECT_EQ(xline6.traces, 10u);
  EXPECT_EQ(xline6.coordinate_value, 212.0);
  EXPECT_EQ(xline6.horizontal_axis, r.volume().axes.ilines);

  // Every plane both ways equals the dense slice, occupancy included.
  for (std::uint64_t i = 0; i < 10; ++i) {
    const auto p = read_section_plane(r, SectionAxis::Inline, i);
    for (std::uint64_t x = 0; x < 7; ++x) {
      // Planes are stored trace by trace: sample s of trace x sits at x * 50 + s, for example
      // trace 2, sample 5 at 105.
      for (std::uint64_t s = 0; s < 50; ++s) ASSERT_EQ(p.amplitudes[x * 50 + s], v.at(i, x, s));
      ASSERT_EQ((*p.occupancy)[x], o.values[i * 7 + x]);
    }
  }
  for (std::uint64_t x = 0; x < 7; ++x) {
    const auto p = read_section_plane(r, SectionAxis::Xline, x);
    for (std::uint64_t i = 0; i < 10; ++i) {
      for (std::uint64_t s = 0; s < 50; ++s) ASSERT_EQ(p.amplitudes[i * 50 + s], v.at(i, x, s));
      ASSERT_EQ((*p.occupancy)[i], o.values[i * 7 + x]);
    }
  }

  // An index equal to the axis length is the first one refused.
  EXPECT_EQ(error_of([&] { read_section_plane(r, SectionAxis::Inline, 10); }),
            "invalid section index 10 for axis length 10");
  EXPECT_EQ(error_of([&] { read_section_plane(r, SectionAxis::Xline, 7); }),
            "invalid section index 7 for axis length 7");
}

// Sections of a qmvol store come from positional reads of the file, those
// of other readers from their tiles: both give the same planes. A sample
// slice is the dense volume's, padding (written as 99) never in it.
// A [10, 7, 50] store of 4 x 3 tiles holding `v` and `o`; its padding is
// written as 99 (amplitudes) and 7 (occupancy), which must never reach a plane.
void write_padded_store(const fs::path& root, const DenseVolume& v, const DenseOccupancy& o) {
  // Tile sides of 4 and 3 differ, so code that swaps them gives wrong values. The grid is 3 by 3,
  // and tile (2, 2) starts at (8, 6) with an effective shape of [2, 1]. The volume and occupancy
  // passed in must have the fixed shape [10, 7, 50].
  auto w = QmvolWriter::create(root, volume_of_shape(10, 7, 50), {4, 3, 50}, true);
  const auto& g = w.tile_geometry();
  for (const auto& t : g.iter_tiles()) {
    std::vector<float> tile(g.amplitude_tile_len(), 99.0f);
    std::vector<std::uint8_t> occ(12, 7);
    const auto e = g.tile_extent(t);
    for (std::uint64_t li = 0; li < e.effective_shape[0]; ++li)
      for (std::uint64_t lx = 0; lx < e.effective_shape[1]; ++lx) {
        for (std::uint64_t s = 0; s < 50; ++s)
          tile[(li * 3 + lx) * 50 + s] = v.at(e.origin[0] + li, e.origin[1] + lx, s);
        occ[li * 3 + lx] = o.values[(e.origin[0] + li) * 7 + e.origin[1] + lx];
      }
    w.write_tile(t, tile);
    w.write_tile_occupancy(t, occ);
  }
  w.finalize();
}

TEST(Sections, PositionalReadsAndSampleSlices) {
  ScratchDir dir;
  const Shape3 shape{10, 7, 50};
  auto v = random_volume(shape, 8);
  auto o = random_occupancy(shape, 9);
  write_padded_store(dir / "s.qmvol", v, o);
  const auto r = QmvolReader::open(dir / "s.qmvol");
  // With its switches left alone it forwards each read unchanged. What matters is its type, which
  // is not a QmvolReader.
  const FaultyReader through_tiles(r);
  for (SectionAxis axis : {SectionAxis::Inline, SectionAxis::Xline})
    for (std::uint64_t k = 0; k < (axis == SectionAxis::Inline ? 10u : 7u); ++k) {
      const auto a = read_section_plane(r, axis, k);
      const auto b = read_section_plane(through_tiles, axis, k);
      ASSERT_EQ(a.amplitudes, b.amplitudes);
      ASSERT_EQ(a.occupancy, b.occupancy);
    }
  for (std::uint64_t s = 0; s < 50; ++s) {
    // A sample slice has one value per trace, 10 * 7 = 70, with the crossline index running
    // fastest.
    const auto slice = section_assembler::read_sample_slice(r, s);
    ASSERT_EQ(slice.size(), 70u);
    for (std::uint64_t i = 0; i < 10; ++i)
      for (std::uint64_t x = 0; x < 7; ++x) ASSERT_EQ(slice[i * 7 + x], v.at(i, x, s));
    ASSERT_EQ(section_assembler::read_sample_slice(through_tiles, s), slice);
  }
  EXPECT_EQ(error_of([&] { section_assembler::read_sample_slice(r, 50); }),
            "invalid section index 50 for axis length 50");
  // The short tile is caught by a range check during assembly, even for sample 0.
  FaultyReader short_tiles(r);
  short_tiles.short_tiles = true;
  EXPECT_EQ(error_of([&] { section_assembler::read_sample_slice(short_tiles, 0); }),
            "section assembly tile range lies outside its buffer");
}

// A window of a section is the whole section cut to it, from the file and
// through the tiles alike, across tile boundaries and at the edges.
TEST(Sections, WindowsAreTheWholeSectionCut) {
  ScratchDir dir;
  const Shape3 shape{10, 7, 50};
  write_padded_store(dir / "s.qmvol", random_volume(shape, 10), random_occupancy(shape, 11));
  const auto r = QmvolReader::open(dir / "s.qmvol");
  const FaultyReader through_tiles(r);
  // Half-open ranges of traces [t0, t1) and samples [s0, s1).
  struct Window {
    std::uint64_t t0, t1, s0, s1;
  };
  // On an inline the tiles split the traces at 3 and 6, so {1, 5, 3, 40} crosses a boundary and
  // {6, 7, 49, 50} is the last sample of the last trace. {3, 3, ...} and {..., 10, 10} are empty
  // and must give an empty cut, not an error.
  const Window windows[] = {{0, 7, 0, 50}, {1, 5, 3, 40}, {2, 7, 0, 50}, {6, 7, 49, 50},
                            {0, 1, 0, 1},  {3, 3, 0, 50}, {0, 7, 10, 10}, {4, 6, 0, 25}};
  for (const VolumeStoreReader* reader : {static_cast<const VolumeStoreReader*>(&r),
                                          static_cast<const VolumeStoreReader*>(&through_tiles)})
    for (SectionAxis axis : {SectionAxis::Inline, SectionAxis::Xline})
      for (std::uint64_t k = 0; k < (axis == SectionAxis::Inline ? 10u : 7u); ++k) {
        const auto whole = read_section_plane(*reader, axis, k);
        for (const Window& win : windows) {
          const std::uint64_t t1 = std::min(win.t1, whole.traces), t0 = std::min(win.t0, t1);
          const auto cut = section_assembler::read_section_window(*reader, axis, k, t0, t1, win.s0, win.s1);
          // Builds the expected cut from the whole plane, whose stride stays 50 samples; the
          // window's own stride is s1 - s0.
          std::vector<float> amplitudes;
          for (std::uint64_t t = t0; t < t1; ++t)
            for (std::uint64_t s = win.s0; s < win.s1; ++s) amplitudes.push_back(whole.amplitudes[t * 50 + s]);
          ASSERT_EQ(cut.amplitudes, amplitudes);
          EXPECT_EQ(cut.index, k);
          EXPECT_EQ(cut.coordinate_value, whole.coordinate_value);
          EXPECT_EQ(cut.traces, t1 - t0);
          EXPECT_EQ(cut.samples, win.s1 - win.s0);
          EXPECT_EQ(cut.horizontal_axis, std::vector<double>(whole.horizontal_axis.begin() + t0,
                                                             whole.horizontal_axis.begin() + t1));
          EXPECT_EQ(cut.sample_axis, std::vector<float>(whole.sample_axis.begin() + win.s0,
                                                        whole.sample_axis.begin() + win.s1));
          // Stops the test here when occupancy is absent, because the next check dereferences it.
          ASSERT_TRUE(cut.occupancy.has_value());
          EXPECT_EQ(*cut.occupancy,
                    std::vector<std::uint8_t>(whole.occupancy->begin() + t0, whole.occupancy->begin() + t1));
        }
      }
  EXPECT_EQ(error_of([&] { section_assembler::read_section_window(r, SectionAxis::Inline, 10, 0, 1, 0, 1); }),
            "invalid section index 10 for axis length 10");
  // Crossline sections have 10 traces, so an end of 11 is one too far. The window is refused, not
  // clamped.
  EXPECT_EQ(error_of([&] { section_assembler::read_section_window(r, SectionAxis::Xline, 0, 2, 11, 0, 50); }),
            "section window of traces [2, 11) and samples [0, 50) lies outside the section of 10 traces by 50 samples");
  EXPECT_EQ(error_of([&] { section_assembler::read_section_window(r, SectionAxis::Inline, 0, 0, 7, 20, 51); }),
            "section window of traces [0, 7) and samples [20, 51) lies outside the section of 7 traces by 50 samples");
}

TEST(Sections, RefusalsNeverReadPastABuffer) {
  ScratchDir dir;
  auto meta = volume_of_shape(10, 7, 50);
  auto w = QmvolWriter::create(dir / "s.qmvol", meta, {4, 4, 50}, false);
  // No tile is written first. The data files get their full size at creation, so finalize accepts
  // the store and it opens with zeros.
  w.finalize();
  const auto r = QmvolReader::open(dir / "s.qmvol");
  EXPECT_FALSE(read_section_plane(r, SectionAxis::Inline, 0).occupancy);

  // Axes shorter than the shape.
  auto m = r.manifest();
  // The shape still says 7 crosslines while 6 coordinates remain, so crossline 6 is a valid index
  // with no coordinate.
  m.volume.axes.xlines.resize(6);
  qmvol::rewrite_manifest_file(dir / "s.qmvol" / "manifest.json", qmvol::manifest_text(m));
  // Opening succeeds with such a manifest; the refusal comes when a section is read. The reader r
  // keeps the manifest it loaded earlier and is used again below.
  const auto short_axes = QmvolReader::open(dir / "s.qmvol");
  EXPECT_EQ(error_of([&] { read_section_plane(short_axes, SectionAxis::Xline, 6); }),
            "volume axes are shorter than its shape [10, 7, 50]: 10 inline and 6 crossline coordinates");

  // A reader handing out short tiles.
  FaultyReader short_tiles(r);
  short_tiles.short_tiles = true;
  EXPECT_EQ(error_of([&] { read_section_plane(short_tiles, SectionAxis::Inline, 9); }),
            "section assembly tile range lies outside its buffer");
  // A plane too small for the intersection.
  const TileGeometry g({10, 7, 50}, {4, 4, 50});
  // The tile has its right size of 800, but the plane has room for only two traces. Tile (2, 1)
  // holds crosslines 4 to 6, which belong at values 200 to 349 of an inline plane.
  std::vector<float> tile(800), plane(100);
  EXPECT_EQ(error_of([&] {
              section_assembler::copy_tile_into_section(SectionAxis::Inline, g.trace_major_layout(),
                                                        *g.section_intersection(SectionAxis::Inline, 9, {2, 1}), tile,
                                                        std::nullopt, plane, std::nullopt);
            }),
            "section assembly plane range lies outside its buffer");
}

}  // namespace
}  // namespace quarvel_seismic_runtime::storage
