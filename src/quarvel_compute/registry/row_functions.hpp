#pragma once
// The eight built-in functions over structured well rows: two each for
// trajectory stations, formation tops, pressure and drilling observations.
// Each returns copies of the input rows with one field changed (the top
// functions also reorder them); rows are never dropped or added.

#include <string>
#include <string_view>
#include <vector>

#include "quarvel_compute/registry/interfaces.hpp"

namespace quarvel_compute::registry {

class TrajectorySmoothInclinationFunction final : public TrajectoryComputeFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeParameterDefinition> parameters() const override;
  std::vector<TrajectoryDataRow> execute(const std::vector<TrajectoryDataRow>& rows,
                                         const ComputeParameters& parameters) const override;
};

class TrajectoryNormalizeAzimuthFunction final : public TrajectoryComputeFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeParameterDefinition> parameters() const override;
  std::vector<TrajectoryDataRow> execute(const std::vector<TrajectoryDataRow>& rows,
                                         const ComputeParameters& parameters) const override;
};

class TopSortByDepthFunction final : public TopSetComputeFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeParameterDefinition> parameters() const override;
  std::vector<TopDataRow> execute(const std::vector<TopDataRow>& rows,
                                  const ComputeParameters& parameters) const override;
};

class TopFillBaseFromNextTopFunction final : public TopSetComputeFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeParameterDefinition> parameters() const override;
  std::vector<TopDataRow> execute(const std::vector<TopDataRow>& rows,
                                  const ComputeParameters& parameters) const override;
};

class PressureMovingAverageFunction final : public PressureComputeFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeParameterDefinition> parameters() const override;
  std::vector<PressureObservationDataRow> execute(const std::vector<PressureObservationDataRow>& rows,
                                                  const ComputeParameters& parameters) const override;
};

class PressureNormalizePhaseFunction final : public PressureComputeFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeParameterDefinition> parameters() const override;
  std::vector<PressureObservationDataRow> execute(const std::vector<PressureObservationDataRow>& rows,
                                                  const ComputeParameters& parameters) const override;
};

class DrillingMovingAverageValueFunction final : public DrillingComputeFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeParameterDefinition> parameters() const override;
  std::vector<DrillingObservationDataRow> execute(const std::vector<DrillingObservationDataRow>& rows,
                                                  const ComputeParameters& parameters) const override;
};

class DrillingNormalizeEventKindFunction final : public DrillingComputeFunction {
 public:
  ComputeFunctionMetadata metadata() const override;
  std::vector<ComputeParameterDefinition> parameters() const override;
  std::vector<DrillingObservationDataRow> execute(const std::vector<DrillingObservationDataRow>& rows,
                                                  const ComputeParameters& parameters) const override;
};

// Helpers with rules of their own, exposed for their tables.
// The Euclidean remainder of an azimuth by 360 (a tiny negative value can
// give exactly 360; NaN and infinities give NaN).
double normalize_azimuth_deg(double azimuth);
// Stable sort by top depth in the IEEE 754 total order (-0 before +0, NaN by
// its sign bit: negative NaN first, positive NaN last).
void sort_tops_by_depth(std::vector<TopDataRow>& rows);
// Unicode white space trimmed at both ends, ASCII letters upper-cased.
std::string normalize_phase_label(std::string_view phase);
// As the phase label, then each ' ' and '-' becomes '_'.
std::string normalize_event_kind(std::string_view event_kind);

}  // namespace quarvel_compute::registry
