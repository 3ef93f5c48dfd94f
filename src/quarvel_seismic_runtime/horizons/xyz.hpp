#pragma once
// Horizon xyz files: one surface point per line (x, y, then a time or depth
// value), read with per-row diagnostics; the inspection document of a file;
// and the vertical unit a user declares, resolved into the store's canonical
// milliseconds or metres.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_seismic/contracts/time_depth.hpp"

namespace quarvel_seismic_runtime::horizons {

using quarvel_seismic::contracts::models::TimeDepthDomain;

struct ParsedHorizonXyzRow {
  double x = 0.0;
  double y = 0.0;
  float z = 0.0f;  // in the file's own unit
  friend bool operator==(const ParsedHorizonXyzRow&, const ParsedHorizonXyzRow&) = default;
};

struct ParsedHorizonXyzFile {
  std::vector<ParsedHorizonXyzRow> rows;
  std::uint64_t invalid_row_count = 0;
  // The first 8 rejected rows' messages, then a summary when there were more.
  std::vector<std::string> issues;
  // Extremes over the kept rows (z widened); absent when none was kept.
  std::optional<double> x_min, x_max, y_min, y_max, z_min, z_max;
};

// The inspection document of one file; every key always written.
struct HorizonXyzFilePreview {
  std::string source_path;
  std::string name;
  std::uint64_t parsed_point_count = 0;
  std::uint64_t invalid_row_count = 0;
  std::optional<double> x_min, x_max, y_min, y_max, z_min, z_max;
  std::vector<std::string> issues;
};

constexpr auto json_record(HorizonXyzFilePreview*) {
  using namespace quarvel_platform::json;
  using P = HorizonXyzFilePreview;
  return record<P>("HorizonXyzFilePreview", field("source_path", &P::source_path), field("name", &P::name),
                   field("parsed_point_count", &P::parsed_point_count),
                   field("invalid_row_count", &P::invalid_row_count), optional("x_min", &P::x_min),
                   optional("x_max", &P::x_max), optional("y_min", &P::y_min), optional("y_max", &P::y_max),
                   optional("z_min", &P::z_min), optional("z_max", &P::z_max), field("issues", &P::issues));
}

// Reads the file; an unreadable file or text that is not UTF-8 fails with
// the Io kind. Bad rows never fail the parse.
ParsedHorizonXyzFile parse_horizon_xyz_file(const std::filesystem::path& path);
// The same over text already in memory; `shown_path` names the file in the
// row messages.
ParsedHorizonXyzFile parse_horizon_xyz_text(std::string_view text, std::string_view shown_path);

// Appends while fewer than 8 issues are held.
void push_horizon_parse_issue(std::vector<std::string>& issues, std::string message);

// One preview per path, in order; the first file that cannot be read fails
// the whole call.
std::vector<HorizonXyzFilePreview> inspect_horizon_xyz_files(const std::vector<std::filesystem::path>& paths);

struct ResolvedHorizonVerticalSpec {
  std::string unit;  // "ms" or "m"
  std::vector<std::string> notes;
  float scale = 1.0f;  // declared unit -> canonical unit
};

// Unit names compare without ASCII case, after trimming; blank or absent
// takes the domain's default. Anything else is a Message.
ResolvedHorizonVerticalSpec resolve_horizon_vertical_spec(TimeDepthDomain domain,
                                                          const std::optional<std::string>& unit);

std::string default_horizon_vertical_unit();
constexpr TimeDepthDomain default_horizon_vertical_domain() { return TimeDepthDomain::Time; }

// Trimmed text, or none when absent or blank.
std::optional<std::string> normalize_optional_text(const std::optional<std::string>& text);

// The stem a file gives its horizon: the last path component without its
// extension when that is UTF-8 and not blank, else "horizon". The horizon's
// name is the stem trimmed; its id is built from the stem itself.
std::string horizon_stem(std::string_view path);
std::string horizon_name_from_path(std::string_view path);

}  // namespace quarvel_seismic_runtime::horizons
