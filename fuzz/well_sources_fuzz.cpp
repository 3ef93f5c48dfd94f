// libFuzzer target: arbitrary bytes through the well source text parsers
// (metadata key/value file, tops file, deviation survey, ASCII log table).
// Each must give a result, or for the ASCII table a LasError; crashes,
// hangs, leaks and undefined behaviour are findings.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_project/project_well_import/ascii_logs.hpp"
#include "quarvel_project/project_well_import/deviation_source.hpp"
#include "quarvel_project/project_well_import/metadata_source.hpp"
#include "quarvel_project/project_well_import/tops_source.hpp"

using namespace quarvel_project::project_well_import;
namespace json = quarvel_platform::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The parsers see text that the file reader has already checked.
  if (!quarvel_platform::text::is_valid_utf8(bytes)) return 0;
  const fs::path path = "/fuzz/source.txt";

  auto metadata = parse_metadata_text(path, bytes);
  (void)json::to_compact(metadata.well_metadata);
  (void)json::to_compact(metadata.wellbore_metadata);
  (void)json::to_compact(metadata.candidates);

  auto tops = parse_tops_text(path, bytes);
  for (const auto& row : tops.rows) (void)json::to_compact(top_draft_row(row));
  (void)json::to_compact(tops.issues);

  auto survey = parse_trajectory_text(path, bytes);
  (void)json::to_compact(survey.rows);
  (void)json::to_compact(survey.non_empty_column_count);

  try {
    auto table = parse_ascii_log_text(path, bytes);
    (void)json::to_compact(table.preview);
    (void)ascii_log_import_request(table.preview);
  } catch (const quarvel_core::LasError& e) {
    if (e.kind() != quarvel_core::LasErrorKind::Parse) __builtin_trap();
  }
  return 0;
}
