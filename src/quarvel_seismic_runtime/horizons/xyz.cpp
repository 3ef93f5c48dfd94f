#include "quarvel_seismic_runtime/horizons/xyz.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/memory/huge_pages.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_platform/text/line_feeds.hpp"
#include "quarvel_platform/text/number.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_seismic_runtime/error.hpp"

namespace quarvel_seismic_runtime::horizons {

namespace text = quarvel_platform::text;
namespace paths = quarvel_platform::paths;

namespace {

constexpr std::size_t kIssueCap = 8;

// The ASCII members of Unicode's White_Space: tab to carriage return (vertical
// tab included) and space.
inline bool is_ascii_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Column separators: ASCII white space without the vertical tab, "," and ";".
inline bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ',' || c == ';';
}

// Unicode trim with an ASCII fast path: the full rule only runs when a
// non-ASCII byte sits at either end.
std::string_view trim_line(std::string_view s) {
  while (!s.empty() && is_ascii_white(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_white(s.back())) s.remove_suffix(1);
  if (!s.empty() && (static_cast<unsigned char>(s.front()) >= 0x80 || static_cast<unsigned char>(s.back()) >= 0x80))
    return text::trim(s);
  return s;
}

// The next non-empty piece at or after `pos` (empty when the line is used
// up), read in the same pass when it has the common shape: a sign, digits
// with a point anywhere, no exponent. Its value is the platform reader's
// exact path's when that takes it; any other piece is left to the platform
// reader (`fast` false).
template <typename T>
struct NumberPiece {
  std::string_view text;
  bool fast = false;
  T value = 0;
};

template <typename T>
NumberPiece<T> next_number_piece(std::string_view line, std::size_t& pos) {
  while (pos < line.size() && is_separator(line[pos])) ++pos;
  const char* const begin = line.data() + pos;
  const char* const end = line.data() + line.size();
  const char* p = begin;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  std::uint64_t mantissa = 0;
  std::size_t digits = 0, fraction = 0;
  bool point = false;
  for (; p < end; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
      ++digits;
      fraction += point;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  const char* stop = p;
  while (stop < end && !is_separator(*stop)) ++stop;
  NumberPiece<T> out;
  out.text = std::string_view(begin, static_cast<std::size_t>(stop - begin));
  pos = static_cast<std::size_t>(stop - line.data());
  if (p == stop && digits >= 1) {
    // The digit count bounds the significant ones: a piece with more than
    // the exact path takes on that count goes to the platform reader, which
    // leaves out leading zeros.
    if (auto value = text::exact_decimal<T>(mantissa, digits, -static_cast<long>(fraction), negative)) {
      out.value = *value;
      out.fast = true;
    }
  }
  return out;
}

void widen_extremes(std::optional<double>& lo, std::optional<double>& hi, double v) {
  if (!lo) {
    lo = hi = v;
    return;
  }
  if (v < *lo) lo = v;
  if (v > *hi) hi = v;
}

}  // namespace

void push_horizon_parse_issue(std::vector<std::string>& issues, std::string message) {
  if (issues.size() < kIssueCap) issues.push_back(std::move(message));
}

ParsedHorizonXyzFile parse_horizon_xyz_text(std::string_view bytes, std::string_view shown_path) {
  // A line that is not UTF-8 fails the whole file; since "\n" never sits
  // inside a multi-byte sequence, checking the whole text is the same test.
  if (!text::is_valid_utf8(bytes))
    throw SeismicStoreError(seismic_store_error::Io{0, "stream did not contain valid UTF-8"});

  ParsedHorizonXyzFile out;
  // Rows reserved once rather than grown by copies: at most one a line, and
  // a row takes six bytes at least ("1 2 3\n"). Pages of the reservation
  // that no row reaches are never touched.
  const std::size_t lines = text::count_line_feeds(bytes) + 1;
  quarvel_platform::memory::reserve_large(out.rows, std::min(lines, bytes.size() / 6 + 1),
                                          quarvel_platform::memory::Prefault::No);
  auto reject = [&](std::uint64_t row, const char* what) {
    ++out.invalid_row_count;
    if (out.issues.size() < kIssueCap)
      out.issues.push_back(fmt::format("row {} in {} {} and was skipped", row, shown_path, what));
  };

  std::uint64_t row = 0;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const char* nl = static_cast<const char*>(std::memchr(bytes.data() + pos, '\n', bytes.size() - pos));
    std::size_t end = nl ? static_cast<std::size_t>(nl - bytes.data()) : bytes.size();
    std::string_view line = bytes.substr(pos, end - pos);
    pos = nl ? end + 1 : bytes.size();
    ++row;

    line = trim_line(line);
    if (line.empty() || line[0] == '#' || line.starts_with("//")) continue;

    std::size_t at = 0;
    const NumberPiece<double> px = next_number_piece<double>(line, at);
    const NumberPiece<double> py = next_number_piece<double>(line, at);
    const NumberPiece<float> pz = next_number_piece<float>(line, at);
    if (pz.text.empty()) {
      reject(row, "did not contain at least three coordinate columns");
      continue;
    }
    auto x = px.fast ? std::optional<double>(px.value) : text::read_f64(px.text);
    if (!x) {
      reject(row, "contained an invalid x coordinate");
      continue;
    }
    auto y = py.fast ? std::optional<double>(py.value) : text::read_f64(py.text);
    if (!y) {
      reject(row, "contained an invalid y coordinate");
      continue;
    }
    auto z = pz.fast ? std::optional<float>(pz.value) : text::read_f32(pz.text);
    if (!z) {
      reject(row, "contained an invalid z coordinate");
      continue;
    }
    if (!std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(*z)) {
      reject(row, "contained non-finite coordinate values");
      continue;
    }
    out.rows.push_back({*x, *y, *z});
    widen_extremes(out.x_min, out.x_max, *x);
    widen_extremes(out.y_min, out.y_max, *y);
    widen_extremes(out.z_min, out.z_max, static_cast<double>(*z));
  }
  if (out.invalid_row_count > kIssueCap)
    out.issues.push_back(
        fmt::format("{} additional invalid horizon XYZ row(s) were skipped", out.invalid_row_count - kIssueCap));
  return out;
}

ParsedHorizonXyzFile parse_horizon_xyz_file(const std::filesystem::path& path) {
  std::string bytes;
  try {
    bytes = quarvel_platform::fs::read_file(path);
  } catch (const std::system_error& e) {
    throw SeismicStoreError::io(e);
  }
  return parse_horizon_xyz_text(bytes, paths::display(path.native()));
}

std::vector<HorizonXyzFilePreview> inspect_horizon_xyz_files(const std::vector<std::filesystem::path>& paths_in) {
  std::vector<HorizonXyzFilePreview> out;
  out.reserve(paths_in.size());
  for (const auto& path : paths_in) {
    ParsedHorizonXyzFile parsed = parse_horizon_xyz_file(path);
    HorizonXyzFilePreview p;
    p.source_path = paths::display(path.native());
    p.name = paths::file_name_text(path.native()).value_or(p.source_path);
    p.parsed_point_count = parsed.rows.size();
    p.invalid_row_count = parsed.invalid_row_count;
    p.x_min = parsed.x_min;
    p.x_max = parsed.x_max;
    p.y_min = parsed.y_min;
    p.y_max = parsed.y_max;
    p.z_min = parsed.z_min;
    p.z_max = parsed.z_max;
    p.issues = std::move(parsed.issues);
    out.push_back(std::move(p));
  }
  return out;
}

ResolvedHorizonVerticalSpec resolve_horizon_vertical_spec(TimeDepthDomain domain,
                                                          const std::optional<std::string>& unit) {
  std::string_view given = unit ? text::trim(*unit) : std::string_view();
  auto is_one_of = [&](std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
      if (text::eq_ignore_ascii_case(given, n)) return true;
    return false;
  };
  ResolvedHorizonVerticalSpec spec;
  if (domain == TimeDepthDomain::Time) {
    spec.unit = "ms";
    if (given.empty() || is_one_of({"ms", "millisecond", "milliseconds"})) return spec;
    if (is_one_of({"s", "sec", "second", "seconds"})) {
      spec.scale = 1000.0f;
      spec.notes.push_back("horizon vertical values were normalized from s to canonical ms");
      return spec;
    }
    throw SeismicStoreError::message(fmt::format("unsupported time horizon unit '{}'; expected ms or s", given));
  }
  spec.unit = "m";
  if (given.empty() || is_one_of({"m", "meter", "meters", "metre", "metres"})) return spec;
  if (is_one_of({"ft", "foot", "feet"})) {
    spec.scale = 0.3048f;
    spec.notes.push_back("horizon vertical values were normalized from ft to canonical m");
    return spec;
  }
  throw SeismicStoreError::message(fmt::format("unsupported depth horizon unit '{}'; expected m or ft", given));
}

std::string default_horizon_vertical_unit() { return "ms"; }

std::optional<std::string> normalize_optional_text(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view t = text::trim(*value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::string horizon_stem(std::string_view path) {
  auto stem = paths::file_stem(path);
  if (!stem || !text::is_valid_utf8(*stem) || text::trim(*stem).empty()) return "horizon";
  return std::string(*stem);
}

std::string horizon_name_from_path(std::string_view path) { return std::string(text::trim(horizon_stem(path))); }

}  // namespace quarvel_seismic_runtime::horizons
