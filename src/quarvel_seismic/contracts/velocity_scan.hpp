#pragma once
// In-memory requests the project hands to the seismic side for section and
// gather previews and velocity scans, and the scan's response. None of them
// has a JSON form.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "quarvel_seismic/contracts/processing/trace_local_pipeline.hpp"
#include "quarvel_seismic/contracts/velocity.hpp"
#include "quarvel_seismic/contracts/views.hpp"
#include "quarvel_seismic/contracts/volume_descriptor.hpp"

namespace quarvel_seismic::contracts::operations {

struct SectionRequest {
  // The `id` of the opened volume store's descriptor.
  domain::DatasetId dataset_id;
  views::SectionAxis axis = views::SectionAxis::Inline;
  std::uint64_t index = 0;

  friend bool operator==(const SectionRequest&, const SectionRequest&) = default;
};

struct GatherRequest {
  // The `id` of the opened prestack store's descriptor; the store refuses a
  // request naming another dataset.
  domain::DatasetId dataset_id;
  GatherSelector selector;

  friend bool operator==(const GatherRequest&, const GatherRequest&) = default;
};

struct VelocityScanRequest {
  // Copied into the response.
  std::uint32_t schema_version = 1;
  // The prestack store folder as text (invalid sequences as U+FFFD).
  std::string store_path;
  GatherRequest gather;
  // Applied to the gather before the scan.
  std::optional<processing::TraceLocalProcessingPipeline> trace_local_pipeline;
  float min_velocity_m_per_s = 0.0f;
  float max_velocity_m_per_s = 0.0f;
  float velocity_step_m_per_s = 0.0f;
  std::optional<VelocityAutopickParameters> autopick;

  friend bool operator==(const VelocityScanRequest&, const VelocityScanRequest&) = default;
};

struct VelocityScanResponse {
  // The request's schema version.
  std::uint32_t schema_version = 1;
  // The request's gather, unchanged.
  GatherRequest gather;
  SemblancePanel panel;
  // The label of the trace-local pipeline that was applied, if any.
  std::optional<std::string> processing_label;
  // Present exactly when the request had autopick parameters.
  std::optional<VelocityFunctionEstimate> autopicked_velocity_function;

  friend bool operator==(const VelocityScanResponse&, const VelocityScanResponse&) = default;
};

// The text form of a store folder for `VelocityScanRequest::store_path`.
std::string store_path_text(const std::filesystem::path& path);

}  // namespace quarvel_seismic::contracts::operations
