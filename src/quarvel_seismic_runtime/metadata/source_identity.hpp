#pragma once
// The provenance of an imported volume (SourceIdentity and its parts) and the
// fidelity of each SEG-Y sample format to the working f32 store.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/json/path_codec.hpp"
#include "quarvel_seismic/contracts/fidelity.hpp"

namespace quarvel_seismic_runtime::metadata {

using quarvel_seismic::contracts::domain::SampleDataFidelity;

// One trace header field: `start_byte` counts from 1 within the 240-byte
// header (0 when the value came from elsewhere).
struct HeaderFieldSpec {
  std::string name;
  std::uint16_t start_byte = 0;
  std::string value_type;
  friend bool operator==(const HeaderFieldSpec&, const HeaderFieldSpec&) = default;
};

constexpr auto json_record(HeaderFieldSpec*) {
  using namespace quarvel_platform::json;
  using H = HeaderFieldSpec;
  return record<H>("HeaderFieldSpec", field("name", &H::name), field("start_byte", &H::start_byte),
                   field("value_type", &H::value_type));
}

struct GeometryProvenance {
  HeaderFieldSpec inline_field;
  HeaderFieldSpec crossline_field;
  std::optional<HeaderFieldSpec> third_axis_field;
  friend bool operator==(const GeometryProvenance&, const GeometryProvenance&) = default;
};

constexpr auto json_record(GeometryProvenance*) {
  using namespace quarvel_platform::json;
  using G = GeometryProvenance;
  return record<G>("GeometryProvenance", field("inline_field", &G::inline_field),
                   field("crossline_field", &G::crossline_field), optional("third_axis_field", &G::third_axis_field));
}

// How a sparse survey was filled onto its complete grid.
struct RegularizationProvenance {
  std::string source_classification;
  float fill_value = 0.0f;
  std::uint64_t observed_trace_count = 0;
  std::uint64_t expected_trace_count = 0;
  std::uint64_t missing_bin_count = 0;
  friend bool operator==(const RegularizationProvenance&, const RegularizationProvenance&) = default;
};

constexpr auto json_record(RegularizationProvenance*) {
  using namespace quarvel_platform::json;
  using R = RegularizationProvenance;
  return record<R>("RegularizationProvenance", field("source_classification", &R::source_classification),
                   field("fill_value", &R::fill_value), field("observed_trace_count", &R::observed_trace_count),
                   field("expected_trace_count", &R::expected_trace_count),
                   field("missing_bin_count", &R::missing_bin_count));
}

std::string default_source_endianness();
constexpr std::uint16_t default_fixed_length_trace_flag_raw() { return 1; }

struct SourceIdentity {
  std::filesystem::path source_path;
  std::uint64_t file_size = 0;
  std::uint64_t trace_count = 0;
  std::uint64_t samples_per_trace = 0;
  std::uint16_t sample_interval_us = 0;
  std::uint16_t sample_format_code = 0;
  SampleDataFidelity sample_data_fidelity = quarvel_seismic::contracts::domain::default_sample_data_fidelity();
  std::string endianness = default_source_endianness();
  std::uint16_t revision_raw = 0;
  std::uint16_t fixed_length_trace_flag_raw = default_fixed_length_trace_flag_raw();
  std::int16_t extended_textual_headers = 0;
  GeometryProvenance geometry;
  std::optional<RegularizationProvenance> regularization;
  friend bool operator==(const SourceIdentity&, const SourceIdentity&) = default;
};

namespace detail {
inline SampleDataFidelity default_fidelity() {
  return quarvel_seismic::contracts::domain::default_sample_data_fidelity();
}
inline std::uint16_t default_fixed_flag() { return default_fixed_length_trace_flag_raw(); }
}  // namespace detail

constexpr auto json_record(SourceIdentity*) {
  using namespace quarvel_platform::json;
  using S = SourceIdentity;
  return record<S>(
      "SourceIdentity", field("source_path", &S::source_path), field("file_size", &S::file_size),
      field("trace_count", &S::trace_count), field("samples_per_trace", &S::samples_per_trace),
      field("sample_interval_us", &S::sample_interval_us), field("sample_format_code", &S::sample_format_code),
      defaulted("sample_data_fidelity", &S::sample_data_fidelity, &detail::default_fidelity),
      defaulted("endianness", &S::endianness, &default_source_endianness), defaulted("revision_raw", &S::revision_raw),
      defaulted("fixed_length_trace_flag_raw", &S::fixed_length_trace_flag_raw, &detail::default_fixed_flag),
      defaulted("extended_textual_headers", &S::extended_textual_headers), field("geometry", &S::geometry),
      optional("regularization", &S::regularization));
}

// Replaces an unclassified fidelity (source type exactly "unknown", or a
// blank working type) by the classification of the record's format code.
// True when it replaced it.
bool normalize_source_identity(SourceIdentity& source);

// The fidelity of a SEG-Y data sample format code to the working f32 store.
SampleDataFidelity segy_sample_data_fidelity(std::uint16_t sample_format_code);
SampleDataFidelity exact_cast_fidelity(std::string source_sample_type);
SampleDataFidelity potentially_lossy_cast_fidelity(std::string source_sample_type, std::string note);

}  // namespace quarvel_seismic_runtime::metadata
