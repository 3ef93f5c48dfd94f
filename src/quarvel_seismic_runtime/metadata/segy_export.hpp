/*
 * Describes one export bundle as a plain value of paths, counts and flags, with a JSON mapping
 * that carries each member under its own name.
 */
#pragma once
// The description of a store's SEG-Y export bundle (the captured textual,
// binary and trace headers and the trace index under "segy-export").

#include <cstdint>
#include <string>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_seismic_runtime::metadata {

struct SegyExportDescriptor {
  // The zero is only the starting value of a struct built in code; a document without the key is
  // refused.
  std::uint32_t schema_version = 0;
  std::string text_headers_path;
  std::string binary_header_path;
  std::string trace_headers_path;
  std::string trace_index_path;
  std::uint64_t trace_count = 0;
  std::uint64_t textual_header_count = 0;
  std::string endianness;
  bool contains_synthetic_traces = false;
  friend bool operator==(const SegyExportDescriptor&, const SegyExportDescriptor&) = default;
};

constexpr auto json_record(SegyExportDescriptor*) {
  using namespace quarvel_platform::json;
  using S = SegyExportDescriptor;
  // Every entry is required, so a new member added with field would make existing documents
  // unreadable. The order also fixes the written key order and the positions in the array form.
  return record<S>(
      "SegyExportDescriptor", field("schema_version", &S::schema_version),
      field("text_headers_path", &S::text_headers_path), field("binary_header_path", &S::binary_header_path),
      field("trace_headers_path", &S::trace_headers_path), field("trace_index_path", &S::trace_index_path),
      field("trace_count", &S::trace_count), field("textual_header_count", &S::textual_header_count),
      field("endianness", &S::endianness), field("contains_synthetic_traces", &S::contains_synthetic_traces));
}

}  // namespace quarvel_seismic_runtime::metadata
