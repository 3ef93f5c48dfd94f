/*
 * Drives the gather store through its whole life: manifests are built, serialised and validated in
 * memory, stores are written through a staging folder and renamed into place, then opened and read
 * back as views into the map. Gathers are filled with numbers computed from their own indices, so
 * data that lands in the wrong place comes back as wrong values. Expected failures are checked by
 * message text, so rewording a message in the store breaks tests here. The round trips follow one
 * order: create, write, finalize, open. A Python script stands on the other side in the last test,
 * so that a layout mistake shared by the writer and reader still shows.
 */
#include "quarvel_seismic_runtime/prestack_store/qmgath.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/testing/process_for_tests.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/storage/storage_test_support.hpp"

namespace quarvel_seismic_runtime::prestack_store {
namespace {
namespace qmgath_test {

namespace fs = std::filesystem;
namespace json = quarvel_platform::json;
using testing::error_of;
using testing::ScratchDir;

// Shape [2, 3, 4] with five offsets: 480 bytes, 20 values per gather.
QmgathManifest small_manifest() {
  // The four dimensions 2, 3, 4 and 5 all differ, so mixing two of them up changes a stride, an
  // index or the numbers in a message.
  return QmgathManifest::make(testing::volume_of_shape(2, 3, 4), SeismicLayout::PreStack3DOffset,
                              GatherAxisKind::Offset, {0.0, 100.0, 200.0, 300.0, 400.0});
}

// Value k of gather (i, j) is i * 1000 + j * 100 + k, so gather (1, 2) holds 1200 to 1219. With 20
// values a gather no two positions in the small store share a number, and whole numbers this small
// are exact in a float, so plain equality works.
std::vector<float> gather_values(std::uint64_t i, std::uint64_t j, std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t k = 0; k < n; ++k) v[k] = static_cast<float>(i * 1000 + j * 100 + k);
  return v;
}

// A finished store at `root` with every gather written.
void write_store(const fs::path& root, const QmgathManifest& m) {
  // The root must still be free, because create refuses an existing one. On a grid with a zero
  // axis the loops write nothing and finalize publishes an empty amplitude file.
  auto w = QmgathWriter::create(root, m);
  for (std::uint64_t i = 0; i < m.volume.shape[0]; ++i)
    for (std::uint64_t j = 0; j < m.volume.shape[1]; ++j)
      w.write_gather(i, j, gather_values(i, j, m.gather_stride_values()));
  // Nothing exists at the root before this call; until then the gathers are only in the staging
  // folder.
  w.finalize();
}

// Returns the raw contents, so comparing two reads catches a mere change of formatting as well as
// a changed value.
std::string read(const fs::path& p) { return quarvel_platform::fs::read_file(p); }

// Tells a replaced file from an untouched one. A temporary sibling exists beside the old file
// before it is renamed over it, so the inode must change, while a file left alone keeps its inode.
ino_t inode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_ino;
}

TEST(QmgathManifestTest, DerivedSizesAndConstruction) {
  const QmgathManifest m = small_manifest();
  EXPECT_EQ(m.format, "qmgath");
  EXPECT_EQ(m.version, 1u);
  EXPECT_EQ(m.sample_type, "f32");
  EXPECT_EQ(m.endianness, "little");
  // One trace is 4 samples of 4 bytes.
  EXPECT_EQ(m.amplitude_trace_bytes, 16u);
  EXPECT_EQ(m.gather_count(), 5u);
  EXPECT_EQ(m.total_gathers(), 6u);
  // A gather is 5 traces of 4 samples, 20 values or 80 bytes.
  EXPECT_EQ(m.gather_stride_values(), 20u);
  EXPECT_EQ(m.gather_stride_bytes(), 80u);
  // Inline-major order: 1 * 3 crosslines + 2 = 5, and 5 gathers of 80 bytes put its first byte at
  // 400.
  EXPECT_EQ(m.gather_linear_index(1, 2), 5u);
  EXPECT_EQ(m.gather_byte_offset(1, 2), 400u);
  EXPECT_EQ(m.total_values(), 120u);
  EXPECT_EQ(m.total_amplitude_bytes(), 480u);

  // The store id: a blank one is replaced, any other kept untrimmed.
  auto v = testing::volume_of_shape(1, 1, 1);
  // A space and a tab trim to nothing, so this id counts as blank.
  v.store_id = " \t ";
  const auto fresh = QmgathManifest::make(v, SeismicLayout::PreStack3DOffset, GatherAxisKind::Offset, {0.0});
  // A fresh id cannot be known in advance, so only its length is compared.
  EXPECT_EQ(fresh.volume.store_id.size(), 36u);
  v.store_id = " kept ";
  EXPECT_EQ(QmgathManifest::make(v, SeismicLayout::PreStack3DOffset, GatherAxisKind::Offset, {0.0}).volume.store_id,
            " kept ");
}

TEST(QmgathManifestTest, JsonKeysInOrderAndReadingRules) {
  const QmgathManifest m = small_manifest();
  const std::string text = manifest_text(m);
  std::vector<std::size_t> at;
  // Each key is searched for with a line break and exactly two spaces before it, which matches the
  // top level of the pretty text; a key of the same name nested inside the volume is indented
  // further and is not found.
  for (const char* key : {"\"format\"", "\"version\"", "\"volume\"", "\"layout\"", "\"gather_axis_kind\"",
                          "\"gather_axis_values\"", "\"sample_type\"", "\"endianness\"", "\"amplitude_trace_bytes\""})
    at.push_back(text.find(std::string("\n  ") + key));
  for (std::size_t k = 0; k < at.size(); ++k) {
    // A missing key gives npos, the largest possible position, which would pass the order check
    // against the key before it. It is therefore ruled out first.
    ASSERT_NE(at[k], std::string::npos) << k;
    if (k > 0) {
      EXPECT_LT(at[k - 1], at[k]);
    }
  }
  // The stored spelling differs from the enumerator's name, and manifests on disk depend on it.
  EXPECT_NE(text.find("\"layout\": \"pre_stack3_d_offset\""), std::string::npos);
  // The defaulted comparison covers the whole struct, so a field lost on the way out or in fails
  // here.
  EXPECT_EQ(json::from_str<QmgathManifest>(text), m);

  // Unknown keys are ignored; every key is required.
  std::string commented = text;
  // Position 1 is just after the opening brace; the comma at the end keeps the text valid, since
  // other keys follow.
  commented.insert(1, "\n  \"comment\": \"hand edited\",");
  EXPECT_EQ(json::from_str<QmgathManifest>(commented), m);
  auto value = json::parse(text);
  std::string without;
  {
    std::string t = text;
    // Cuts from the line break before the key up to the one after it, taking the key's comma
    // along. Another key follows, so the rest is still valid JSON and the error can only come from
    // the missing field.
    const auto b = t.find("\n  \"endianness\"");
    const auto e = t.find('\n', b + 1);
    t.erase(b, e - b);
    without = t;
  }
  try {
    (void)json::from_str<QmgathManifest>(without);
    FAIL() << "a manifest without endianness read";
  } catch (const json::Error& e) {
    // Searched for as a part of the message, so text the codec puts around it does not matter.
    EXPECT_NE(std::string(e.what()).find("missing field `endianness`"), std::string::npos) << e.what();
  }
  (void)value;

  // The array form: nine values in order; a shorter array is refused.
  const std::string array = json::to_compact(
      json::parse("[\"qmgath\", 1, " + json::to_compact(m.volume) +
                  R"(, "pre_stack3_d_offset", "offset", [0.0, 100.0, 200.0, 300.0, 400.0], "f32", "little", 16])"));
  // In this form only the position ties a value to its field, so reordering the fields in
  // json_record would change what such an array means.
  EXPECT_EQ(json::from_str<QmgathManifest>(array), m);
  try {
    (void)json::from_str<QmgathManifest>("[\"qmgath\", 1, " + json::to_compact(m.volume) +
                                         R"(, "pre_stack3_d_offset", "offset", [0.0], "f32", "little"])");
    FAIL() << "a short array read";
  } catch (const json::Error& e) {
    // Only the trace bytes are left out, and the default member value of 0 does not fill the gap.
    EXPECT_NE(std::string(e.what()).find("invalid length 8, expected struct QmgathManifest with 9 elements"),
              std::string::npos)
        << e.what();
  }
}

TEST(QmgathManifestTest, ValidationInOrder) {
  using Edit = std::function<void(QmgathManifest&)>;
  // Each case makes one edit function's changes to a good manifest and names the exact message,
  // where an empty one means that validation passes. Cases with two faults pin which check comes
  // first. The sample axis case sets index 2 to 4, the value already at index 1, so equal
  // neighbours are refused and not just falling ones.
  const struct {
    const char* name;
    Edit edit;
    std::string message;
  } cases[] = {
      {"valid", [](QmgathManifest&) {}, ""},
      {"version and trace bytes are not checked",
       [](QmgathManifest& m) {
         // Trace bytes of 3 contradict the 16 that the shape gives, yet pass: the store's sizes
         // come from the shape and the gather axis values, not from this field.
         m.version = 7;
         m.amplitude_trace_bytes = 3;
       },
       ""},
      {"format", [](QmgathManifest& m) { m.format = "qmvol"; }, "unsupported qmgath format marker: qmvol"},
      {"format before endianness",
       [](QmgathManifest& m) {
         // Both fields are wrong, and the message names only the format.
         m.format = "";
         m.endianness = "big";
       },
       "unsupported qmgath format marker: "},
      {"endianness", [](QmgathManifest& m) { m.endianness = "big"; }, "unsupported qmgath endianness: big"},
      {"sample type", [](QmgathManifest& m) { m.sample_type = "f64"; }, "unsupported qmgath sample type: f64"},
      {"layout", [](QmgathManifest& m) { m.layout = SeismicLayout::PreStack2DOffset; },
       "phase-one prestack store only supports PreStack3DOffset, found PreStack2DOffset"},
      {"post-stack layout", [](QmgathManifest& m) { m.layout = SeismicLayout::PostStack3D; },
       "phase-one prestack store only supports PreStack3DOffset, found PostStack3D"},
      {"axis kind", [](QmgathManifest& m) { m.gather_axis_kind = GatherAxisKind::TraceOrdinal; },
       "phase-one prestack store only supports offset gathers, found TraceOrdinal"},
      {"ilines", [](QmgathManifest& m) { m.volume.axes.ilines.push_back(9.0); },
       "iline axis length mismatch: expected 2, found 3"},
      {"xlines", [](QmgathManifest& m) { m.volume.axes.xlines.pop_back(); },
       "xline axis length mismatch: expected 3, found 2"},
      {"sample axis length", [](QmgathManifest& m) { m.volume.axes.sample_axis_ms.pop_back(); },
       "sample axis length mismatch: expected 4, found 3"},
      {"sample axis order", [](QmgathManifest& m) { m.volume.axes.sample_axis_ms[2] = 4.0f; },
       "sample axis must be strictly increasing; sample index 2 has 4 after 4"},
      {"empty offsets after the axis checks",
       [](QmgathManifest& m) {
         m.gather_axis_values.clear();
         m.volume.axes.xlines.pop_back();
       },
       "xline axis length mismatch: expected 3, found 2"},
      {"empty offsets", [](QmgathManifest& m) { m.gather_axis_values.clear(); },
       "prestack gather axis must contain at least one offset"},
      {"unordered offsets are not checked", [](QmgathManifest& m) { m.gather_axis_values[0] = 900.0; }, ""},
  };
  for (const auto& c : cases) {
    // A new manifest for each case, so that one edit cannot leak into the next.
    QmgathManifest m = small_manifest();
    c.edit(m);
    EXPECT_EQ(error_of([&] { validate_manifest(m); }), c.message) << c.name;
  }

  const QmgathManifest m = small_manifest();
  // (1, 2) is the last gather of a 2 by 3 grid; the limits themselves, 2 and 3, are already out of
  // bounds below.
  EXPECT_EQ(error_of([&] { validate_gather_indices(m, 1, 2); }), "");
  EXPECT_EQ(error_of([&] { validate_gather_indices(m, 2, 0); }),
            "inline gather index 2 is out of bounds for 2 inlines");
  EXPECT_EQ(error_of([&] { validate_gather_indices(m, 0, 3); }), "xline gather index 3 is out of bounds for 3 xlines");
  // With both indices out of range the inline one is reported.
  EXPECT_EQ(error_of([&] { validate_gather_indices(m, 5, 5); }),
            "inline gather index 5 is out of bounds for 2 inlines");
}

// Products beyond 64 bits are refused, naming the shape, before anything is
// created, sized or mapped. Axes of 2^16 inlines, crosslines and offsets and
// 2^15 samples pass every other check and hold 2^63 values (2^65 bytes).
QmgathManifest overflowing_manifest() {
  auto v = testing::volume_of_shape(1 << 16, 1 << 16, 1 << 15);
  // The offset count is the length of this vector, so the axis has to be really allocated: 65536
  // doubles, 512 KiB. The amplitudes it describes never are.
  std::vector<double> offsets(1 << 16);
  for (std::size_t k = 0; k < offsets.size(); ++k) offsets[k] = static_cast<double>(k);
  return QmgathManifest::make(std::move(v), SeismicLayout::PreStack3DOffset, GatherAxisKind::Offset,
                              std::move(offsets));
}

TEST(QmgathManifestTest, OverflowingShapesAreRefused) {
  ScratchDir dir;
  const QmgathManifest m = overflowing_manifest();
  const std::string overflow =
      "qmgath shape [65536, 65536, 32768] with 65536 gather-axis values overflows the 64-bit store sizes";
  // size_problem returns the text that validation throws, so a caller can ask without catching.
  EXPECT_EQ(m.size_problem().value_or(""), overflow);
  EXPECT_EQ(error_of([&] { validate_manifest(m); }), overflow);
  EXPECT_EQ(error_of([&] { (void)m.total_amplitude_bytes(); }), overflow);
  EXPECT_EQ(error_of([&] { (void)m.total_gathers(); }), overflow);
  // The axis checks still come first.
  QmgathManifest short_axis = m;
  short_axis.volume.axes.ilines.pop_back();
  EXPECT_EQ(error_of([&] { validate_manifest(short_axis); }),
            "iline axis length mismatch: expected 65536, found 65535");

  EXPECT_EQ(error_of([&] { (void)QmgathWriter::create(dir / "x.qmgath", m); }), overflow);
  // Checking the staging name as well as the root shows that the refusal came before anything was
  // made on disk.
  EXPECT_FALSE(fs::exists(dir / "x.qmgath.tmp"));
  EXPECT_FALSE(fs::exists(dir / "x.qmgath"));

  // The reader refuses it before it looks at the data file (there is none).
  fs::create_directories(dir / "r.qmgath");
  quarvel_platform::fs::write_file(dir / "r.qmgath" / "manifest.json", manifest_text(m));
  EXPECT_EQ(error_of([&] { (void)QmgathReader::open(dir / "r.qmgath"); }), overflow);

  // A sample count whose trace bytes do not fit saturates in construction.
  auto v = testing::volume_of_shape(1, 1, 1);
  // 2^62 samples of 4 bytes are 2^64, one more than the largest 64-bit value, so a plain product
  // would wrap to 0. The axes still have one entry each; make accepts that because it does not
  // validate.
  v.shape[2] = 1ull << 62;
  EXPECT_EQ(
      QmgathManifest::make(v, SeismicLayout::PreStack3DOffset, GatherAxisKind::Offset, {0.0}).amplitude_trace_bytes,
      UINT64_MAX);
}

TEST(QmgathStoreTest, WriteFinalizeAndRead) {
  ScratchDir dir;
  const fs::path root = dir / "gathers.qmgath";
  const QmgathManifest m = small_manifest();
  auto w = QmgathWriter::create(root, m);
  EXPECT_EQ(w.staging_root(), dir / "gathers.qmgath.tmp");
  // The file has its full length before the first write, which is what lets gathers arrive in any
  // order and leaves the unwritten ones zero.
  EXPECT_EQ(fs::file_size(w.staging_root() / "amplitude.bin"), 480u);
  // With neither a manifest in staging nor a folder at the root, an unfinished store cannot be
  // mistaken for a finished one.
  EXPECT_FALSE(fs::exists(w.staging_root() / "manifest.json"));
  EXPECT_FALSE(fs::exists(root));
  // A refused write does not spend the writer: the same one goes on to write and finalize below.
  EXPECT_EQ(error_of([&] { w.write_gather(0, 0, std::vector<float>(19)); }),
            "qmgath gather length mismatch: expected 20, found 19");
  EXPECT_EQ(error_of([&] { w.write_gather(2, 0, std::vector<float>(20)); }),
            "inline gather index 2 is out of bounds for 2 inlines");
  // Any order; a rewrite replaces the earlier values; (0, 1) is never written.
  w.write_gather(1, 2, std::vector<float>(20, 7.0f));
  w.write_gather(1, 2, gather_values(1, 2, 20));
  w.write_gather(0, 0, gather_values(0, 0, 20));
  w.finalize();
  EXPECT_FALSE(fs::exists(dir / "gathers.qmgath.tmp"));
  EXPECT_EQ(error_of([&] { w.finalize(); }), "qmgath writer is already finalized");
  EXPECT_EQ(read(root / "manifest.json"), manifest_text(m));

  const auto r = QmgathReader::open(root);
  EXPECT_EQ(r.manifest(), m);
  // The span points into the reader's map, so r has to outlive it; the comparison copies the
  // values into a vector.
  const auto g = r.read_gather(1, 2);
  EXPECT_EQ(std::vector<float>(g.begin(), g.end()), gather_values(1, 2, 20));
  // A view into the map: gather (1, 2) begins at byte 400.
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(g.data()), r.amplitude_bytes().data() + 400);
  const auto zeros = r.read_gather(0, 1);
  EXPECT_EQ(std::vector<float>(zeros.begin(), zeros.end()), std::vector<float>(20, 0.0f));
  EXPECT_EQ(error_of([&] { (void)r.read_gather(2, 0); }), "inline gather index 2 is out of bounds for 2 inlines");
  EXPECT_EQ(error_of([&] { (void)r.read_gather(0, 3); }), "xline gather index 3 is out of bounds for 3 xlines");

