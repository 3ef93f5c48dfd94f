// The tops source import: the complete rows of a tops file published as a
// tops asset of the bound wellbore. Kept apart from the parser, which needs
// no project.

#include "quarvel_project/project_well_import/tops_import.hpp"

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project/imports/imports.hpp"
#include "quarvel_project/project_assets/depth_codes.hpp"

namespace quarvel_project::project_well_import {

namespace text = quarvel_platform::text;
using quarvel_core::LasError;

// The steps run in a fixed order: parse, settle one depth meaning for the whole file, keep the
// complete rows, count, refuse if nothing is left, and only then publish. Everything before the
// call to import_tops_rows_with_supporting_sources works in memory, so a throw up to that point
// leaves the project as it was.
ProjectTopsSourceImportResult import_tops_source(project::QuarvelProject& project, const fs::path& tops_path,
                                                 const project_contracts::AssetBindingInput& binding,
                                                 const OptionalText& collection_name,
                                                 const OptionalText& depth_reference) {
  ParsedTopsSource parsed = parse_tops_source(tops_path);

  // Copied rather than moved, because the file's own wording is still reported in the result even
  // when the caller overrides it.
  OptionalText reference = parsed.reported_depth_reference;
  if (depth_reference) {
    std::string_view given = text::trim(*depth_reference);
    // A blank operand such as "  " counts as not given and keeps the file's reference; " GL " is
    // used as "GL".
    if (!given.empty()) reference = std::string(given);
  }
  const auto semantics = project_assets::normalize_depth_semantics(reference, std::nullopt, std::nullopt);

  std::vector<project_assets::TopRow> rows;
  for (const auto& row : parsed.rows) {
    // The two dereferences below rely on this check; a missing base depth does not hold a row back
    // and is passed on empty.
    if (!row.complete()) continue;
    project_assets::TopRow top;
    top.name = *row.name;
    top.top_depth = *row.top_depth;
    top.base_depth = row.base_depth;
    top.source = parsed.source_name;
    top.source_depth_reference = semantics.source_depth_reference;
    top.depth_domain = semantics.depth_domain;
    top.depth_datum = semantics.depth_datum;
    rows.push_back(std::move(top));
  }

  ProjectTopsSourceImportResult result;
  result.source_path = path_string(tops_path);
  result.source_row_count = parsed.rows.size();
  result.imported_row_count = rows.size();
  // Cannot wrap below zero, since the kept rows are a subset of the parsed ones: 4 parsed and 2
  // kept gives 2 omitted.
  result.omitted_row_count = result.source_row_count - result.imported_row_count;
  if (result.omitted_row_count > 0)
    result.omissions.push_back(
        omission(WellFolderImportOmissionKind::TopsRows, std::string(kTopsSlice),
                 WellFolderImportOmissionReasonCode::TopsRowsIncomplete,
                 "Some tops rows were omitted because they did not include both a stratigraphic name and a top depth.",
                 result.source_path, result.omitted_row_count));
  // A file with no rows at all ends here too, not just one whose rows are all incomplete. The
  // result built so far, with its omission, is lost with the throw.
  if (rows.empty())
    throw LasError::validation(
        fmt::format("tops source '{}' did not contain any committable rows", result.source_path));

  result.import_result =
      import_tops_rows_with_supporting_sources(project, tops_path, binding, collection_name, rows, {});
  // The moves out of parsed have to stay below the row loop, which copies source_name into each
  // row.
  result.source_name = std::move(parsed.source_name);
  result.reported_well_name = std::move(parsed.reported_well_name);
  result.reported_depth_reference = std::move(parsed.reported_depth_reference);
  result.resolved_source_depth_reference = semantics.source_depth_reference;
  result.resolved_depth_domain = semantics.depth_domain;
  result.resolved_depth_datum = semantics.depth_datum;
  result.issues = std::move(parsed.issues);
  return result;
}

}  // namespace quarvel_project::project_well_import
