#pragma once
// Where the numbers of a seismic store came from: how its sample values
// relate to the source samples, and the short form of a derived store's
// processing lineage.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/processing/pipeline_spec.hpp"

namespace quarvel_seismic::contracts::domain {

using processing::ProcessingPipelineFamily;

enum class SampleDataConversionKind { Identity, Cast, FormatTranscode };

constexpr auto json_enum(SampleDataConversionKind*) {
  return quarvel_platform::json::enum_names<SampleDataConversionKind>("SampleDataConversionKind",
                                                                      {"identity", "cast", "format_transcode"});
}

enum class SampleValuePreservation { Exact, PotentiallyLossy };

constexpr auto json_enum(SampleValuePreservation*) {
  return quarvel_platform::json::enum_names<SampleValuePreservation>("SampleValuePreservation",
                                                                     {"exact", "potentially_lossy"});
}

struct SampleDataFidelity {
  std::string source_sample_type;
  std::string working_sample_type;
  SampleDataConversionKind conversion = SampleDataConversionKind::Cast;
  SampleValuePreservation preservation = SampleValuePreservation::PotentiallyLossy;
  std::vector<std::string> notes;
  friend bool operator==(const SampleDataFidelity&, const SampleDataFidelity&) = default;
};

constexpr auto json_record(SampleDataFidelity*) {
  using namespace quarvel_platform::json;
  using F = SampleDataFidelity;
  return record<F>("SampleDataFidelity", field("source_sample_type", &F::source_sample_type),
                   field("working_sample_type", &F::working_sample_type), field("conversion", &F::conversion),
                   field("preservation", &F::preservation), defaulted("notes", &F::notes));
}

// The record a stored source identity without fidelity metadata is read
// with. Normalisation recognises it by its source type "unknown".
SampleDataFidelity default_sample_data_fidelity();

inline constexpr std::string_view kUnrecordedFidelityNote =
    "Source sample fidelity metadata was not recorded in this manifest.";

enum class ProcessingArtifactRole { FinalOutput, Checkpoint };

constexpr auto json_enum(ProcessingArtifactRole*) {
  return quarvel_platform::json::enum_names<ProcessingArtifactRole>("ProcessingArtifactRole",
                                                                    {"final_output", "checkpoint"});
}

struct ProcessingLineageSummary {
  std::string parent_store_path;
  std::string parent_store_id;
  ProcessingArtifactRole artifact_role = ProcessingArtifactRole::FinalOutput;
  ProcessingPipelineFamily pipeline_family = ProcessingPipelineFamily::TraceLocal;
  std::optional<std::string> pipeline_name;
  std::uint32_t pipeline_schema_version = 0;
  std::uint32_t pipeline_revision = 0;
  std::string pipeline_content_digest;
  friend bool operator==(const ProcessingLineageSummary&, const ProcessingLineageSummary&) = default;
};

constexpr auto json_record(ProcessingLineageSummary*) {
  using namespace quarvel_platform::json;
  using S = ProcessingLineageSummary;
  return record<S>("ProcessingLineageSummary", field("parent_store_path", &S::parent_store_path),
                   field("parent_store_id", &S::parent_store_id), field("artifact_role", &S::artifact_role),
                   field("pipeline_family", &S::pipeline_family), optional_skip("pipeline_name", &S::pipeline_name),
                   field("pipeline_schema_version", &S::pipeline_schema_version),
                   field("pipeline_revision", &S::pipeline_revision),
                   field("pipeline_content_digest", &S::pipeline_content_digest));
}

// The parts of a store's processing lineage that its summary keeps. The
// parent path comes as raw bytes (it is a file system path).
struct LineageSummaryInput {
  std::string parent_store_path_bytes;
  std::string parent_store_id;
  ProcessingArtifactRole artifact_role = ProcessingArtifactRole::FinalOutput;
  ProcessingPipelineFamily pipeline_family = ProcessingPipelineFamily::TraceLocal;
  std::optional<std::string> pipeline_name;
  std::uint32_t pipeline_schema_version = 0;
  std::uint32_t pipeline_revision = 0;
  std::optional<std::string> pipeline_content_digest;  // of the pipeline identity, when there is one
};

// Builds the summary: the path as UTF-8 text (invalid bytes become U+FFFD),
// the name kept untrimmed when it is not blank, the digest "" without an
// identity.
ProcessingLineageSummary processing_lineage_summary(const LineageSummaryInput& lineage);

}  // namespace quarvel_seismic::contracts::domain
