// Publishing the output of a compute run: a computed curve as a two-curve
// log version, computed rows as a table version, each in a derived
// collection of the source wellbore, superseding its previous version.
// Publication goes through the imports' staged step, so a failure never
// leaves the collection without an active version and never follows a
// successful publication.

#include "quarvel_project/project/compute/derived_outputs.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "quarvel_core/asset/aliases.hpp"
#include "quarvel_core/dto/ids.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_platform/memory/huge_pages.hpp"
#include "quarvel_platform/parallel/parallel.hpp"
#include "quarvel_platform/tuning/thresholds.hpp"
#include "quarvel_project/project/catalog/quarvel_project.hpp"
#include "quarvel_project/project/catalog/visible_files.hpp"
#include "quarvel_project/project/compute/compute_run.hpp"
#include "quarvel_project/project/imports/staged_version.hpp"
#include "quarvel_project/project/packages/log_import.hpp"
#include "quarvel_project/project/packages/structured_import.hpp"
#include "quarvel_project/project/packages/written_log_package.hpp"

namespace quarvel_project::project::inline compute {

namespace pa = project_assets;
namespace sem = quarvel_compute::semantics;
using quarvel_core::asset::CurveItem;
using quarvel_core::asset::LasFile;
using quarvel_core::asset::LasValue;
using quarvel_core::asset::SectionItems;

namespace {

// The token is taken from the function id alone. Parameters and inputs do not enter it, so two
// runs of one function with different windows carry the same fingerprint; the execution record is
// what tells them apart.
std::string compute_fingerprint(const ComputeExecutionManifest& execution) {
  return quarvel_core::dto::revision_token_for_bytes("compute", execution.function_id).text;
}

// A label for the summary and the provenance. Only spaces are replaced: a collection "Smoothed
// porosity" gives "Smoothed_porosity-" followed by the asset id and ".las", and any other
// character of the name stays as it is. The id makes the label differ from version to version.
std::string derived_original_filename(const AssetCollectionRecord& collection, const AssetId& new_asset_id) {
  std::string name = collection.name;
  std::replace(name.begin(), name.end(), ' ', '_');
  return fmt::format("{}-{}.las", name, new_asset_id.text);
}

// The source document without its curves: a log of many curves is not
// copied whole to keep two of them.
LasFile without_curves(const LasFile& source) {
  // Copied member by member so that `source.curves` is never touched. A member added to LasFile
  // has to be added here too, or derived logs will hold its default instead of the source's value.
  LasFile out;
  out.summary = source.summary;
  out.provenance = source.provenance;
  out.encoding = source.encoding;
  out.index = source.index;
  out.version = source.version;
  out.well = source.well;
  out.params = source.params;
  // Empty, but already under the source's case rule; derived_log_file replaces it once the two
  // columns are ready.
  out.curves = SectionItems<CurveItem>(source.curves.mnemonic_case);
  out.other = source.other;
  out.extra_sections = source.extra_sections;
  out.issues = source.issues;
  out.index_unit = source.index_unit;
  return out;
}

}  // namespace

std::string derived_collection_name(const std::optional<std::string>& requested,
                                    const AssetCollectionRecord& source_collection,
                                    const ComputeExecutionManifest& execution) {
  // A later run supersedes an earlier one by landing in the same collection, so the default
  // depends only on the source collection and the function: "Logs" and a function named "Moving
  // average" give "Logs / Derived / Moving average" on each run, whatever the parameters.
  if (requested) return *requested;
  return fmt::format("{} / Derived / {}", source_collection.name, execution.function_name);
}

namespace {

// The derived document of `source` whose index holds `index_data`.
LasFile derived_log_file(const LasFile& source, std::vector<LasValue> index_data, const AssetRecord& source_asset,
                         const AssetCollectionRecord& output_collection, const AssetId& new_asset_id,
                         const ComputedCurve& curve, const ComputeExecutionManifest& execution) {
  LasFile derived = without_curves(source);
  // Only the header fields of this curve may be read here. When the caller handed over its
  // document, the cells have already been moved out into `index_data`.
  const CurveItem& source_index = source.curve(source.index.curve_id);
  CurveItem index;
  index.mnemonic = source_index.mnemonic;
  index.original_mnemonic = source_index.original_mnemonic;
  index.unit = source_index.unit;
  index.value = source_index.value;
  index.description = source_index.description;
  // The index column has the length of `index_data` and the computed one the length of
  // `curve.values`. The two are not compared here, so the caller must pass one value, present or
  // absent, for each index cell.
  index.data = std::move(index_data);
  // An absent sample is stored as the number NaN, as imported logs store LAS
  // nulls, so the curve stays numeric and reads back with the row absent.
  // Filled in pieces on the default pool where the log is long.
  const std::size_t n = curve.values.size();
  std::vector<LasValue> data;
  // Reserved before the resize, so that the resize constructs its cells in this block instead of
  // allocating one of its own.
  quarvel_platform::memory::reserve_large(data, n, quarvel_platform::memory::Prefault::Yes);
  // All cells must exist before the loop starts: the tasks assign by position, and growing the
  // vector from several tasks would be a data race.
  data.resize(n);
  namespace par = quarvel_platform::parallel;
  // The pieces do not overlap. Each task writes only the cells of its own range and otherwise only
  // reads `curve.values`, so no lock is needed.
  par::parallel_for(par::Range(0, n, quarvel_platform::tuning::kComputedCurveCellsPerTask), [&](const par::Range& r) {
    for (std::size_t i = r.begin(); i < r.end(); ++i) {
      const auto& v = curve.values[i];
      // Row positions are kept, with nothing skipped: the values 2.5, absent, 3.0 become the cells
      // 2.5, NaN, 3.0, still aligned with the index.
      data[i] = LasValue(v ? *v : std::numeric_limits<double>::quiet_NaN());
    }
  });
  // The document has no notion of a missing unit or description here, so both become empty text.
  // The manifest's descriptor, by contrast, keeps the unit optional.
  CurveItem computed(curve.curve_name, curve.unit.value_or(""), LasValue(), curve.description.value_or(""),
                     std::move(data));
  // Filled by push_back because an initializer list would copy both columns. The index goes first,
  // the same order as the descriptors in derived_log_asset_manifest.
  std::vector<CurveItem> items;
  items.push_back(std::move(index));
  items.push_back(std::move(computed));
  // Rebuilt under the source's case rule so two equal mnemonics get suffixes.
  derived.curves = SectionItems<CurveItem>::from_items(std::move(items), source.curves.mnemonic_case);

  const std::string filename = derived_original_filename(output_collection, new_asset_id);
  const std::string fingerprint = compute_fingerprint(execution);
  // The summary and the provenance came over from the source and still describe its import. The
  // same three values are written to both, so they must be changed together; the path is that of
  // the source's package.
  derived.summary.source_path = source_asset.package_path;
  derived.summary.original_filename = filename;
  derived.summary.source_fingerprint = fingerprint;
  // Asked only after the new curves are in place, so that it counts the derived document and
  // replaces the number copied from the source.
  derived.summary.row_count = derived.row_count();
  // Matches the two columns pushed above; a further column would have to change this number as
  // well.
  derived.summary.curve_count = 2;
  // The issues themselves were copied from the source, so a derived log repeats the source's
  // count.
  derived.summary.issue_count = derived.issues.size();
  derived.provenance.source_path = source_asset.package_path;
  derived.provenance.original_filename = filename;
  derived.provenance.source_fingerprint = fingerprint;
  // The time of the run stands in for an import time, so the execution record has to be completed
  // before the document is built.
  derived.provenance.imported_at_unix_seconds = execution.executed_at_unix_seconds;
  return derived;
}

}  // namespace

// Chosen when the caller keeps its document: `source` stays unchanged, at the price of a second
// copy of the index cells. Both overloads end in derived_log_file and give the same document.
LasFile build_derived_log_file(const LasFile& source, const AssetRecord& source_asset,
                               const AssetCollectionRecord& output_collection, const AssetId& new_asset_id,
                               const ComputedCurve& curve, const ComputeExecutionManifest& execution) {
  // The index's cells copied onto huge pages (a large log's small pages cost
  // more to touch than to fill).
  return derived_log_file(source, quarvel_platform::memory::copy_large(source.curve(source.index.curve_id).data),
                          source_asset, output_collection, new_asset_id, curve, execution);
}

// Chosen with std::move. Afterwards the caller's document has lost its index cells and should not
// be used as a log any more; its other curves are left in place.
LasFile build_derived_log_file(LasFile&& source, const AssetRecord& source_asset,
                               const AssetCollectionRecord& output_collection, const AssetId& new_asset_id,
                               const ComputedCurve& curve, const ComputeExecutionManifest& execution) {
  (void)source.curve(source.index.curve_id);  // fails as the copying road does when there is none
  // The result of get() is dereferenced without a check, which relies on the curve() call above
  // having already failed for a missing index curve.
  std::vector<LasValue> index_data = std::move(source.curves.get(source.index.curve_id)->data);
  // The move above took only the cells. The rest of `source` is still intact and is read here for
  // the header fields, the sections and the case rule.
  return derived_log_file(source, std::move(index_data), source_asset, output_collection, new_asset_id, curve,
                          execution);
}

// Starts from the manifest an import of `derived` would get and then overwrites what differs for a
// computed log. The assignments must therefore stay below the log_asset_manifest call, which would
// otherwise discard them.
pa::AssetManifest derived_log_asset_manifest(const LasFile& derived, const AssetRecord& source_asset,
                                             const AssetCollectionRecord& output_collection,
                                             const AssetId& new_asset_id, const std::optional<AssetId>& supersedes,
                                             const ComputedCurve& curve, const ComputeExecutionManifest& execution,
                                             const quarvel_package::metadata::PackageMetadata* metadata) {
  // Only the id is filled in; the other fields of the well record keep their defaults.
  WellRecord well;
  well.id = source_asset.well_id;
  // Both calls take the same arguments apart from the metadata. Passing the metadata of the
  // package just written ties the manifest to what was stored.
  pa::AssetManifest m = metadata
                            ? log_asset_manifest(derived, *metadata, well, source_asset.wellbore_id, output_collection,
                                                 output_collection.logical_asset_id, new_asset_id, supersedes)
                            : log_asset_manifest(derived, well, source_asset.wellbore_id, output_collection,
                                                 output_collection.logical_asset_id, new_asset_id, supersedes);
  m.asset_schema_version = "0.2.0";
  m.source_artifacts = source_asset.manifest.source_artifacts;
  m.reference_metadata = source_asset.manifest.reference_metadata;
  // Names the source's logical asset, not one version of it. `supersedes` is a different link: it
  // points to the previous version inside the output collection.
  m.derived_from = source_asset.logical_asset_id;

  const auto& index = derived.index;
  // The derived document took its index description from the source, so the alias is worked out
  // from the source's raw mnemonic and unit.
  const auto alias = quarvel_core::asset::derive_canonical_alias(index.raw_mnemonic, index.unit);
  sem::CurveSemanticDescriptor computed;
  computed.curve_name = curve.curve_name;
  computed.original_mnemonic = curve.original_mnemonic;
  computed.unit = curve.unit;
  computed.semantic_type = curve.semantic_type;
  computed.source = sem::CurveSemanticSource::Computed;
  computed.semantic_parameters = curve.semantic_parameters;
  // Replaces the whole list from the import manifest, so the computed curve keeps the semantic
  // type its function declared.
  m.curve_semantics = {
      sem::derived_curve_descriptor(index.curve_id, index.raw_mnemonic, index.unit, alias.mnemonic, true),
      std::move(computed)};
  m.compute_manifest = execution;
  return m;
}

pa::AssetManifest derived_structured_asset_manifest(
    const AssetRecord& source_asset, const AssetCollectionRecord& output_collection, const AssetId& new_asset_id,
    const std::optional<AssetId>& supersedes, const ComputeExecutionManifest& execution, AssetKind kind,
    const pa::AssetTableMetadata& table, const pa::AssetExtent& extent) {
  // Built from nothing, since there is no document to import. A field not assigned below keeps its
  // default.
  pa::AssetManifest m;
  m.asset_kind = kind;
  // Follows the table's own schema version, unlike the log manifest, which sets a fixed one.
  m.asset_schema_version = table.schema_version;
  m.logical_asset_id = output_collection.logical_asset_id;
  m.storage_asset_id = new_asset_id;
  m.well_id = source_asset.well_id;
  m.wellbore_id = source_asset.wellbore_id;
  m.asset_collection_id = output_collection.id;
  m.source_artifacts = source_asset.manifest.source_artifacts;
  m.provenance.source_path = source_asset.package_path;
  m.provenance.original_filename = "derived-" + execution.function_id;
  m.provenance.source_fingerprint = compute_fingerprint(execution);
  m.provenance.imported_at_unix_seconds = execution.executed_at_unix_seconds;
  m.extents = extent;
  // The names must be those of the files the package writers leave in the staging folder, so a
  // change to either side has to be made in both.
  m.bulk_data_descriptors = {{"metadata.json", "application/json", "metadata"},
                             {std::string(pa::data_filename()), "application/vnd.apache.parquet", "bulk_data"}};
  m.reference_metadata = source_asset.manifest.reference_metadata;
  // Creation, import and provenance times are all the run's execution time, so one version never
  // shows two different moments.
  m.created_at_unix_seconds = execution.executed_at_unix_seconds;
  m.imported_at_unix_seconds = execution.executed_at_unix_seconds;
  m.supersedes = supersedes;
  m.derived_from = source_asset.logical_asset_id;
  m.compute_manifest = execution;
  return m;
}

pa::AssetManifest write_structured_compute_rows(const std::filesystem::path& staging_root,
                                                const AssetRecord& source_asset,
                                                const AssetCollectionRecord& output_collection,
                                                const AssetId& new_asset_id, const std::optional<AssetId>& supersedes,
                                                const StructuredComputedRows& rows,
                                                const ComputeExecutionManifest& execution, AssetKind kind) {
  // Declared outside the visitor because the manifest is built after it, from whatever the
  // matching branch filled in.
  pa::AssetTableMetadata table;
  pa::AssetExtent extent;
  std::visit(
      [&](const auto& list) {
        using Row = typename std::decay_t<decltype(list)>::value_type;
        // The branch is picked at compile time. With a plain `if`, each writer would have to
        // compile for the row types of the other families as well.
        if constexpr (std::is_same_v<Row, pa::TrajectoryRow>) {
          pa::write_trajectory_package(staging_root, list);
          table = pa::trajectory_metadata(list);
          extent = structured_asset_extent(AssetKind::Trajectory, pa::trajectory_extent(list));
        } else if constexpr (std::is_same_v<Row, pa::TopRow>) {
          pa::write_tops_package(staging_root, list);
          table = pa::tops_metadata(list);
          extent = structured_asset_extent(AssetKind::TopSet, pa::tops_extent(list));
        } else if constexpr (std::is_same_v<Row, pa::PressureObservationRow>) {
          pa::write_pressure_package(staging_root, list);
          table = pa::pressure_metadata(list);
          extent = structured_asset_extent(AssetKind::PressureObservation, pa::pressure_extent(list));
        } else {
          // Takes every row type not named above. A new family needs its own branch before this
          // one, or its rows will be handed to the drilling functions.
          pa::write_drilling_package(staging_root, list);
          table = pa::drilling_metadata(list);
          extent = structured_asset_extent(AssetKind::DrillingObservation, pa::drilling_extent(list));
        }
      },
      rows.rows);
  // The extent's kind was set from the row type, while `kind` comes from the caller; the two must
  // agree for the manifest to be consistent.
  return derived_structured_asset_manifest(source_asset, output_collection, new_asset_id, supersedes, execution, kind,
                                           table, extent);
}

ComputeExecutionManifest builtin_structured_execution_manifest(std::string function_id, std::string provider,
                                                               std::string function_name,
                                                               std::vector<ComputeInputBinding> inputs,
                                                               const ComputeParameters& parameters,
                                                               std::string output_name) {
  namespace fn = quarvel_compute::functions;
  ComputeExecutionManifest m;
  m.function_id = std::move(function_id);
  m.provider = std::move(provider);
  m.function_name = std::move(function_name);
  m.function_version = std::string(fn::kBuiltinFunctionVersion);
  m.operator_package = std::string(fn::kBuiltinOperatorPackage);
  m.operator_package_version = std::string(fn::kBuiltinOperatorPackageVersion);
  m.operator_runtime = fn::OperatorRuntimeKind::Host;
  m.deterministic = true;
  m.inputs = std::move(inputs);
  m.parameters = parameters;
  // The record has only curve fields for its output, so a table's name goes here too, with the
  // general type Computed.
  m.output_curve_name = std::move(output_name);
  m.output_curve_type = sem::CurveSemanticType::Computed;
  m.executed_at_unix_seconds = 0;
  return m;
}

ProjectComputeRunResult persist_log_compute_result(QuarvelProject& project, const AssetRecord& source,
                                                   const AssetCollectionRecord& source_collection,
                                                   const ProjectComputeRunRequest& request, LasFile&& file,
                                                   ComputeExecutionManifest execution, const ComputedCurve& curve) {
  // Must come first: the document's import time and the manifest's copy of the record are both
  // taken from `execution` later. It is this function's own copy, handed back in the result.
  quarvel_compute::functions::complete_execution_manifest(execution, source.id.text, source.logical_asset_id.text,
                                                          now_unix_seconds());
  const std::string name = derived_collection_name(request.output_collection_name, source_collection, execution);
  // The wellbore is read before anything is written: a missing one refuses
  // the run instead of failing it after the version is published.
  (void)project.wellbore_by_id(source.wellbore_id);
  AssetCollectionRecord collection = project.resolve_or_create_collection(source.wellbore_id, AssetKind::Log, name);
  // Drawn before the document is built, because the file name label, the package path and the
  // manifest all contain it.
  const AssetId asset_id(unique_id("asset"));
  // The source's index cells move into the derived document: the run has
  // no other use for them.
  const LasFile derived = build_derived_log_file(std::move(file), source, collection, asset_id, curve, execution);
  // Both are filled by the writing callback. The manifest callback then reads `metadata`, and the
  // publishing step gets `curves` by pointer, so they have to live outside the callbacks and be
  // written first.
  quarvel_package::metadata::PackageMetadata metadata;
  std::optional<WrittenAssetBlob> curves;
  AssetRecord record = publish_staged_version(
      project, collection, source.well_id, source.wellbore_id, AssetKind::Log, asset_id,
      asset_package_rel_path(AssetKind::Log, asset_id),
      [&](const fs::path& root) {
        // Written once, hashed from the bytes it wrote: the revision and the
        // visible package read nothing back.
        WrittenLogPackage written = write_log_package_once(derived, root);
        metadata = std::move(written.metadata);
        curves = WrittenAssetBlob{"curves.parquet", written.curves_byte_count, std::move(written.curves_content_hash)};
      },
      [&](const fs::path&, const std::optional<AssetId>& supersedes) {
        // Built inside the callback because the superseded version is known only when the
        // publishing step passes it in.
        return derived_log_asset_manifest(derived, source, collection, asset_id, supersedes, curve, execution,
                                          &metadata);
      },
      &curves);
  // The moves wait until publication has returned, since the callbacks hold `collection` and
  // `execution` by reference.
  return ProjectComputeRunResult{std::move(collection), std::move(record), std::move(execution)};
}

ProjectComputeRunResult persist_structured_compute_result(QuarvelProject& project, const AssetRecord& source,
                                                          const AssetCollectionRecord& source_collection,
                                                          const ProjectComputeRunRequest& request,
                                                          ComputeExecutionManifest execution,
                                                          const StructuredComputedRows& rows, AssetKind kind) {
  // Completes a record that may still have empty source ids and time 0, as
  // builtin_structured_execution_manifest leaves it, before the manifest copies it.
  quarvel_compute::functions::complete_execution_manifest(execution, source.id.text, source.logical_asset_id.text,
                                                          now_unix_seconds());
  const std::string name = derived_collection_name(request.output_collection_name, source_collection, execution);
  AssetCollectionRecord collection = project.resolve_or_create_collection(source.wellbore_id, kind, name);
  const AssetId asset_id(unique_id("asset"));
  // The first callback writes nothing: the table package and its manifest come from the same rows,
  // so the second one does both. No hash is passed along here, unlike in the log road.
  AssetRecord record = publish_staged_version(
      project, collection, source.well_id, source.wellbore_id, kind, asset_id, asset_package_rel_path(kind, asset_id),
      [](const fs::path&) {},
      [&](const fs::path& root, const std::optional<AssetId>& supersedes) {
        return write_structured_compute_rows(root, source, collection, asset_id, supersedes, rows, execution, kind);
      });
  return ProjectComputeRunResult{std::move(collection), std::move(record), std::move(execution)};
}

}  // namespace quarvel_project::project::inline compute
