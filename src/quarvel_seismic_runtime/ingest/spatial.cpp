/*
 * Places an imported survey on the map by fitting an affine transform from grid positions to trace
 * coordinates. The header-table and compact-column entry points each turn away non-Cartesian
 * geometry, check their columns, reduce the unit codes to one dominant value and wrap their data
 * in a row adapter. Both then go through one shared derivation, which scales each trace's
 * coordinates, adds them to running sums and solves those sums once at the end. A survey that
 * cannot be placed yields an Unavailable descriptor with notes, whereas a malformed column set
 * throws.
 */
#include "quarvel_seismic_runtime/ingest/spatial.hpp"

#include <cmath>
#include <map>

#include <fmt/format.h>

#include "quarvel_seismic_io/reader/read_error.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/ingest/options.hpp"
#include "quarvel_seismic_runtime/segy_export/bundle.hpp"

namespace quarvel_seismic_runtime::ingest {

using domain::ProjectedPoint2;
using domain::ProjectedVector2;
using domain::SurveySpatialAvailability;
using domain::SurveySpatialDescriptor;

namespace {

constexpr const char* kNonCartesianNote = "survey geometry is non-cartesian under the resolved inline/xline mapping";
// The tests compare this and several of the notes below word for word, so rewording one means
// changing both places.
constexpr const char* kZeroCoordinatesNote = "CDP_X and CDP_Y trace headers are zero for the resolved survey";
constexpr const char* kUndeclaredUnitsNote = "coordinate units are not declared in SEG-Y trace headers";
constexpr const char* kTooFewNote =
    "not enough non-zero trace-coordinate samples were available to derive a survey map transform";
constexpr const char* kUnstableNote = "trace-coordinate samples do not support a stable affine grid transform";
constexpr const char* kDerivedNote =
    "survey map geometry was derived from CDP_X/CDP_Y trace headers with SCALCO applied";
constexpr const char* kUnresolvedNote =
    "coordinate reference system identity remains unresolved because SEG-Y ingest does not yet capture a canonical CRS "
    "identifier";

// Transform and footprint are left empty together, but the reference may still carry a unit when
// there is no placement.
SurveySpatialDescriptor unavailable(std::optional<domain::CoordinateReferenceDescriptor> reference,
                                    std::vector<std::string> notes) {
  return {std::move(reference), std::nullopt, std::nullopt, SurveySpatialAvailability::Unavailable, std::move(notes)};
}

// Only the unit is filled in. An empty unit still makes a present descriptor, which callers can
// tell from the nullopt used when no reference is given at all.
domain::CoordinateReferenceDescriptor unit_reference(std::optional<std::string> unit) {
  return {std::nullopt, std::nullopt, std::nullopt, std::move(unit)};
}

}  // namespace

double segy_coordinate_scalar(std::int16_t raw) {
  if (raw == 0) return 1.0;
  if (raw > 0) return static_cast<double>(raw);
  // Widening to double before taking the absolute value matters for -32768, which has no positive
  // 16-bit counterpart; it gives 1/32768.
  return 1.0 / std::fabs(static_cast<double>(raw));
}

std::optional<std::string> coordinate_unit_label(std::optional<std::int16_t> code) {
  // An empty optional compares unequal to any number, so a missing code falls through to no label.
  if (code == 1) return "length";
  if (code == 2) return "seconds_of_arc";
  return std::nullopt;
}

std::optional<std::int16_t> dominant_i16_value(std::span<const std::int64_t> values) {
  if (values.empty()) return std::nullopt;
  std::map<std::int16_t, std::uint64_t> counts;
  // Values are narrowed to 16 bits before counting, so 65537 is counted as 1.
  for (std::int64_t v : values) ++counts[static_cast<std::int16_t>(v)];
  // Ascending keys and a strict comparison: the smallest of tied values wins.
  auto best = counts.begin();
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it->second > best->second) best = it;
  return best->first;
}

