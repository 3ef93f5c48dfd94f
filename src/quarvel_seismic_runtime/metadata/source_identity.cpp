/*
 * Classifies how faithfully the samples of a SEG-Y file survive in a working store of IEEE f32
 * values, and repairs source records that lack this classification. segy_sample_data_fidelity
 * turns a format code into a record, using the two cast helpers for plain conversions and direct
 * for the rest. normalize_source_identity calls it when the stored record is unclassified, so the
 * format code must be set before normalising.
 */
#include "quarvel_seismic_runtime/metadata/source_identity.hpp"

#include <fmt/format.h>

#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_seismic_io/inspect/sample_format.hpp"

namespace quarvel_seismic_runtime::metadata {

namespace domain = quarvel_seismic::contracts::domain;
using quarvel_seismic_io::inspect::SampleFormat;

namespace {

// The notes become part of the metadata and count in its equality, so rewording one makes new
// records differ from stored ones.
constexpr const char* kExactCastNote =
    "This source sample type is exactly representable in the working IEEE f32 store.";
// An f32 has a 24-bit significand, so 16777216 is exact but 16777217 is not.
constexpr const char* kInt32Note = "Large 32-bit integers can exceed the exact integer range of IEEE f32.";
constexpr const char* kInt64Note = "64-bit integers are generally not exactly representable in IEEE f32.";

// Every record made here passes through this function, which fixes the working type to "f32" and
// stores one note.
SampleDataFidelity direct(std::string source, domain::SampleDataConversionKind conversion,
                          domain::SampleValuePreservation preservation, std::string note) {
  return SampleDataFidelity{std::move(source), "f32", conversion, preservation, {std::move(note)}};
}

}  // namespace

std::string default_source_endianness() { return "big"; }

SampleDataFidelity exact_cast_fidelity(std::string source_sample_type) {
  return direct(std::move(source_sample_type), domain::SampleDataConversionKind::Cast,
                domain::SampleValuePreservation::Exact, kExactCastNote);
}

SampleDataFidelity potentially_lossy_cast_fidelity(std::string source_sample_type, std::string note) {
  return direct(std::move(source_sample_type), domain::SampleDataConversionKind::Cast,
                domain::SampleValuePreservation::PotentiallyLossy, std::move(note));
}

SampleDataFidelity segy_sample_data_fidelity(std::uint16_t code) {
  const auto format = SampleFormat::from_code(code);
  // An unknown code is not an error. It yields a record marked potentially lossy that keeps the
  // number, for example "unknown_code_13" for 13.
  if (!format) {
    return direct(fmt::format("unknown_code_{}", code), domain::SampleDataConversionKind::Cast,
                  domain::SampleValuePreservation::PotentiallyLossy,
                  fmt::format("SEG-Y sample format code {} is not recognized; fidelity to the working f32 store "
                              "could not be classified.",
                              code));
  }
  switch (*format) {
    case SampleFormat::IbmFloat32:
      return direct("ibm_float32", domain::SampleDataConversionKind::FormatTranscode,
                    domain::SampleValuePreservation::PotentiallyLossy,
                    "SEG-Y IBM float32 samples are transcoded into IEEE f32 for the working store.");
    case SampleFormat::Int32: return potentially_lossy_cast_fidelity("int32", kInt32Note);
    case SampleFormat::Int16: return exact_cast_fidelity("int16");
    case SampleFormat::FixedPoint32:
      return potentially_lossy_cast_fidelity(
          "fixed_point32", "Fixed-point 32-bit samples do not map exactly to the working IEEE f32 representation.");
    case SampleFormat::IeeeFloat32:
      return direct("ieee_float32", domain::SampleDataConversionKind::Identity, domain::SampleValuePreservation::Exact,
                    "SEG-Y IEEE float32 samples are stored in the working volume without numeric narrowing.");
    case SampleFormat::IeeeFloat64:
      return potentially_lossy_cast_fidelity("ieee_float64",
                                             "IEEE float64 samples are narrowed to IEEE f32 for the working store.");
    case SampleFormat::Int24: return exact_cast_fidelity("int24");
    case SampleFormat::Int8: return exact_cast_fidelity("int8");
    case SampleFormat::Int64: return potentially_lossy_cast_fidelity("int64", kInt64Note);
    case SampleFormat::UInt32: return potentially_lossy_cast_fidelity("uint32", kInt32Note);
    case SampleFormat::UInt16: return exact_cast_fidelity("uint16");
    case SampleFormat::UInt64: return potentially_lossy_cast_fidelity("uint64", kInt64Note);
    case SampleFormat::UInt24: return exact_cast_fidelity("uint24");
    case SampleFormat::UInt8: return exact_cast_fidelity("uint8");
  }
  return exact_cast_fidelity("unreachable");
}

bool normalize_source_identity(SourceIdentity& source) {
  // A reference into the record replaced below, so it must not be used to look at the old values
  // after that assignment.
  const auto& f = source.sample_data_fidelity;
  // The source type must match exactly, while the working type only has to be blank after
  // trimming. Since the replacement never has either property, a second call returns false.
  const bool needs_repair = f.source_sample_type == "unknown" ||
                            quarvel_platform::text::trim(f.working_sample_type).empty();
  if (!needs_repair) return false;
  // Overwrites the whole record, including notes and a source type that was already set, and
  // leaves the other members of the source as they were.
  source.sample_data_fidelity = segy_sample_data_fidelity(source.sample_format_code);
  return true;
}

}  // namespace quarvel_seismic_runtime::metadata
