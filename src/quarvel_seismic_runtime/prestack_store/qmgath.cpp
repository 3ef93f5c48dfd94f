/*
 * Writes and reads stores made of a JSON manifest and one flat file of 32-bit floats, in which
 * each gather has a fixed place computed from the manifest's shape and gather axis. A writer goes
 * from create through write_gather to finalize, working in a staging folder that takes the store's
 * name at the very end. A reader parses the manifest, normalises and if necessary rewrites it,
 * validates it and checks the amplitude file's length before it serves gathers, either as a view
 * of the mapped file or as a copy. Both sides take sizes and offsets from the same
 * overflow-checked arithmetic, so the manifest must keep its shape once amplitudes are written.
 */
#include "quarvel_seismic_runtime/prestack_store/qmgath.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/storage/os_call.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"

namespace quarvel_seismic_runtime::prestack_store {

namespace fs = std::filesystem;
namespace json = quarvel_platform::json;
namespace domain = quarvel_seismic::contracts::domain;
namespace algo = quarvel_platform::algo;

namespace {

using storage::os_call;
using storage::path_exists;
using storage::throw_os;

// For shape [2, 3, 4] with five offsets: 6 gathers, a stride of 20 values or 80 bytes, 120 values
// and 480 bytes in total. The stride is the distance from one gather's start to the next.
struct Sizes {
  std::uint64_t total_gathers = 0;
  std::uint64_t stride_values = 0;
  std::uint64_t stride_bytes = 0;
  std::uint64_t total_values = 0;
  std::uint64_t total_bytes = 0;
};

// Every product of the shape in checked 64-bit arithmetic; none when one
// overflows or the file would be longer than an offset can address.
std::optional<Sizes> sizes_of(const QmgathManifest& m) {
  const auto& s = m.volume.shape;
  const std::uint64_t nt = m.gather_axis_values.size();
  const auto total_gathers = algo::checked_mul(s[0], s[1]);
  const auto stride_values = algo::checked_mul(nt, s[2]);
  // The products below dereference these two, so a failure has to leave here first.
  if (!total_gathers || !stride_values) return std::nullopt;
  const auto stride_bytes = algo::checked_mul(*stride_values, std::uint64_t{4});
  const auto total_values = algo::checked_mul(*total_gathers, *stride_values);
  if (!stride_bytes || !total_values) return std::nullopt;
  const auto total_bytes = algo::checked_mul(*total_values, std::uint64_t{4});
  // off_t is signed and holds less than a 64-bit unsigned count. This bound is what lets create
  // cast the total to off_t for ftruncate.
  if (!total_bytes || *total_bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return std::nullopt;
  return Sizes{*total_gathers, *stride_values, *stride_bytes, *total_values, *total_bytes};
}

// Shared by the throwing and the reporting path, so the same oversized shape is described in the
// same words by both.
std::string overflow_text(const QmgathManifest& m) {
  const auto& s = m.volume.shape;
  return fmt::format("qmgath shape [{}, {}, {}] with {} gather-axis values overflows the 64-bit store sizes", s[0],
                     s[1], s[2], m.gather_axis_values.size());
}

// Works from the manifest's present fields on every call. Nothing is cached, so a changed shape
// takes effect at once.
Sizes checked_sizes(const QmgathManifest& m) {
  if (auto z = sizes_of(m)) return *z;
  throw SeismicStoreError::message(overflow_text(m));
}

// A leftover staging folder may go only when it holds what a writer leaves
// (the two store files); anything else there is someone's data. A link in
// its place goes as a link.
void check_leftover_staging(const fs::path& staging) {
  // lstat looks at the path itself, so a link is seen as a link and its target is left out of the
  // decision.
  struct stat st;
  if (::lstat(staging.c_str(), &st) != 0) {
    // Nothing there means nothing to clear. Other errors are passed on, since they leave open what
    // the path holds.
    if (errno == ENOENT) return;
    throw_os(errno);
  }
  const std::string shown = quarvel_platform::paths::display(staging.native());
  if (S_ISLNK(st.st_mode)) return;
  if (!S_ISDIR(st.st_mode))
    throw SeismicStoreError::message(
        fmt::format("qmgath staging path {} exists and is not a staging folder; refusing to remove it", shown));
  // Sorted names make the entry named in the error the same on each run, whatever order the
  // directory lists them in.
  for (const std::string& name : os_call([&] { return quarvel_platform::fs::sorted_entry_names(staging); })) {
    struct stat est;
    const bool known = name == kAmplitudeFile || name == kManifestFile;
    // The order of the conditions matters: lstat runs for known names, and the mode is read only
    // after lstat succeeded. A directory that bears a store file's name is refused too, as is an
    // entry that can no longer be examined.
    if (!known || ::lstat((staging / name).c_str(), &est) != 0 || S_ISDIR(est.st_mode))
      throw SeismicStoreError::message(
          fmt::format("qmgath staging folder {} holds {}, which no qmgath writer leaves; refusing to remove it", shown,
                      quarvel_platform::paths::display(name)));
  }
}

// Uses stat and so follows links, giving the length of the file that would really be read through
// this path.
std::uint64_t file_length(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) throw_os(errno);
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

// ---------------------------------------------------------------- manifest

QmgathManifest QmgathManifest::make(VolumeMetadata volume, SeismicLayout layout, GatherAxisKind kind,
                                    std::vector<double> gather_axis_values) {
  // An id of nothing but whitespace counts as missing and is replaced; an id the caller supplied
  // is kept.
  if (quarvel_platform::text::trim(volume.store_id).empty()) volume.store_id = metadata::generate_store_id();
  QmgathManifest m;
  m.format = "qmgath";
  m.version = 1;
  // Not checked on reading; an absurd sample count saturates here and the
  // shape is refused by validation.
  m.amplitude_trace_bytes =
      algo::checked_mul(volume.shape[2], std::uint64_t{4}).value_or(std::numeric_limits<std::uint64_t>::max());
  // Moved only now, because the trace size above still reads the shape from the parameter.
  m.volume = std::move(volume);
  m.layout = layout;
  m.gather_axis_kind = kind;
  m.gather_axis_values = std::move(gather_axis_values);
  m.sample_type = "f32";
  m.endianness = "little";
  return m;
}

// Each of these getters computes all the sizes and throws if one of them overflows, even when the
// one asked for would fit. validate_manifest rules that case out beforehand.
std::uint64_t QmgathManifest::total_gathers() const { return checked_sizes(*this).total_gathers; }
std::uint64_t QmgathManifest::gather_stride_values() const { return checked_sizes(*this).stride_values; }
std::uint64_t QmgathManifest::gather_stride_bytes() const { return checked_sizes(*this).stride_bytes; }
std::uint64_t QmgathManifest::total_values() const { return checked_sizes(*this).total_values; }
std::uint64_t QmgathManifest::total_amplitude_bytes() const { return checked_sizes(*this).total_bytes; }

// Inlines are the outer dimension: with three crosslines, gather (1, 2) is 1 * 3 + 2 = 5. The
// range of j is not checked here, and (0, 3) would give the same 3 as (1, 0), so callers run
// validate_gather_indices first.
std::uint64_t QmgathManifest::gather_linear_index(std::uint64_t i, std::uint64_t j) const {
  const auto row = algo::checked_mul(i, volume.shape[1]);
  // The addition is checked as well, since a product that just fits can still overflow once j is
  // added.
  const auto r = row ? algo::checked_add(*row, j) : std::nullopt;
  if (!r) throw SeismicStoreError::message(fmt::format("qmgath gather ({}, {}) has no 64-bit linear index", i, j));
  return *r;
}

// With an 80-byte stride, gather (1, 2) starts at 5 * 80 = 400 and ends at 480, the length of a
// [2, 3, 4] store with five offsets.
std::uint64_t QmgathManifest::gather_byte_offset(std::uint64_t i, std::uint64_t j) const {
  const auto r = algo::checked_mul(gather_linear_index(i, j), gather_stride_bytes());
  if (!r) throw SeismicStoreError::message(fmt::format("qmgath gather ({}, {}) has no 64-bit byte offset", i, j));
  return *r;
}

// The form for validation, which wants a text to report and not an exception.
std::optional<std::string> QmgathManifest::size_problem() const {
  if (sizes_of(*this)) return std::nullopt;
  return overflow_text(*this);
}

// Stops at the first problem. The format markers come first, as the other fields mean little in an
// unknown format, and the sizes come last. Once it passes, the size getters can't throw for the
// same manifest.
void validate_manifest(const QmgathManifest& m) {
  // Throws and doesn't return, so each later check can rely on the earlier ones having passed.
  auto fail = [](std::string text) { throw SeismicStoreError::message(std::move(text)); };
  if (m.format != "qmgath") fail(fmt::format("unsupported qmgath format marker: {}", m.format));
  if (m.endianness != "little") fail(fmt::format("unsupported qmgath endianness: {}", m.endianness));
  if (m.sample_type != "f32") fail(fmt::format("unsupported qmgath sample type: {}", m.sample_type));
  if (m.layout != SeismicLayout::PreStack3DOffset)
    fail(fmt::format("phase-one prestack store only supports {}, found {}",
                     quarvel_seismic::printed_name(SeismicLayout::PreStack3DOffset),
                     quarvel_seismic::printed_name(m.layout)));
  if (m.gather_axis_kind != GatherAxisKind::Offset)
    fail(fmt::format("phase-one prestack store only supports offset gathers, found {}",
                     domain::printed_name(m.gather_axis_kind)));
  const auto& axes = m.volume.axes;
  const auto& shape = m.volume.shape;
  // The axes must match the shape because indices are checked against the shape alone and then
  // used on the axes.
  if (axes.ilines.size() != shape[0])
    fail(fmt::format("iline axis length mismatch: expected {}, found {}", shape[0], axes.ilines.size()));
  if (axes.xlines.size() != shape[1])
    fail(fmt::format("xline axis length mismatch: expected {}, found {}", shape[1], axes.xlines.size()));
  if (auto problem = metadata::validate_vertical_axis(axes.sample_axis_ms, shape[2], "sample axis"))
    fail(std::move(*problem));
  // An empty axis would make the stride zero and put each gather at offset 0.
  if (m.gather_axis_values.empty()) fail("prestack gather axis must contain at least one offset");
  if (auto problem = m.size_problem()) fail(std::move(*problem));
}

// Indices count from zero, so the shape itself is the first value refused, and an axis of length
// zero admits none. When both indices are out of range, the inline is the one reported.
void validate_gather_indices(const QmgathManifest& m, std::uint64_t i, std::uint64_t j) {
  if (i >= m.volume.shape[0])
    throw SeismicStoreError::message(
        fmt::format("inline gather index {} is out of bounds for {} inlines", i, m.volume.shape[0]));
  if (j >= m.volume.shape[1])
    throw SeismicStoreError::message(
        fmt::format("xline gather index {} is out of bounds for {} xlines", j, m.volume.shape[1]));
}

// Turns a serialising failure into the store's own error type, so callers have one type to catch.
std::string manifest_text(const QmgathManifest& manifest) {
  try {
    return json::to_pretty(manifest);
  } catch (const json::Error& e) {
    throw SeismicStoreError::json(e);
  }
}

// Parses and no more: callers decide whether to normalise and validate. A file that can't be read
// surfaces as an operating system error, malformed text as a Json error.
QmgathManifest read_manifest_file(const fs::path& path) {
  const std::string text = os_call([&] { return quarvel_platform::fs::read_file(path); });
  try {
    return json::from_str<QmgathManifest>(text);
  } catch (const json::Error& e) {
    throw SeismicStoreError::json(e);
  }
}

// The span returned owns nothing and is good for as long as the bytes behind it.
std::span<const float> bytes_as_f32_slice(std::span<const std::uint8_t> bytes) {
  return storage::qmvol::bytes_as_f32_slice(bytes, "qmgath");
}

void write_all_at(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  storage::qmvol::write_all_at(fd, bytes, offset, "qmgath");
}

// Depends on the root alone, so the next writer for the same root finds the folder an unfinished
// one left behind.
fs::path staging_path(const fs::path& root) {
  return fs::path(quarvel_platform::paths::with_extension(root.native(), kStagingExtension));
}

// ---------------------------------------------------------------- writer

QmgathWriter QmgathWriter::create(const fs::path& root, QmgathManifest manifest) {
  // Tested before any other work, so an existing store is neither validated against nor touched.
  if (path_exists(root)) throw SeismicStoreError::store_already_exists(root);
  validate_manifest(manifest);
  // A value the writer would store as null (a non-finite axis value) could
  // never be read back: refuse it before anything is on disk.
  try {
    (void)json::from_str<QmgathManifest>(json::to_compact(manifest));
  } catch (const json::Error& e) {
    throw SeismicStoreError::message(fmt::format("qmgath manifest would not read back: {}", e.what()));
  }
  QmgathWriter w;
  w.root_ = root;
  w.manifest_ = std::move(manifest);
  // The leftover check has to precede the StagedFolder below, which takes over this path; a
  // refusal then leaves the folder as it was.
  const fs::path staging = staging_path(root);
  check_leftover_staging(staging);
  // An unfinished store's folder stays (the next writer clears it).
  w.staging_.emplace(os_call([&] {
    return quarvel_platform::fs::StagedFolder(staging, root, quarvel_platform::fs::StagedFolder::Unpublished::keep);
  }));
  const fs::path amplitude = staging / kAmplitudeFile;
  // O_EXCL makes the open fail if the name already exists, so amplitudes can't end up in an older
  // file or behind a link.
  const int fd = ::open(amplitude.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw_os(errno);
  // Handed to the writer before the next call, so that if ftruncate fails the destructor closes
  // the descriptor.
  w.amplitude_fd_ = fd;
  // Gives the file its full length at once, which lets gathers be written in any order. A range
  // not yet written reads as zeros.
  if (::ftruncate(fd, static_cast<off_t>(w.manifest_.total_amplitude_bytes())) != 0) throw_os(errno);
  return w;
}

// The source is left with -1, so its destructor doesn't close the descriptor that now belongs
// here.
QmgathWriter::QmgathWriter(QmgathWriter&& o) noexcept
    : root_(std::move(o.root_)),
      staging_(std::move(o.staging_)),
      manifest_(std::move(o.manifest_)),
      amplitude_fd_(std::exchange(o.amplitude_fd_, -1)) {}

// Closes its own file before taking the other's. The self-assignment test keeps that close from
// hitting the very descriptor to be kept.
QmgathWriter& QmgathWriter::operator=(QmgathWriter&& o) noexcept {
  if (this != &o) {
    close_file();
    root_ = std::move(o.root_);
    staging_ = std::move(o.staging_);
    manifest_ = std::move(o.manifest_);
    amplitude_fd_ = std::exchange(o.amplitude_fd_, -1);
  }
  return *this;
}

// Closes the descriptor without finalizing: a writer dropped early leaves no store at root.
QmgathWriter::~QmgathWriter() { close_file(); }

// Returns a reference, so the answer for a writer without a staging folder has to be an object
// that outlives the call.
const fs::path& QmgathWriter::staging_root() const {
  static const fs::path none;
  return staging_ ? staging_->path() : none;
}

void QmgathWriter::close_file() noexcept {
  // The member becomes -1 before close runs, so a second call finds nothing to do.
  if (amplitude_fd_ >= 0) ::close(std::exchange(amplitude_fd_, -1));
}

void QmgathWriter::write_gather(std::uint64_t i, std::uint64_t j, std::span<const float> values) {
  // A descriptor of -1 doubles as the mark of a finished writer, so no separate flag has to be
  // kept in step.
  if (amplitude_fd_ < 0) throw SeismicStoreError::message("qmgath writer is already finalized");
  // Comes before the offset is computed, because an oversized crossline index would otherwise land
  // in the next inline's gathers.
  validate_gather_indices(manifest_, i, j);
  const std::uint64_t expected = manifest_.gather_stride_values();
  if (values.size() != expected)
    throw SeismicStoreError::message(
        fmt::format("qmgath gather length mismatch: expected {}, found {}", expected, values.size()));
  // Written at an absolute position, so calls don't depend on each other's order, and a repeated
  // gather replaces its earlier values.
  write_all_at(amplitude_fd_, f32_slice_as_bytes(values), manifest_.gather_byte_offset(i, j));
}

// The order is data, length check, manifest, close, publish. Each step can throw, and until the
// last one succeeds the root does not exist.
void QmgathWriter::finalize() {
  if (amplitude_fd_ < 0) throw SeismicStoreError::message("qmgath writer is already finalized");
  // Closes the file on each way out, so a writer whose finalize failed is spent too and further
  // calls report it as already finalized.
  struct Spent {
    QmgathWriter* w;
    ~Spent() { w->close_file(); }
  } spent{this};
  // Flushed before the folder is renamed, so that a crash can't leave a published store whose
  // amplitudes had not reached the disk.
  if (::fsync(amplitude_fd_) != 0) throw_os(errno);
  const std::uint64_t expected = manifest_.total_amplitude_bytes();
  // Measured through the path and not the descriptor, so it tests the file that is about to be
  // published.
  const std::uint64_t found = file_length(staging_root() / kAmplitudeFile);
  if (found != expected)
    throw SeismicStoreError::message(
        fmt::format("qmgath amplitude finalize size mismatch: expected {}, found {}", expected, found));
  storage::qmvol::write_staged_file(staging_root() / kManifestFile, manifest_text(manifest_), "qmgath");
  // Closed by hand because close can report a late write error, which the guard would drop.
  // Setting the member to -1 first keeps the guard from closing the number again.
  if (::close(std::exchange(amplitude_fd_, -1)) != 0) throw_os(errno);
  // Entries and rename flushed: a finished store appears whole or not at all.
  os_call([&] { staging_->publish({.sync = true}); });
}

// ---------------------------------------------------------------- reader

QmgathReader QmgathReader::open(const fs::path& root) {
  // Opening may write: a manifest that needed normalising is stored back before validation, so the
  // order of steps decides what is on disk after a failure.
  QmgathReader r;
  r.root_ = root;
  const fs::path manifest_path = root / kManifestFile;
  r.manifest_ = read_manifest_file(manifest_path);
  // The two results are kept in separate variables so that both functions run. Calling them inside
  // one || expression would skip the axes whenever the source had changed.
  const bool source_changed = metadata::normalize_source_identity(r.manifest_.volume.source);
  const bool axes_changed = metadata::normalize_volume_axes(r.manifest_.volume.axes);
  // Stays even when validation fails below.
  if (source_changed || axes_changed) storage::qmvol::rewrite_manifest_file(manifest_path, manifest_text(r.manifest_));
  // Follows the normalising, so it judges the values the reader will go on to use.
  validate_manifest(r.manifest_);
  const std::uint64_t expected = r.manifest_.total_amplitude_bytes();
  const fs::path amplitude = root / kAmplitudeFile;
  // The size is checked before anything is mapped.
  const int fd = ::open(amplitude.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw_os(errno);
  struct stat st;
  const int rc = ::fstat(fd, &st);
  // Saved at once, because the close that follows may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (rc != 0) throw_os(err);
  const auto found = static_cast<std::uint64_t>(st.st_size);
  if (found != expected)
    throw SeismicStoreError::message(
        fmt::format("qmgath amplitude size mismatch: expected {}, found {}", expected, found));
  r.amplitude_ = os_call([&] { return quarvel_platform::fs::MappedFile::open(amplitude); });
  // Compared again because the file was opened a second time by name and could have changed in
  // between.
  if (r.amplitude_.size() != expected)
    throw SeismicStoreError::message(
        fmt::format("qmgath amplitude size mismatch: expected {}, found {}", expected, r.amplitude_.size()));
  // A second way to the same file for read_gather_into, which copies without touching the mapping
  // and so doesn't make the mapped pages resident.
  r.amplitude_file_ = os_call([&] { return quarvel_platform::fs::PositionalFile::open(amplitude); });
  return r;
}

// Copies one gather into a buffer the caller owns, which stays usable after the reader is gone.
// Suited to passes over a whole store.
void QmgathReader::read_gather_into(std::uint64_t i, std::uint64_t j, std::span<float> out) const {
  validate_gather_indices(manifest_, i, j);
  const std::uint64_t offset = manifest_.gather_byte_offset(i, j);
  const std::uint64_t length = manifest_.gather_stride_bytes();
  // Compared in bytes and reported in values, hence the division: 80 bytes appear as 20.
  if (out.size_bytes() != length)
    throw SeismicStoreError::message(
        fmt::format("qmgath gather length mismatch: expected {}, found {}", length / sizeof(float), out.size()));
  // Written as a subtraction because offset + length could wrap around. The first half guarantees
  // that the subtraction itself doesn't.
  if (offset > amplitude_file_.size() || length > amplitude_file_.size() - offset)
    throw SeismicStoreError::message("qmgath gather lies outside the mapped amplitude file");
  os_call([&] {
    amplitude_file_.read_exact_at(offset, {reinterpret_cast<std::uint8_t*>(out.data()), out.size_bytes()});
  });
}

// Returns a view into the mapped file without copying, so the span must not be used after the
// reader has been destroyed.
std::span<const float> QmgathReader::read_gather(std::uint64_t i, std::uint64_t j) const {
  validate_gather_indices(manifest_, i, j);
  const std::uint64_t offset = manifest_.gather_byte_offset(i, j);
  const std::uint64_t length = manifest_.gather_stride_bytes();
  // The size check at open makes this hold; a read never leaves the map.
  if (offset > amplitude_.size() || length > amplitude_.size() - offset)
    throw SeismicStoreError::message("qmgath gather lies outside the mapped amplitude file");
  // subspan doesn't check its arguments, which is why the range test has to come first. Offsets
  // are multiples of four, so each gather starts on a float boundary within the file.
  return bytes_as_f32_slice(amplitude_.bytes().subspan(offset, length));
}

}  // namespace quarvel_seismic_runtime::prestack_store
