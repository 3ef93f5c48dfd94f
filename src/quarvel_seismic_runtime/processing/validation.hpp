#pragma once
// Checks a trace-local pipeline before it touches data: at least one
// operation, every parameter in range, every operation accepting the layout,
// and, once the sample interval is known, no filter corner above Nyquist.
// Also classifies operations (sample interval, spectral workspace, secondary
// stores). Every failure is thrown as a message-kind store error; the first
// fault met wins.

#include <span>
#include <vector>

#include "quarvel_seismic/contracts/processing/trace_local.hpp"
#include "quarvel_seismic/contracts/processing/trace_local_pipeline.hpp"
#include "quarvel_seismic/contracts/trace_data.hpp"

namespace quarvel_seismic_runtime::processing {

using quarvel_seismic::SeismicLayout;
using quarvel_seismic::contracts::processing::TraceLocalProcessingOperation;
using quarvel_seismic::contracts::processing::TraceLocalProcessingPipeline;

using OperationList = std::span<const TraceLocalProcessingOperation>;

// Copies of the steps' operations, in step order.
std::vector<TraceLocalProcessingOperation> trace_local_operations(const TraceLocalProcessingPipeline& pipeline);

void validate_processing_pipeline_for_layout(const TraceLocalProcessingPipeline& pipeline, SeismicLayout layout);
// For layout PostStack3D.
void validate_processing_pipeline(const TraceLocalProcessingPipeline& pipeline);
void validate_pipeline_for_layout(OperationList operations, SeismicLayout layout);
// For layout PostStack3D.
void validate_pipeline(OperationList operations);
// Looks at the interval only when an operation needs it.
void validate_pipeline_for_sample_interval(OperationList operations, float sample_interval_ms);

// 500 / dt for a finite dt above 0.
float nyquist_hz_for_sample_interval_ms(float sample_interval_ms);

void validate_lowpass_corners(float f3_hz, float f4_hz);
void validate_highpass_corners(float f1_hz, float f2_hz);
void validate_bandpass_corners(float f1_hz, float f2_hz, float f3_hz, float f4_hz);
void validate_agc_window(float window_ms);
void validate_phase_rotation_angle(float angle_degrees);

bool pipeline_requires_sample_interval(OperationList operations);
bool pipeline_requires_spectral_workspace(OperationList operations);
bool pipeline_requires_external_volume_inputs(OperationList operations);

// The three classes of a single operation.
bool operation_requires_sample_interval(const TraceLocalProcessingOperation& op);
bool operation_requires_spectral_workspace(const TraceLocalProcessingOperation& op);
bool operation_requires_external_volume_inputs(const TraceLocalProcessingOperation& op);

}  // namespace quarvel_seismic_runtime::processing
