// A compute run on one asset of the open project: the three roads in their
// order (the residual id, an external package, the built-in registry by
// asset kind), and the assembly of the inputs. Nothing here writes: the
// first write belongs to the publishing step.

#include "quarvel_project/project/compute/compute_run.hpp"

#include <set>

#include <fmt/format.h>

#include "quarvel_compute/registry/registry.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_package/storage/curve_file.hpp"
#include "quarvel_package/storage/package.hpp"
#include "quarvel_package/storage/paths.hpp"
#include "quarvel_platform/memory/huge_pages.hpp"
#include "quarvel_platform/parallel/parallel.hpp"
#include "quarvel_platform/parquet/parquet.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/compute/derived_outputs.hpp"
#include "quarvel_project/project/compute/external_operators.hpp"
#include "quarvel_project/project/compute/marker_horizon_residual_compute.hpp"
#include "quarvel_project/project/compute/operator_lock.hpp"
#include "quarvel_project/project/packages/log_import.hpp"
#include "quarvel_project/project/well_views/log_curves.hpp"
#include "quarvel_project/project/wells/asset_rows.hpp"

namespace quarvel_project::project::inline compute {

namespace fn = quarvel_compute::functions;
namespace pa = project_assets;
using quarvel_core::LasError;

std::vector<fn::TrajectoryDataRow> trajectory_rows_for_compute(const std::vector<pa::TrajectoryRow>& rows) {
  std::vector<fn::TrajectoryDataRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows)
    out.push_back({r.measured_depth, r.true_vertical_depth, r.azimuth_deg, r.inclination_deg, r.northing_offset,
                   r.easting_offset});
  return out;
}

std::vector<fn::TopDataRow> top_rows_for_compute(const std::vector<pa::TopRow>& rows) {
  std::vector<fn::TopDataRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows)
    out.push_back(
        {r.name, r.top_depth, r.base_depth, r.source, r.source_depth_reference, r.depth_domain, r.depth_datum});
  return out;
}

std::vector<fn::PressureObservationDataRow> pressure_rows_for_compute(
    const std::vector<pa::PressureObservationRow>& rows) {
  std::vector<fn::PressureObservationDataRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back({r.measured_depth, r.pressure, r.phase, r.test_kind, r.timestamp});
  return out;
}

std::vector<fn::DrillingObservationDataRow> drilling_rows_for_compute(
    const std::vector<pa::DrillingObservationRow>& rows) {
  std::vector<fn::DrillingObservationDataRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back({r.measured_depth, r.event_kind, r.value, r.unit, r.timestamp, r.comment});
  return out;
}

StructuredComputedRows trajectory_rows_from_compute(const std::vector<fn::TrajectoryDataRow>& rows) {
  std::vector<pa::TrajectoryRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows)
    out.push_back({r.measured_depth, r.true_vertical_depth, std::nullopt, r.azimuth_deg, r.inclination_deg,
                   r.northing_offset, r.easting_offset});
  return {std::move(out)};
}

StructuredComputedRows top_rows_from_compute(const std::vector<fn::TopDataRow>& rows) {
  std::vector<pa::TopRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows)
    out.push_back(
        {r.name, r.top_depth, r.base_depth, r.source, r.source_depth_reference, r.depth_domain, r.depth_datum});
  return {std::move(out)};
}

StructuredComputedRows pressure_rows_from_compute(const std::vector<fn::PressureObservationDataRow>& rows) {
  std::vector<pa::PressureObservationRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back({r.measured_depth, r.pressure, r.phase, r.test_kind, r.timestamp});
  return {std::move(out)};
}

StructuredComputedRows drilling_rows_from_compute(const std::vector<fn::DrillingObservationDataRow>& rows) {
  std::vector<pa::DrillingObservationRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back({r.measured_depth, r.event_kind, r.value, r.unit, r.timestamp, r.comment});
  return {std::move(out)};
}

ComputeInputBinding structured_compute_input_binding(std::string parameter_name, std::string curve_name) {
  return ComputeInputBinding{std::move(parameter_name), std::move(curve_name),
                             quarvel_compute::semantics::CurveSemanticType::Computed};
}

