#pragma once
// The options of every volume import and the records and small rules the
// SEG-Y imports share: the source identity and volume metadata they write,
// the tile shape of the new store, the header-field and classification
// labels, the unsupported-geometry error and header values to grid positions.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarvel_platform/hash/content_hash.hpp"
#include "quarvel_seismic_io/inspect/inspect.hpp"
#include "quarvel_seismic_io/reader/header_field.hpp"
#include "quarvel_seismic_io/reader/survey_geometry.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/metadata/volume_metadata.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"

namespace quarvel_seismic_runtime::ingest {

using quarvel_seismic_io::inspect::FileSummary;
using quarvel_seismic_io::reader::GeometryClassification;
using quarvel_seismic_io::reader::GeometryReport;
using quarvel_seismic_io::reader::HeaderField;
using quarvel_seismic_io::reader::HeaderMapping;
using Shape3 = std::array<std::uint64_t, 3>;

// What every store an importer writes records as its creator.
inline constexpr std::string_view kCreatedBy = "quarvel-seismic-runtime-0.1.0";

struct SeisGeometryOptions {
  HeaderMapping header_mapping;                 // no overrides
  std::optional<HeaderField> third_axis_field;  // none: a two-axis survey
};

// Reject refuses sparse surveys; RegularizeToDense imports the full grid,
// bins without a trace holding `fill_value`.
struct SparseSurveyPolicy {
  enum class Kind : std::uint8_t { Reject, RegularizeToDense };
  Kind kind = Kind::RegularizeToDense;
  float fill_value = 0.0f;

  static SparseSurveyPolicy reject() { return {Kind::Reject, 0.0f}; }
  static SparseSurveyPolicy regularize_to_dense(float fill) { return {Kind::RegularizeToDense, fill}; }
};

// Where the content hash of a SEG-Y source is fed from the import's own
// reads, so that no pass of its own reads the file again: the caller starts
// the hasher with its framing up to the file's content, and the import feeds
// the file's length and then its bytes as a tree walk feeds a file.
struct SourceContentHashSlot {
  enum class State : std::uint8_t {
    NotFed,   // this import did not read the file whole (not a SEG-Y file, or it failed)
    Fed,      // every byte went in
    Changed,  // the file's size changed while it was read
  };
  quarvel_platform::hash::ContentHasher hasher;
  State state = State::NotFed;
};

struct IngestOptions {
  SeisGeometryOptions geometry;
  SparseSurveyPolicy sparse_survey_policy;
  Shape3 chunk_shape{0, 0, 0};  // all 0: the recommended tile shape
  bool lenient = false;
  // When given, the new store is hashed as it is written (see
  // StoreContentHashSlot); the store's bytes do not depend on it.
  storage::qmvol::StoreContentHashSlot* content_hash = nullptr;
  // When given, a SEG-Y source's content is hashed from the import's pass
  // over it (see SourceContentHashSlot).
  SourceContentHashSlot* source_hash = nullptr;
};

// [0, 0, 0] gives the recommended tile shape; otherwise each entry becomes
// min(max(c, 1), max(s, 1)). The sample entry is clamped like the others, so
// one below the sample count is refused by the writer.
Shape3 resolve_chunk_shape(const Shape3& requested, const Shape3& volume_shape);

metadata::HeaderFieldSpec header_field_spec(const HeaderField& field);
std::string_view geometry_classification_label(GeometryClassification classification);
SeismicStoreError unsupported_geometry_error(const GeometryReport& report);
std::unordered_map<std::int64_t, std::size_t> index_lookup(std::span<const std::int64_t> values);

metadata::SourceIdentity build_source_identity(const std::filesystem::path& source_path, const FileSummary& summary,
                                               std::uint64_t samples_per_trace, std::uint16_t sample_interval_us,
                                               const GeometryReport& report,
                                               std::optional<metadata::RegularizationProvenance> regularization);

// The metadata of a new source store: kind Source, a new store id, no
// export bundle and no lineage.
metadata::VolumeMetadata source_volume_metadata(metadata::SourceIdentity source, const Shape3& shape,
                                                metadata::VolumeAxes axes,
                                                std::optional<metadata::CoordinateReferenceBinding> binding,
                                                std::optional<metadata::SurveySpatialDescriptor> spatial);

// The report's grid values as axis coordinates.
std::vector<double> axis_values(std::span<const std::int64_t> values);

}  // namespace quarvel_seismic_runtime::ingest