std::optional<std::int16_t> dominant_i16_value_of_counts(std::span<const std::uint64_t> counts) {
  std::optional<std::int16_t> best;
  std::uint64_t most = 0;
  // Ascending codes and a strict comparison: the smallest of tied values wins.
  for (std::size_t k = 0; k < counts.size() && k < 65536; ++k)
    if (counts[k] > most) {
      // A code must occur at least once to beat the initial 0, so all-zero counts leave the result
      // empty just as an empty span does.
      most = counts[k];
      // The index goes to int before the subtraction because an unsigned one would wrap below
      // 32768. Index 0 stands for -32768 and index 32769 for 1.
      best = static_cast<std::int16_t>(static_cast<int>(k) - 32768);
    }
  return best;
}

// Cofactor expansion along the first row. The fixed order of operations also fixes the rounding,
// on which the solver's digits depend.
double determinant_3x3(const Matrix3& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

std::optional<Vector3> solve_3x3(const Matrix3& m, const Vector3& rhs) {
  const double d = determinant_3x3(m);
  // The limit is absolute, not relative to the size of the entries, so scaling the matrix can
  // change whether it counts as singular.
  if (std::fabs(d) < 1e-9) return std::nullopt;
  Vector3 out{};
  for (std::size_t k = 0; k < 3; ++k) {
    // Cramer's rule: unknown k is the determinant with column k replaced by the right-hand side,
    // over the original determinant. The copy is taken afresh so that earlier replacements do not
    // carry over.
    Matrix3 replaced = m;
    for (std::size_t r = 0; r < 3; ++r) replaced[r][k] = rhs[r];
    out[k] = determinant_3x3(replaced) / d;
  }
  return out;
}

// Collects the distinct entries of the symmetric normal matrix and the right-hand sides for x and
// y. Floating-point addition depends on order, so feeding the same samples in another order may
// change the last digits.
void GridFitSums::add(const CoordinateSample& s) {
  n += 1.0;
  si += s.i;
  sj += s.j;
  sii += s.i * s.i;
  sij += s.i * s.j;
  sjj += s.j * s.j;
  sx += s.x;
  six += s.i * s.x;
  sjx += s.j * s.x;
  sy += s.y;
  siy += s.i * s.y;
  sjy += s.j * s.y;
}

// Fits x = a0 + a1 i + a2 j, and y likewise with b, through the normal equations. Both solves use
// the same matrix, so they share one determinant and the second is refused exactly when the first
// is.
std::optional<domain::SurveyGridTransform> GridFitSums::solve() const {
  const Matrix3 m{{{n, si, sj}, {si, sii, sij}, {sj, sij, sjj}}};
  const auto a = solve_3x3(m, {sx, six, sjx});
  if (!a) return std::nullopt;
  const auto b = solve_3x3(m, {sy, siy, sjy});
  if (!b) return std::nullopt;
  // The solutions are grouped by axis but the transform by vector, so they are paired by index:
  // constants form the origin, i coefficients the inline basis, j coefficients the crossline
  // basis.
  return domain::SurveyGridTransform{{(*a)[0], (*b)[0]}, {(*a)[1], (*b)[1]}, {(*a)[2], (*b)[2]}};
}

std::optional<domain::SurveyGridTransform> fit_grid_transform(std::span<const CoordinateSample> samples) {
  GridFitSums sums;
  for (const CoordinateSample& s : samples) sums.add(s);
  return sums.solve();
}

// The bases are steps per grid position, not per line number, and the origin is position (0, 0).
ProjectedPoint2 affine_grid_point(const ProjectedPoint2& origin, const ProjectedVector2& inline_basis,
                                  const ProjectedVector2& xline_basis, double i, double j) {
  return {origin.x + inline_basis.x * i + xline_basis.x * j, origin.y + inline_basis.y * i + xline_basis.y * j};
}

domain::ProjectedPolygon2 grid_footprint(const domain::SurveyGridTransform& t, std::uint64_t inline_count,
                                         std::uint64_t xline_count) {
  // An unsigned count of 0 minus 1 would wrap to a huge position, hence the guard. Three inlines
  // give a last position of 2.
  const double mi = inline_count == 0 ? 0.0 : static_cast<double>(inline_count - 1);
  const double mj = xline_count == 0 ? 0.0 : static_cast<double>(xline_count - 1);
  auto p = [&](double i, double j) { return affine_grid_point(t.origin, t.inline_basis, t.xline_basis, i, j); };
  // The corners lie on the outermost grid positions with no half-cell margin, so an axis with a
  // single line flattens the ring to a segment.
  return {{t.origin, p(mi, 0.0), p(mi, mj), p(0.0, mj), t.origin}};
}

// The table-based derivation picks its columns by these positions, so a change of order here must
// be matched there.
std::array<HeaderField, 6> spatial_header_fields(const HeaderMapping& mapping, const HeaderField& inline_field,
                                                 const HeaderField& crossline_field) {
  return {inline_field,          crossline_field,     mapping.cdp_x_field(),
          mapping.cdp_y_field(), SOURCE_GROUP_SCALAR, COORDINATE_UNITS};
}

namespace {

// The placement of `rows` traces whose fields `at` hands out by row, in file
// order; `units` is the dominant coordinate-units code. The fit adds its
// samples in file order as they come, so no list of them is kept.
template <typename At>
SurveySpatialDescriptor derive_from_rows(std::size_t rows, const At& at, std::optional<std::int16_t> units,
                                         const GeometryReport& report) {
  // Tests the raw values before any scaling and stops at the first non-zero one. With no rows the
  // flag stays true, so an empty survey gets the zero-coordinates note.
  bool all_zero = true;
  for (std::size_t r = 0; r < rows && all_zero; ++r) all_zero = at.cdp_x(r) == 0 && at.cdp_y(r) == 0;
  if (all_zero) return unavailable(std::nullopt, {kZeroCoordinatesNote});

  const std::optional<std::string> label = coordinate_unit_label(units);
  std::vector<std::string> notes;
  // Any dominant code other than 1 leaves exactly one note here, and code 1 leaves none. The early
  // returns below rely on this to explain themselves.
  if (!units || *units == 0) notes.emplace_back(kUndeclaredUnitsNote);
  else if (*units != 1)
    notes.push_back(fmt::format("coordinate units code {} is not a planar projected coordinate system", *units));

  // Line numbers are turned into grid positions so that the fit uses the same axes as the
  // footprint, which runs from 0 to count - 1.
  const segy_export::GridIndex grid(report);
  GridFitSums sums;
  std::uint64_t samples = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    // The scalar is looked up for each trace, since it may differ within a file. A raw 250 with
    // scalar -100 becomes about 2.5.
    const double s = segy_coordinate_scalar(at.scalco(r));
    const double x = static_cast<double>(at.cdp_x(r)) * s;
    const double y = static_cast<double>(at.cdp_y(r)) * s;
    // A pair of zeros is taken as a missing coordinate. A trace with only one zero axis still
    // counts as a sample.
    if (!std::isfinite(x) || !std::isfinite(y) || (x == 0.0 && y == 0.0)) continue;
    ++samples;
    sums.add({static_cast<double>(grid.inline_position(at.inline_value(r))),
              static_cast<double>(grid.crossline_position(at.crossline_value(r))), x, y});
  }

  // Each map axis has three unknowns, so fewer than three samples cannot determine them. As this
  // comes before the unit test, a survey in code 2 with two samples reports both the unit note and
  // this one.
  if (samples < 3) {
    notes.emplace_back(kTooFewNote);
    return unavailable(unit_reference(label), std::move(notes));
  }
  // Only code 1 goes on to the fit. The sums are already gathered by now, but they are left
  // unsolved for other units.
  if (units != 1) return unavailable(unit_reference(label), std::move(notes));
  const auto transform = sums.solve();
  // Three or more samples can still lie on one grid line, which makes the normal matrix singular.
  if (!transform) return unavailable(unit_reference("length"), {kUnstableNote});
  // Partial because the reference holds a unit but no CRS identity. The footprint takes its size
  // from the report's axes, so it spans the whole grid even where some traces had no usable
  // coordinates.
  return {unit_reference("length"),
          *transform,
          grid_footprint(*transform, report.inline_values.size(), report.crossline_values.size()),
          SurveySpatialAvailability::Partial,
          {kDerivedNote, kUnresolvedNote}};
}

// Holds references to the table's vectors, so the table must outlive it. Together with CompactRows
// it supplies the accessors the shared derivation calls.
struct TableRows {
  const std::vector<std::int64_t>& il;
  const std::vector<std::int64_t>& xl;
  const std::vector<std::int64_t>& cx;
  const std::vector<std::int64_t>& cy;
  const std::vector<std::int64_t>& sc;
  std::int64_t inline_value(std::size_t r) const { return il[r]; }
  std::int64_t crossline_value(std::size_t r) const { return xl[r]; }
  std::int64_t cdp_x(std::size_t r) const { return cx[r]; }
  std::int64_t cdp_y(std::size_t r) const { return cy[r]; }
  std::int16_t scalco(std::size_t r) const { return static_cast<std::int16_t>(sc[r]); }
};

// Widens the 32-bit columns to the same types TableRows returns, so the derivation does identical
// arithmetic for either source.
struct CompactRows {
  const PlacementColumns& c;
  std::int64_t inline_value(std::size_t r) const { return c.inline_values[r]; }
  std::int64_t crossline_value(std::size_t r) const { return c.crossline_values[r]; }
  std::int64_t cdp_x(std::size_t r) const { return c.cdp_x[r]; }
  std::int64_t cdp_y(std::size_t r) const { return c.cdp_y[r]; }
  std::int16_t scalco(std::size_t r) const { return c.scalco[r]; }
};

}  // namespace