  // The writer never touches an existing store.
  EXPECT_EQ(error_of([&] { (void)QmgathWriter::create(root, m); }), "store root already exists: " + root.string());
}

TEST(QmgathStoreTest, ExistingRootsAndLeftoverStagingFolders) {
  ScratchDir dir;
  const QmgathManifest m = small_manifest();
  // A file at the root: refused, no staging folder made.
  quarvel_platform::fs::write_file(dir / "file.qmgath", "x");
  // Caught by hand because the kind of the error is checked here, not its text.
  try {
    (void)QmgathWriter::create(dir / "file.qmgath", m);
    FAIL();
  } catch (const SeismicStoreError& e) {
    EXPECT_EQ(e.kind(), SeismicStoreErrorKind::StoreAlreadyExists);
  }
  EXPECT_FALSE(fs::exists(dir / "file.qmgath.tmp"));
  // A validation failure comes before the staging folder too.
  QmgathManifest bad = m;
  bad.format = "qmvol";
  EXPECT_EQ(error_of([&] { (void)QmgathWriter::create(dir / "bad.qmgath", bad); }),
            "unsupported qmgath format marker: qmvol");
  EXPECT_FALSE(fs::exists(dir / "bad.qmgath.tmp"));

  // survey.v2 and survey.v3 share survey.qmgath.tmp: a writer dropped without
  // finalize leaves it (with its files), the next create clears it.
  {
    // The inner scope ends the writer's life, so its file is closed before the next create clears
    // the folder.
    auto w = QmgathWriter::create(dir / "survey.v2", m);
    EXPECT_EQ(w.staging_root(), dir / "survey.qmgath.tmp");
    w.write_gather(0, 0, gather_values(0, 0, 20));
  }
  // Looks like a manifest cut off halfway. It need not parse, because clearing goes by file name
  // and this is one of the store's two names.
  quarvel_platform::fs::write_file(dir / "survey.qmgath.tmp" / "manifest.json", "{half");
  write_store(dir / "survey.v3", m);
  EXPECT_FALSE(fs::exists(dir / "survey.qmgath.tmp"));
  EXPECT_FALSE(fs::exists(dir / "survey.v2"));
  const auto r = QmgathReader::open(dir / "survey.v3");
  // Gather (0, 1) was written only by the second writer. Gather (0, 0) would prove nothing, since
  // the dropped writer put the same numbers there.
  const auto g = r.read_gather(0, 1);
  EXPECT_EQ(std::vector<float>(g.begin(), g.end()), gather_values(0, 1, 20));

  // An empty leftover folder is removed as well.
  fs::create_directories(dir / "empty.qmgath.tmp");
  write_store(dir / "empty.qmgath", m);
  EXPECT_TRUE(fs::exists(dir / "empty.qmgath" / "amplitude.bin"));

  // Anything else in the folder is somebody's data: refused, left as it is.
  fs::create_directories(dir / "kept.qmgath.tmp" / "sub");
  quarvel_platform::fs::write_file(dir / "kept.qmgath.tmp" / "amplitude.bin", "old");
  const std::string refused = error_of([&] { (void)QmgathWriter::create(dir / "kept.qmgath", m); });
  EXPECT_NE(refused.find("qmgath staging folder " + (dir / "kept.qmgath.tmp").string() + " holds sub"),
            std::string::npos)
      << refused;
  // This name is one the store may delete, yet the file survives: the whole folder has to be
  // judged before the first removal, or a refusal would leave it half emptied.
  EXPECT_EQ(read(dir / "kept.qmgath.tmp" / "amplitude.bin"), "old");
  EXPECT_TRUE(fs::exists(dir / "kept.qmgath.tmp" / "sub"));
  quarvel_platform::fs::write_file(dir / "notes.qmgath.tmp", "mine");
  EXPECT_NE(error_of([&] { (void)QmgathWriter::create(dir / "notes.qmgath", m); }).find("is not a staging folder"),
            std::string::npos);
  EXPECT_EQ(read(dir / "notes.qmgath.tmp"), "mine");

  // A link in the staging folder's place is removed as a link, never followed.
  fs::create_directories(dir / "target");
  quarvel_platform::fs::write_file(dir / "target" / "amplitude.bin", "theirs");
  fs::create_directory_symlink(dir / "target", dir / "linked.qmgath.tmp");
  // The target holds a file with one of the store's own names, so following the link while
  // clearing or writing would destroy it.
  write_store(dir / "linked.qmgath", m);
  EXPECT_EQ(read(dir / "target" / "amplitude.bin"), "theirs");
  // Had the link been kept as the staging folder, the final rename would have moved the link to
  // the root.
  EXPECT_FALSE(fs::is_symlink(dir / "linked.qmgath"));
}