std::optional<std::string> optional_string_compute_parameter(const ComputeParameters& parameters,
                                                             const std::string& name) {
  auto it = parameters.find(name);
  if (it == parameters.end()) return std::nullopt;
  auto text = it->second.as_str();
  if (!text) return std::nullopt;
  std::string_view trimmed = quarvel_platform::text::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string required_string_compute_parameter(const ComputeParameters& parameters, const std::string& name) {
  if (auto value = optional_string_compute_parameter(parameters, name)) return std::move(*value);
  throw LasError::validation(fmt::format("parameter '{}' is required", name));
}

namespace {

namespace storage = quarvel_package::storage;
namespace parquet = quarvel_platform::parquet;

LasError from_parquet(const parquet::Error& e) {
  if (e.is_io()) return LasError::os(e.os_error());
  return LasError::storage(e.what());
}

// The doubles of a numeric column without nulls, taken out of it: the
// numbers its cells decode to, as a curve's numeric data gives them.
std::optional<std::vector<double>> take_plain_numbers(parquet::Column& column, quarvel_core::CurveStorageKind kind) {
  if (kind != quarvel_core::CurveStorageKind::Numeric || column.type() != parquet::ColumnType::Float64 ||
      column.null_count() != 0)
    return std::nullopt;
  return std::move(column.mutable_doubles());
}

}  // namespace

BoundLogCurves open_bound_log_curves(const AssetRecord& asset, const ProjectComputeRunRequest& request,
                                     BoundDepths depths_kept) {
  // Binding reads only the curves the request names, and the derived log
  // keeps only the index: the package's curve file is read for those
  // columns alone, each decoded on a thread of its own, and a numeric
  // column without nulls becomes its compute curve as it was decoded. Only
  // the index is kept in the document, as cells (the derived log's first
  // curve). What a run sees is what the document of those curves gives
  // (log_curve_data_for_compute): the same curves in the same order, with
  // the same names, types and numbers.
  std::set<std::string> bound_names;
  for (const auto& [input, curve] : request.curve_bindings) bound_names.insert(curve);
  const fs::path root(asset.package_path);
  storage::emit_debug_event("opening LAS package", root);
  const quarvel_package::metadata::PackageMetadata m = storage::read_package_metadata(root);

  // Session mnemonics come from the whole curve list, so the document is
  // built first without data.
  BoundLogCurves out;
  out.file = storage::las_file_without_data(m);
  auto& items = out.file.curves.items;
  const std::string& index_id = out.file.index.curve_id;
  // The document's own lookup of its index (a missing one fails here).
  const std::size_t index_at = static_cast<std::size_t>(&out.file.curve(index_id) - items.data());
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (i == index_at || bound_names.contains(items[i].session_mnemonic())) kept.push_back(i);

  // One column each, decoded side by side from one reading of the file.
  std::vector<parquet::Column> columns(kept.size());
  try {
    const parquet::ParquetReader reader = parquet::ParquetReader::open(storage::curves_path(root));
    if (reader.num_rows() == 0 && m.document.summary.row_count > 0)
      throw LasError::storage("package parquet data did not contain any record batches");
    quarvel_platform::parallel::parallel_for(std::size_t{0}, kept.size(), [&](std::size_t k) {
      const std::string& name = m.storage.curve_columns[kept[k]].name;
      parquet::Table one = reader.read_fields({name});
      if (one.num_columns() == 0) throw LasError::storage(fmt::format("column '{}' missing from package table", name));
      // The table is ours and goes: its column is moved out, not copied.
      columns[k] = std::move(const_cast<parquet::Column&>(one.column(0)));
    });
  } catch (const parquet::Error& e) {
    throw from_parquet(e);
  }

  // The index: its cells for the document, its numbers for every curve's depths.
  std::optional<std::vector<double>> depths;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (kept[k] != index_at) continue;
    const auto kind = m.storage.curve_columns[index_at].storage_kind;
    items[index_at].data = storage::values_from_array(columns[k], kind);
    depths = take_plain_numbers(columns[k], kind);
    if (!depths) depths = items[index_at].numeric_data();
  }
  if (!depths)
    throw LasError::validation(fmt::format("index curve '{}' must remain numeric for compute execution", index_id));

  std::vector<quarvel_compute::semantics::CurveSemanticDescriptor> descriptors = asset.manifest.curve_semantics;
  if (descriptors.empty()) descriptors = classify_log_curves_from_package(asset.package_path);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const auto& item = items[kept[k]];
    if (!bound_names.contains(item.session_mnemonic())) continue;
    std::optional<std::vector<double>> values;
    if (kept[k] == index_at) {
      values = quarvel_platform::memory::copy_large(*depths);
    } else {
      const auto kind = m.storage.curve_columns[kept[k]].storage_kind;
      values = take_plain_numbers(columns[k], kind);
      if (!values) {
        quarvel_core::asset::CurveItem cells = item;
        cells.data = storage::values_from_array(columns[k], kind);
        values = cells.numeric_data();
      }
    }
    if (!values) continue;
    quarvel_compute::functions::LogCurveData data = compute_curve_header(item, descriptors, index_id);
    data.values = std::move(*values);
    out.curves.push_back(std::move(data));
  }
  // Kept once, or each curve holds the depths, the copies made side by
  // side and the last one taking them over.
  if (depths_kept == BoundDepths::Shared) {
    out.depths = std::move(*depths);
  } else if (!out.curves.empty()) {
    quarvel_platform::parallel::parallel_for(std::size_t{0}, out.curves.size() - 1, [&](std::size_t i) {
      out.curves[i].depths = quarvel_platform::memory::copy_large(*depths);
    });
    out.curves.back().depths = std::move(*depths);
  }

  // The document keeps the index alone: the derived log's first curve.
  quarvel_core::asset::CurveItem index_item = std::move(items[index_at]);
  items.clear();
  items.push_back(std::move(index_item));
  return out;
}