// Geometry is judged before the column count, so a non-Cartesian report returns its note even with
// a table of the wrong shape.
SurveySpatialDescriptor derive_survey_spatial_descriptor_from_table(
    const quarvel_seismic_io::reader::HeaderTable& table, const GeometryReport& report) {
  if (report.classification == GeometryClassification::NonCartesian)
    return unavailable(std::nullopt, {kNonCartesianNote});
  if (table.columns.size() != 6) throw SeismicStoreError::message("map placement needs six header columns");
  // Columns by request position: a field may be requested twice.
  const TableRows rows{table.columns[0].values, table.columns[1].values, table.columns[2].values,
                       table.columns[3].values, table.columns[4].values};
  return derive_from_rows(table.rows(), rows, dominant_i16_value(std::span(table.columns[5].values)), report);
}

// The derivation indexes the per-trace columns without bounds checks, so their lengths are
// compared first. The unit counts are left out of that comparison because they are indexed by
// code, not by trace.
SurveySpatialDescriptor derive_survey_spatial_descriptor_from_columns(const PlacementColumns& columns,
                                                                      const GeometryReport& report) {
  if (report.classification == GeometryClassification::NonCartesian)
    return unavailable(std::nullopt, {kNonCartesianNote});
  const std::size_t rows = columns.inline_values.size();
  if (columns.crossline_values.size() != rows || columns.cdp_x.size() != rows || columns.cdp_y.size() != rows ||
      columns.scalco.size() != rows)
    throw SeismicStoreError::message("map placement needs one value of each field per trace");
  return derive_from_rows(rows, CompactRows{columns}, dominant_i16_value_of_counts(columns.unit_counts), report);
}

