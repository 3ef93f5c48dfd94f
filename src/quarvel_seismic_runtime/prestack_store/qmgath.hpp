#pragma once
// The qmgath gather store: a folder with "manifest.json" and "amplitude.bin",
// the gathers one after another in inline-major order, traces inside each
// gather, all little-endian f32 with no header. The writer builds the store
// in a staging sibling and renames it into place; the reader maps the
// amplitudes read-only and hands out gathers without copying.

#include <bit>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/fs/mmap.hpp"
#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/trace_data.hpp"
#include "quarvel_seismic/contracts/volume_descriptor.hpp"
#include "quarvel_seismic_runtime/metadata/volume_metadata.hpp"

namespace quarvel_seismic_runtime::prestack_store {

static_assert(std::endian::native == std::endian::little, "qmgath stores are read in place on little-endian hosts");

using metadata::VolumeMetadata;
using quarvel_seismic::SeismicLayout;
using quarvel_seismic::contracts::domain::GatherAxisKind;

inline constexpr const char* kManifestFile = "manifest.json";
inline constexpr const char* kAmplitudeFile = "amplitude.bin";
inline constexpr const char* kStagingExtension = "qmgath.tmp";

struct QmgathManifest {
  std::string format;
  std::uint32_t version = 0;
  VolumeMetadata volume;
  SeismicLayout layout = SeismicLayout::PreStack3DOffset;
  GatherAxisKind gather_axis_kind = GatherAxisKind::Offset;
  std::vector<double> gather_axis_values;
  std::string sample_type;
  std::string endianness;
  std::uint64_t amplitude_trace_bytes = 0;

  // A blank (after trimming) store id gets a fresh one; never fails.
  static QmgathManifest make(VolumeMetadata volume, SeismicLayout layout, GatherAxisKind gather_axis_kind,
                             std::vector<double> gather_axis_values);

  // Sizes from the shape [NI, NX, NS] and the NT gather-axis values. Each is
  // checked: a product beyond 64 bits throws the overflow Message that
  // validation gives (validated manifests never do).
  std::uint64_t gather_count() const { return gather_axis_values.size(); }
  std::uint64_t total_gathers() const;
  std::uint64_t gather_stride_values() const;
  std::uint64_t gather_stride_bytes() const;
  std::uint64_t gather_linear_index(std::uint64_t inline_index, std::uint64_t xline_index) const;
  std::uint64_t gather_byte_offset(std::uint64_t inline_index, std::uint64_t xline_index) const;
  std::uint64_t total_values() const;
  std::uint64_t total_amplitude_bytes() const;

  // Why the sizes cannot be held (a product past 64 bits, or a file longer
  // than a file offset can address), or none.
  std::optional<std::string> size_problem() const;

  friend bool operator==(const QmgathManifest&, const QmgathManifest&) = default;
};

constexpr auto json_record(QmgathManifest*) {
  using namespace quarvel_platform::json;
  using M = QmgathManifest;
  return record<M>("QmgathManifest", field("format", &M::format), field("version", &M::version),
                   field("volume", &M::volume), field("layout", &M::layout),
                   field("gather_axis_kind", &M::gather_axis_kind), field("gather_axis_values", &M::gather_axis_values),
                   field("sample_type", &M::sample_type), field("endianness", &M::endianness),
                   field("amplitude_trace_bytes", &M::amplitude_trace_bytes));
}

// The nine checks in order (format, endianness, sample type, layout, gather
// axis kind, inline and crossline axis lengths, sample axis, gather axis),
// then the size check; the first failure is a Message.
void validate_manifest(const QmgathManifest& manifest);
void validate_gather_indices(const QmgathManifest& manifest, std::uint64_t inline_index, std::uint64_t xline_index);

// Pretty JSON as stored.
std::string manifest_text(const QmgathManifest& manifest);
// Reads and parses "manifest.json" (Io, Json); nothing else.
QmgathManifest read_manifest_file(const std::filesystem::path& path);

// The floats as their stored bytes, and back (Messages on a length or an
// address that is not a multiple of 4).
inline std::span<const std::uint8_t> f32_slice_as_bytes(std::span<const float> values) {
  return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()};
}
std::span<const float> bytes_as_f32_slice(std::span<const std::uint8_t> bytes);
// Positioned writes of every byte; a write taking 0 bytes is the Io error
// "failed to write qmgath bytes".
void write_all_at(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset);

// The staging folder of a root: its extension replaced by "qmgath.tmp".
std::filesystem::path staging_path(const std::filesystem::path& root);

class QmgathWriter {
 public:
  // StoreAlreadyExists when anything is at `root`; validates; clears a
  // leftover staging folder (only one holding nothing but the store's two
  // files) and creates the zero-filled amplitude file at its full length.
  static QmgathWriter create(const std::filesystem::path& root, QmgathManifest manifest);

  QmgathWriter(QmgathWriter&&) noexcept;
  QmgathWriter& operator=(QmgathWriter&&) noexcept;
  QmgathWriter(const QmgathWriter&) = delete;
  QmgathWriter& operator=(const QmgathWriter&) = delete;
  ~QmgathWriter();

  // Any order, rewrites allowed.
  void write_gather(std::uint64_t inline_index, std::uint64_t xline_index, std::span<const float> values);
  // Syncs, checks the file size, writes the manifest and renames the staging
  // folder to the root. The writer is spent afterwards, whatever happens.
  void finalize();

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& staging_root() const;
  const QmgathManifest& manifest() const { return manifest_; }

 private:
  QmgathWriter() = default;
  void close_file() noexcept;

  std::filesystem::path root_;
  std::optional<quarvel_platform::fs::StagedFolder> staging_;
  QmgathManifest manifest_;
  int amplitude_fd_ = -1;
};

class QmgathReader {
 public:
  // Reads the manifest, normalises it (rewriting the file through a
  // temporary sibling when that changed it), validates it, checks the
  // amplitude file's size and maps it read-only.
  static QmgathReader open(const std::filesystem::path& root);

  // A view into the map, valid while the reader lives.
  std::span<const float> read_gather(std::uint64_t inline_index, std::uint64_t xline_index) const;
  // The same gather read out of the file into `out` (exactly its length),
  // leaving the map's pages untouched: a pass over every gather of a store
  // would otherwise keep the whole file resident. Several threads may read
  // at once.
  void read_gather_into(std::uint64_t inline_index, std::uint64_t xline_index, std::span<float> out) const;

  const QmgathManifest& manifest() const { return manifest_; }
  const std::filesystem::path& root() const { return root_; }
  std::span<const std::uint8_t> amplitude_bytes() const { return amplitude_.bytes(); }

 private:
  QmgathReader() = default;
  std::filesystem::path root_;
  QmgathManifest manifest_;
  quarvel_platform::fs::MappedFile amplitude_;
  quarvel_platform::fs::PositionalFile amplitude_file_;
};

}  // namespace quarvel_seismic_runtime::prestack_store