TEST(QmgathStoreTest, ReaderChecksNormalisesOnceAndMaps) {
  ScratchDir dir;
  const fs::path root = dir / "g.qmgath";
  write_store(root, small_manifest());
  // One byte too many.
  {
    // The longer copy is built outside the store and swapped in by renames, with the good file set
    // aside so that it can return for the checks below.
    quarvel_platform::fs::write_file(dir / "long.bin", read(root / "amplitude.bin") + "x");
    fs::rename(root / "amplitude.bin", dir / "short.bin");
    fs::rename(dir / "long.bin", root / "amplitude.bin");
    EXPECT_EQ(error_of([&] { (void)QmgathReader::open(root); }),
              "qmgath amplitude size mismatch: expected 480, found 481");
    fs::rename(dir / "short.bin", root / "amplitude.bin");
  }
  // No manifest: an Io error (not MissingManifest).
  fs::create_directories(dir / "bare");
  try {
    (void)QmgathReader::open(dir / "bare");
    FAIL();
  } catch (const SeismicStoreError& e) {
    EXPECT_EQ(e.kind(), SeismicStoreErrorKind::Io);
  }

  // A blank sample unit: rewritten once with the domain's default (through a
  // temporary sibling, so the file is replaced), then never again.
  QmgathManifest blank = small_manifest();
  blank.volume.axes.sample_axis_unit = " ";
  std::string text = manifest_text(blank);
  quarvel_platform::fs::write_file(root / "manifest.json", text);
  // Taken before the first open, since opening is what replaces the file.
  const ino_t before = inode_of(root / "manifest.json");
  (void)QmgathReader::open(root);
  const std::string once = read(root / "manifest.json");
  EXPECT_NE(once, text);
  EXPECT_NE(once.find("\"sample_axis_unit\": \"ms\""), std::string::npos);
  const ino_t after = inode_of(root / "manifest.json");
  EXPECT_NE(before, after);
  (void)QmgathReader::open(root);
  // The same text alone would not rule out a needless rewrite with equal contents; the unchanged
  // inode does.
  EXPECT_EQ(read(root / "manifest.json"), once);
  EXPECT_EQ(inode_of(root / "manifest.json"), after);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
  // Directory iteration has no set order, so the names are sorted first. The exact list also shows
  // that the temporary sibling is gone.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"amplitude.bin", "manifest.json"}));

  // The rewrite stays when validation then fails; a depth axis gets "m".
  QmgathManifest failing = small_manifest();
  failing.volume.axes.sample_axis_domain = metadata::TimeDepthDomain::Depth;
  failing.volume.axes.sample_axis_unit = "";
  // This layout can be read but not validated, so the open gets as far as rewriting the unit and
  // then throws.
  failing.layout = SeismicLayout::PreStack3DAngle;
  quarvel_platform::fs::write_file(root / "manifest.json", manifest_text(failing));
  EXPECT_EQ(error_of([&] { (void)QmgathReader::open(root); }),
            "phase-one prestack store only supports PreStack3DOffset, found PreStack3DAngle");
  EXPECT_NE(read(root / "manifest.json").find("\"sample_axis_unit\": \"m\""), std::string::npos);

  // An unclassified fidelity is reclassified from the format code.
  QmgathManifest unknown = small_manifest();
  // Only the sample type is spoiled; the format code beside it is untouched and is what the repair
  // works from. Both the reader's copy and the file are checked below.
  unknown.volume.source.sample_data_fidelity.source_sample_type = "unknown";
  quarvel_platform::fs::write_file(root / "manifest.json", manifest_text(unknown));
  EXPECT_EQ(QmgathReader::open(root).manifest().volume.source.sample_data_fidelity,
            metadata::segy_sample_data_fidelity(5));
  EXPECT_EQ(json::from_str<QmgathManifest>(read(root / "manifest.json")).volume.source.sample_data_fidelity,
            metadata::segy_sample_data_fidelity(5));
}