void ensure_compute_execution_supported(AssetKind kind) {
  switch (kind) {
    case AssetKind::Log:
    case AssetKind::Trajectory:
    case AssetKind::TopSet:
    case AssetKind::PressureObservation:
    case AssetKind::DrillingObservation: return;
    case AssetKind::WellMarkerSet:
      throw LasError::validation("compute execution is not implemented for well marker set assets");
    case AssetKind::WellMarkerHorizonResidualSet:
      throw LasError::validation("compute execution is not implemented for well marker horizon residual assets");
    case AssetKind::CheckshotVspObservationSet:
    case AssetKind::ManualTimeDepthPickSet:
    case AssetKind::WellTieObservationSet:
    case AssetKind::WellTimeDepthAuthoredModel:
    case AssetKind::RawSourceBundle:
      throw LasError::validation("compute execution is not implemented for well time-depth observation/model assets");
    case AssetKind::WellTimeDepthModel:
      throw LasError::validation("compute execution is not implemented for well time-depth model assets");
    case AssetKind::SeismicTraceData:
      throw LasError::validation("compute execution is not implemented for seismic assets yet");
  }
}

namespace {

// The row road of one family: rows read, converted, run, converted back and
// published as a version of the source's kind.
template <typename ReadRows, typename ToCompute, typename Run, typename FromCompute>
ProjectComputeRunResult run_rows(QuarvelProject& project, const AssetRecord& asset,
                                 const AssetCollectionRecord& collection, const ProjectComputeRunRequest& request,
                                 ReadRows read_rows, ToCompute to_compute, Run run, FromCompute from_compute) {
  auto computed = run(to_compute(read_rows()));
  StructuredComputedRows rows = from_compute(computed.rows);
  return persist_structured_compute_result(project, asset, collection, request, std::move(computed.manifest), rows,
                                           asset.asset_kind);
}

}  // namespace

ProjectComputeRunResult run_compute(QuarvelProject& project, const ProjectComputeRunRequest& request) {
  AssetRecord asset = project.asset_by_id(request.source_asset_id);
  AssetCollectionRecord collection = project.collection_by_id(asset.collection_id);

  // The well side's residual computation is reached by its id alone, not
  // through the lock.
  if (request.function_id == kDepthHorizonResidualFunctionId)
    return run_well_marker_horizon_residual_compute(project, asset, collection, request);

  ResolvedOperator resolved = resolved_operator_entry(project, request.function_id);
  if (resolved.package.package_name != fn::kBuiltinOperatorPackage)
    return run_external_compute(project, resolved.entry, resolved.package, resolved.op, asset, collection, request,
                                [&project, &resolved](ExternalOperatorRequest external) {
                                  return invoke_external_python_operator(project, resolved.entry, resolved.package,
                                                                         std::move(external));
                                });

  const quarvel_compute::registry::ComputeRegistry registry;
  const std::string& id = request.function_id;
  const ComputeParameters& parameters = request.parameters;
  ensure_compute_execution_supported(asset.asset_kind);
  switch (asset.asset_kind) {
    case AssetKind::Log: break;
    case AssetKind::Trajectory:
      return run_rows(
          project, asset, collection, request, [&] { return read_trajectory_rows(project, asset.id); },
          trajectory_rows_for_compute,
          [&](const auto& rows) { return registry.run_trajectory_compute(id, rows, parameters); },
          trajectory_rows_from_compute);
    case AssetKind::TopSet:
      return run_rows(
          project, asset, collection, request, [&] { return read_tops(project, asset.id); }, top_rows_for_compute,
          [&](const auto& rows) { return registry.run_top_set_compute(id, rows, parameters); }, top_rows_from_compute);
    case AssetKind::PressureObservation:
      return run_rows(
          project, asset, collection, request, [&] { return read_pressure_observations(project, asset.id); },
          pressure_rows_for_compute,
          [&](const auto& rows) { return registry.run_pressure_compute(id, rows, parameters); },
          pressure_rows_from_compute);
    case AssetKind::DrillingObservation:
      return run_rows(
          project, asset, collection, request, [&] { return read_drilling_observations(project, asset.id); },
          drilling_rows_for_compute,
          [&](const auto& rows) { return registry.run_drilling_compute(id, rows, parameters); },
          drilling_rows_from_compute);
    default: break;  // refused above
  }

  BoundLogCurves log = open_bound_log_curves(asset, request, BoundDepths::Shared);
  // The built-in functions read no depths: the index's go before the run
  // makes its result.
  std::vector<double>().swap(log.depths);
  auto run = registry.run_log_compute(id, log.curves, request.curve_bindings, parameters, request.output_mnemonic,
                                      quarvel_compute::registry::DepthCheck::Shared);
  log.curves.clear();
  return persist_log_compute_result(project, asset, collection, request, std::move(log.file), std::move(run.manifest),
                                    run.curve);
}

}  // namespace quarvel_project::project::inline compute