namespace {

// `load` gives the header table of the fields it is handed.
template <typename Load>
SurveySpatialDescriptor derive_spatial(const HeaderMapping& mapping, const GeometryReport& report, Load&& load) {
  // Checked here as well as in the table function, so that no headers are loaded for a survey that
  // will not be placed.
  if (report.classification == GeometryClassification::NonCartesian)
    return unavailable(std::nullopt, {kNonCartesianNote});
  // This local array backs the span given to the loader, so the loader must not keep the span
  // after it returns.
  const auto fields = spatial_header_fields(mapping, report.inline_field, report.crossline_field);
  return derive_survey_spatial_descriptor_from_table(load(std::span<const HeaderField>(fields)), report);
}

}  // namespace

SurveySpatialDescriptor derive_survey_spatial_descriptor(const SegyReader& reader, const GeometryReport& report) {
  return derive_spatial(reader.header_mapping(), report, [&](std::span<const HeaderField> fields) {
    return reader.load_trace_headers(fields, quarvel_seismic_io::reader::TraceSelection::All());
  });
}

// Unavailable descriptors are passed on too: one whose units are seconds of arc has no transform,
// yet its reference still gives a binding.
std::optional<domain::CoordinateReferenceBinding> coordinate_reference_binding_from_spatial(
    const std::optional<SurveySpatialDescriptor>& descriptor) {
  if (!descriptor) return std::nullopt;
  return domain::imported_coordinate_reference_binding(descriptor->coordinate_reference,
                                                       domain::CoordinateReferenceSource::Header);
}

}  // namespace quarvel_seismic_runtime::ingest