TEST(QmgathStoreTest, EmptyGridMapsToAnEmptyView) {
  ScratchDir dir;
  // Zero inlines make a store of 0 bytes. POSIX mmap refuses a length of 0, so an empty file
  // cannot be mapped in the ordinary way and must still open as an empty view.
  QmgathManifest m = QmgathManifest::make(testing::volume_of_shape(0, 3, 4), SeismicLayout::PreStack3DOffset,
                                          GatherAxisKind::Offset, {0.0});
  write_store(dir / "none.qmgath", m);
  EXPECT_EQ(fs::file_size(dir / "none.qmgath" / "amplitude.bin"), 0u);
  const auto r = QmgathReader::open(dir / "none.qmgath");
  EXPECT_TRUE(r.amplitude_bytes().empty());
  EXPECT_EQ(error_of([&] { (void)r.read_gather(0, 0); }), "inline gather index 0 is out of bounds for 0 inlines");
}

TEST(QmgathStoreTest, NonFiniteAxisValuesAreRefusedBeforeWriting) {
  ScratchDir dir;
  QmgathManifest m = small_manifest();
  // JSON has no way to write NaN as a number, so a manifest holding one could be stored but not
  // read again.
  m.gather_axis_values[1] = std::nan("");
  const std::string e = error_of([&] { (void)QmgathWriter::create(dir / "nan.qmgath", m); });
  // rfind from position 0 is a prefix test; the rest of the message is left open.
  EXPECT_EQ(e.rfind("qmgath manifest would not read back: ", 0), 0u) << e;
  EXPECT_FALSE(fs::exists(dir / "nan.qmgath.tmp"));
}

TEST(QmgathStoreTest, ByteViews) {
  // The alignment is forced so that bytes is a valid float address and bytes + 1 surely is not.
  // The second refusal below uses a good length of 4, so only the address can be at fault.
  alignas(4) std::uint8_t bytes[12] = {};
  EXPECT_EQ(bytes_as_f32_slice({bytes, 8}).size(), 2u);
  EXPECT_EQ(error_of([&] {
              (void)bytes_as_f32_slice({bytes, 7});
            }),
            "qmgath amplitude byte length is not f32 aligned: 7");
  EXPECT_EQ(error_of([&] {
              (void)bytes_as_f32_slice({bytes + 1, 4});
            }),
            "qmgath amplitude mapping is not aligned to f32");
  const float f[2] = {1.0f, -2.0f};
  const auto b = f32_slice_as_bytes(f);
  EXPECT_EQ(b.size(), 8u);
  // 1.0f is 0x3f800000 and -2.0f is 0xc0000000; in little-endian order the high byte comes last,
  // at index 3 of each float.
  EXPECT_EQ(b[3], 0x3f);
  EXPECT_EQ(b[7], 0xc0);
}

// Stores from an independent writer (Python's json and numpy) read back
// gather by gather; stores from this writer read with numpy hold what was
// written, unwritten gathers zero.
TEST(QmgathPeerTest, PythonStoresBothWays) {
  ScratchDir dir;
  const std::string script = std::string(QUARVEL_TEST_FIXTURES) + "/seismic/qmgath_peer.py";
  // These must agree with the number strings passed to the script, in the same order: inlines,
  // crosslines, traces, samples.
  const std::uint64_t ni = 3, nx = 4, nt = 5, ns = 7;
  const fs::path peer = dir / "peer.qmgath";
  auto made =
      quarvel_platform::testing::run_program({"/usr/bin/python3", script, "write", peer.string(), "3", "4", "5", "7"});
  ASSERT_EQ(made.status, 0) << made.out;
  // Read before the open, because opening may rewrite the manifest.
  const std::string peer_manifest = read(peer / "manifest.json");
  const auto r = QmgathReader::open(peer);
  EXPECT_EQ(read(peer / "manifest.json"), peer_manifest);  // nothing to normalise
  // Must match the script's own formula. Steps of 0.25 and a largest value of 2341.5 are exact in
  // a float, so the values can be compared with plain equality, and no two positions share one.
  auto value = [](std::uint64_t i, std::uint64_t j, std::uint64_t k, std::uint64_t s) {
    return static_cast<float>(static_cast<double>(i) * 1000.0 + static_cast<double>(j) * 100.0 +
                              static_cast<double>(k) * 10.0 + static_cast<double>(s) * 0.25);
  };
  for (std::uint64_t i = 0; i < ni; ++i)
    for (std::uint64_t j = 0; j < nx; ++j) {
      const auto g = r.read_gather(i, j);
      ASSERT_EQ(g.size(), nt * ns);
      // The samples of a trace lie together and the traces follow one another, so sample s of
      // trace k is at k * 7 + s.
      for (std::uint64_t k = 0; k < nt; ++k)
        for (std::uint64_t s = 0; s < ns; ++s) ASSERT_EQ(g[k * ns + s], value(i, j, k, s)) << i << j << k << s;
    }

  const fs::path ours = dir / "ours.qmgath";
  auto w = QmgathWriter::create(ours, r.manifest());
  std::string written;
  for (std::uint64_t i = 0; i < ni; ++i)
    for (std::uint64_t j = 0; j < nx; ++j) {
      // Leaves out (0, 1), (1, 0), (1, 3) and (2, 2), four of the twelve gathers, which the script
      // must then find zero.
      if ((i + j) % 3 == 1) continue;
      std::vector<float> g(nt * ns);
      for (std::uint64_t k = 0; k < nt; ++k)
        for (std::uint64_t s = 0; s < ns; ++s) g[k * ns + s] = value(i, j, k, s);
      w.write_gather(i, j, g);
      // Builds the list of written gathers for the script, beginning "0:0,0:2,0:3".
      written += (written.empty() ? "" : ",") + std::to_string(i) + ":" + std::to_string(j);
    }
  w.finalize();
  auto checked = quarvel_platform::testing::run_program(
      {"/usr/bin/python3", script, "check", ours.string(), "3", "4", "5", "7", written});
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_EQ(checked.out, "ok\n");
}

}  // namespace qmgath_test
}  // namespace
}  // namespace quarvel_seismic_runtime::prestack_store
