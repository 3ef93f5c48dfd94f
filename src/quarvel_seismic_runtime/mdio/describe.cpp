/*
 * Turns an MDIO directory into a descriptor holding volume metadata, open arrays and the resolved
 * import window. describe_mdio_store drives the work: it opens the seismic array, vets the
 * dimension names, resolves the window, then reads the axes, units, coordinates and root
 * attributes that go into the metadata. The window is settled before any axis is read, and names
 * are checked before they become paths. Seismic samples are not read here. Failures surface as
 * SeismicStoreError, with reader, JSON and allocation errors translated where they are caught.
 */
#include "quarvel_seismic_runtime/mdio/describe.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <new>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/ingest/options.hpp"
#include "quarvel_seismic_runtime/ingest/spatial.hpp"
#include "quarvel_seismic_runtime/storage/zarr.hpp"

namespace quarvel_seismic_runtime::mdio {

namespace fs = std::filesystem;
namespace json = quarvel_platform::json;
namespace domain = quarvel_seismic::contracts::domain;
using quarvel_platform::text::eq_ignore_ascii_case;

namespace {

// The first two notes accompany an Unavailable descriptor and say which step gave up: too few
// finite points, or no usable fit. The last two go together on a successful fit.
constexpr const char* kTooFewNote =
    "not enough finite MDIO coordinate samples were available to derive a survey map transform";
constexpr const char* kUnstableNote = "MDIO coordinate samples do not support a stable affine grid transform";
constexpr const char* kDerivedNote = "survey map geometry was derived from MDIO cdp-x/cdp-y coordinate arrays";
constexpr const char* kUnresolvedNote =
    "coordinate reference system identity remains unresolved because MDIO ingest does not yet capture a canonical CRS "
    "identifier";

std::string display(const fs::path& p) { return quarvel_platform::paths::display(p.native()); }

// Formats a shape for error messages, for example "[2, 3, 4]"; an empty span gives "[]".
std::string bracketed(std::span<const std::uint64_t> values) {
  std::string out = "[";
  for (std::size_t k = 0; k < values.size(); ++k) out += (k ? ", " : "") + std::to_string(values[k]);
  return out + "]";
}

// Missing names appear as a bare null, which keeps them distinct from a dimension actually called
// "null": ["il", null, "time"].
std::string quoted_names(std::span<const std::optional<std::string>> names) {
  std::string out = "[";
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k) out += ", ";
    out += names[k] ? "\"" + *names[k] + "\"" : "null";
  }
  return out + "]";
}

// Reads the array's elements in its own type and converts each to Out.
template <typename Out, typename Region>
std::optional<std::vector<Out>> read_as(const pz::Array& a, const Region& region, bool integers_too) {
  // The argument is only a tag from which T is deduced; its value is ignored. The region is turned
  // into a span here, so callers may pass any contiguous container of ranges.
  auto convert = [&]<typename T>(T) -> std::vector<Out> {
    std::vector<T> raw = a.read<T>(std::span<const pz::Range>(region));
    // When the stored type is already the wanted one, the vector is returned as read, without a
    // second allocation and copy.
    if constexpr (std::is_same_v<T, Out>) {
      return raw;
    } else {
      std::vector<Out> out(raw.size());
      for (std::size_t k = 0; k < raw.size(); ++k) out[k] = static_cast<Out>(raw[k]);
      return out;
    }
  };
  // The try block surrounds the conversions too, because they allocate as well as read. Array
  // sizes come from the store's metadata, so a failed or impossible allocation is reported as an
  // ENOMEM store error instead of escaping as a standard exception.
  try {
    switch (a.data_type()) {
      case pz::DataType::Float32: return convert(float{});
      case pz::DataType::Float64: return convert(double{});
      default: break;
    }
    // Axis values may be stored as integers, but projected coordinates may not. An empty result
    // means the type is not accepted, and the caller words the error with the type's name.
    if (!integers_too) return std::nullopt;
    switch (a.data_type()) {
      case pz::DataType::Int16: return convert(std::int16_t{});
      case pz::DataType::Int32: return convert(std::int32_t{});
      case pz::DataType::Int64: return convert(std::int64_t{});
      case pz::DataType::UInt16: return convert(std::uint16_t{});
      case pz::DataType::UInt32: return convert(std::uint32_t{});
      case pz::DataType::UInt64: return convert(std::uint64_t{});
      default: return std::nullopt;
    }
  } catch (const pz::Error& e) {
    throw SeismicStoreError::zarr(e.what());
  } catch (const std::bad_alloc&) {
    throw SeismicStoreError::io(ENOMEM);
  } catch (const std::length_error&) {
    throw SeismicStoreError::io(ENOMEM);
  }
}

template <typename Out>
std::vector<Out> read_axis_values(const pz::Array& a) {
  // Reads the whole array, so a caller with a limited range has to check the size and cut the
  // result itself.
  auto v = read_as<Out>(a, a.whole_region(), true);
  if (!v) throw SeismicStoreError::message(fmt::format("unsupported MDIO axis dtype {}", a.data_type_name()));
  return std::move(*v);
}

// The axis array of one dimension, cut to its range; a short array is
// refused rather than read past.
template <typename Out>
std::vector<Out> axis_in_range(const fs::path& root, const std::string& name, const IndexRange& range) {
  // The name goes straight into an array path, so it must have passed check_dimension_name first;
  // describe_mdio_store sees to that.
  const pz::Array a = open_array_at_path(root, "/" + name);
  // Compares with the end of the range, not its length: the range 10 to 30 needs 30 values, so an
  // array of 25 is refused although only 20 are wanted. Extra values past the end are accepted and
  // dropped. The iterator arithmetic below relies on this check.
  if (a.size() < range.end)
    throw SeismicStoreError::message(fmt::format(
        "MDIO axis array {} holds {} values, fewer than the {} its range needs", name, a.size(), range.end));
  std::vector<Out> all = read_axis_values<Out>(a);
  return std::vector<Out>(all.begin() + static_cast<std::ptrdiff_t>(range.start),
                          all.begin() + static_cast<std::ptrdiff_t>(range.end));
}

// An absent document becomes an empty object, so attribute lookups simply find nothing. A document
// that exists but cannot be read or parsed still throws.
json::Value optional_object(const fs::path& path) {
  auto v = try_read_json_object(path);
  return v ? std::move(*v) : json::Value::object();
}

// The names from "_ARRAY_DIMENSIONS", falling back to the array's own.
std::array<std::string, 3> dimension_names(const fs::path& root, const pz::Array& seismic) {
  std::vector<std::string> names;
  // Any failure to get the list, be it a missing file, bad JSON or a non-string entry, leads to
  // the names in the array's own metadata. If those are unusable too, the error comes from that
  // second source.
  try {
    names = read_array_dimensions(root / "seismic" / ".zattrs");
  } catch (const SeismicStoreError&) {
    return array_dimension_names(seismic, "seismic");
  }
  // A list that was read but is too short is an error and does not trigger the fallback. Names
  // beyond the third are ignored.
  if (names.size() < 3)
    throw SeismicStoreError::message(
        fmt::format("MDIO _ARRAY_DIMENSIONS must name three dimensions, found {}", names.size()));
  return {names[0], names[1], names[2]};
}

}  // namespace

std::string debug_text(const VolumeSubset& s) {
  return fmt::format(
      "VolumeSubset {{ inline_start: {}, inline_count: {}, xline_start: {}, xline_count: {}, sample_start: {}, "
      "sample_count: {} }}",
      s.inline_start, s.inline_count, s.xline_start, s.xline_count, s.sample_start, s.sample_count);
}

bool looks_like_mdio_path(const fs::path& path) {
  // The extension decides without touching the disk, so a path ending in ".mdio" matches even when
  // nothing exists there.
  if (auto ext = quarvel_platform::paths::extension(path.native()); ext && eq_ignore_ascii_case(*ext, "mdio"))
    return true;
  // The error_code overloads make an unreadable or missing path answer false instead of throwing.
  std::error_code ec;
  return fs::is_directory(path, ec) && fs::is_regular_file(path / ".zgroup", ec) &&
         fs::is_directory(path / "seismic", ec) && fs::is_regular_file(path / "seismic" / ".zarray", ec);
}

ResolvedVolumeSubset resolve_volume_subset(const std::optional<VolumeSubset>& subset, const Shape3& shape) {
  // Returns before the count check, so an axis of length 0 is accepted when no window was asked
  // for.
  if (!subset) return {{0, shape[0]}, {0, shape[1]}, {0, shape[2]}};
  const VolumeSubset& s = *subset;
  if (s.inline_count == 0 || s.xline_count == 0 || s.sample_count == 0)
    throw SeismicStoreError::message("MDIO subset counts must all be positive");
  // An overflowing sum must not wrap to a small end that would pass the bounds check. Start 2^64 -
  // 1 with count 2 would wrap to 1; saturated, it exceeds the shape and is refused.
  auto end = [](std::uint64_t start, std::uint64_t count) {
    return quarvel_platform::algo::checked_add(start, count).value_or(UINT64_MAX);
  };
  const ResolvedVolumeSubset r{{s.inline_start, end(s.inline_start, s.inline_count)},
                               {s.xline_start, end(s.xline_start, s.xline_count)},
                               {s.sample_start, end(s.sample_start, s.sample_count)}};
  // Ends are exclusive, so an end equal to the shape is allowed. With 100 inlines, start 90 and
  // count 10 end at 100 and pass, while count 20 ends at 110 and fails.
  if (r.inline_range.end > shape[0] || r.xline_range.end > shape[1] || r.sample_range.end > shape[2])
    throw SeismicStoreError::message(
        fmt::format("MDIO subset {} exceeds source shape {}", debug_text(s), bracketed(shape)));
  return r;
}

pz::Array open_array_at_path(const fs::path& root, std::string_view array_path) {
  return storage::zarr::open_array_at_path(root, array_path);
}

// The optional covers absence only; a store that cannot be opened or an array the reader rejects
// still throws, so a damaged optional array is not mistaken for a missing one.
std::optional<pz::Array> try_open_array_at_path(const fs::path& root, std::string_view array_path) {
  try {
    return pz::Store::open(root).try_open_array(array_path);
  } catch (const pz::Error& e) {
    throw SeismicStoreError::message(e.what());
  }
}

// Reading, parsing and the object check fail with separate messages, each naming the path. Callers
// can use find on the result without testing its type again.
json::Value read_json_object(const fs::path& path) {
  std::string text;
  try {
    text = quarvel_platform::fs::read_file(path);
  } catch (const std::system_error& e) {
    throw SeismicStoreError::message(
        fmt::format("failed to read JSON object at {}: {}", display(path), e.code().message()));
  }
  json::Value v;
  try {
    v = json::parse(text);
  } catch (const json::Error& e) {
    throw SeismicStoreError::message(fmt::format("failed to parse JSON object at {}: {}", display(path), e.what()));
  }
  if (!v.is_object()) throw SeismicStoreError::message(fmt::format("expected JSON object at {}", display(path)));
  return v;
}

std::optional<json::Value> try_read_json_object(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  // Absence may arrive as an error code or as a file type, and both count. Other failures, such as
  // a denied permission, fall through to the read, which reports them. Links are followed, so a
  // dangling one counts as absent.
  if (ec == std::errc::no_such_file_or_directory || (!ec && st.type() == fs::file_type::not_found)) return std::nullopt;
  return read_json_object(path);
}

// Checks that the entries are strings but not how many there are; dimension_names enforces the
// count.
std::vector<std::string> read_array_dimensions(const fs::path& zattrs) {
  const json::Value doc = read_json_object(zattrs);
  const json::Value* dims = doc.find("_ARRAY_DIMENSIONS");
  if (!dims || !dims->is_array()) throw SeismicStoreError::message("MDIO array metadata is missing _ARRAY_DIMENSIONS");
  std::vector<std::string> names;
  for (const json::Value& item : dims->items()) {
    if (!item.is_string()) throw SeismicStoreError::message("MDIO _ARRAY_DIMENSIONS must contain only strings");
    names.push_back(item.as_string());
  }
  return names;
}

std::array<std::string, 3> array_dimension_names(const pz::Array& array, std::string_view label) {
  const auto& names = array.dimension_names();
  if (!names) throw SeismicStoreError::message(fmt::format("{} array metadata is missing dimension names", label));
  // Unlike the attribute list, the array's own names must number exactly three. Single entries can
  // be null, hence the test for each one below.
  if (names->size() != 3)
    throw SeismicStoreError::message(
        fmt::format("{} array must expose three dimension names, found {}", label, quoted_names(*names)));
  std::array<std::string, 3> out;
  for (std::size_t k = 0; k < 3; ++k) {
    if (!(*names)[k])
      throw SeismicStoreError::message(fmt::format("{} array dimension names must not contain null entries", label));
    out[k] = *(*names)[k];
  }
  return out;
}

void check_dimension_name(std::string_view name) {
  // The explicit length of 3 keeps the NUL in the set of forbidden characters; built from the bare
  // literal, the view would end before it.
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\\\0", 3)) != name.npos) {
    std::string shown;
    // A NUL is spelled out as a backslash and a zero, since a raw one would cut the message short
    // wherever it is read as a C string.
    for (char c : name) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    throw SeismicStoreError::message(
        fmt::format("MDIO dimension name \"{}\" is not a plain array name", quarvel_platform::paths::display(shown)));
  }
}

// The indexing by axis done elsewhere depends on exactly three dimensions, so other ranks are
// refused here and not padded or cut.
Shape3 array_shape3(const pz::Array& array, std::string_view label) {
  const auto& shape = array.shape();
  if (shape.size() != 3)
    throw SeismicStoreError::message(fmt::format("{} array must be 3D, found shape {}", label, bracketed(shape)));
  return {shape[0], shape[1], shape[2]};
}

std::vector<double> read_axis_values_f64(const pz::Array& array) { return read_axis_values<double>(array); }
std::vector<float> read_axis_values_f32(const pz::Array& array) { return read_axis_values<float>(array); }

// A missing "unitsV1", one that is not an object, and a unit that is not a string are all treated
// as no unit, leaving the default to the caller.
std::optional<std::string> axis_unit(const json::Value& attributes, std::string_view key) {
  const json::Value* units = attributes.find("unitsV1");
  if (!units || !units->is_object()) return std::nullopt;
  const json::Value* unit = units->find(key);
  if (!unit || !unit->is_string()) return std::nullopt;
  return unit->as_string();
}

std::string default_sample_axis_unit(std::string_view name) { return eq_ignore_ascii_case(name, "time") ? "ms" : "m"; }

TimeDepthDomain infer_sample_axis_domain(std::string_view name, std::string_view unit) {
  // Either the unit or the name is enough for Time: an axis named "depth" in "ms" is Time, and so
  // is one named "time" in "m".
  if (eq_ignore_ascii_case(unit, "ms") || eq_ignore_ascii_case(unit, "s") || eq_ignore_ascii_case(name, "time"))
    return TimeDepthDomain::Time;
  return TimeDepthDomain::Depth;
}

SampleDataFidelity mdio_sample_data_fidelity(std::string_view created_on, pz::DataType seismic_type) {
  SampleDataFidelity f;
  f.working_sample_type = "f32";
  switch (seismic_type) {
    case pz::DataType::Int32:
    case pz::DataType::UInt32:
    // A float32 holds 24 significant bits, so 32-bit integers and doubles may be rounded: 16777217
    // becomes 16777216. Small values can survive unchanged, which is why the record says
    // potentially lossy.
    case pz::DataType::Float64: {
      const std::string_view name = pz::data_type_name(seismic_type);
      f.source_sample_type = fmt::format("mdio_{}", name);
      f.conversion = domain::SampleDataConversionKind::Cast;
      f.preservation = domain::SampleValuePreservation::PotentiallyLossy;
      f.notes = {fmt::format("MDIO {} samples were narrowed to float32 in the working store (source createdOn={}).",
                             name, created_on)};
      return f;
    }
    default:
      f.source_sample_type = "mdio_float32";
      f.conversion = domain::SampleDataConversionKind::Identity;
      f.preservation = domain::SampleValuePreservation::Exact;
      f.notes = {fmt::format(
          "MDIO float32 samples were copied into the working store without numeric narrowing (source createdOn={}).",
          created_on)};
      return f;
  }
}

std::uint16_t mdio_sample_interval_us(std::span<const float> samples, std::string_view unit) {
  // The unit must be exactly "ms", and two samples are needed to form a difference; otherwise 0
  // stands for an unknown interval.
  if (unit != "ms" || samples.size() < 2) return 0;
  // Sample times 0 and 4 give 4000. Rounding absorbs small float errors in the axis before the
  // value is cut to an integer.
  const float us = std::round((samples[1] - samples[0]) * 1000.0f);
  // Written as a negated comparison so that NaN is caught along with zero and descending axes.
  if (!(us > 0.0f)) return 0;
  // The limit is applied before the cast, because converting a float outside the target's range is
  // undefined. A step of 100 ms would be 100000 and is stored as 65535.
  return us >= 65535.0f ? 65535 : static_cast<std::uint16_t>(us);
}

metadata::SourceIdentity build_mdio_source_identity(const fs::path& root, const Shape3& subset_shape,
                                                    std::span<const float> samples, std::string_view unit,
                                                    std::string_view created_on, pz::DataType seismic_type) {
  metadata::SourceIdentity s;
  s.source_path = root;
  // The size covers the whole store directory, while the trace and sample counts below describe
  // only the imported window.
  s.file_size = directory_size_bytes(root);
  s.trace_count = subset_shape[0] * subset_shape[1];  // within the array's checked size
  s.samples_per_trace = subset_shape[2];
  s.sample_interval_us = mdio_sample_interval_us(samples, unit);
  s.sample_format_code = 5;
  s.sample_data_fidelity = mdio_sample_data_fidelity(created_on, seismic_type);
  s.endianness = "little";
  s.revision_raw = 0;
  s.fixed_length_trace_flag_raw = 1;
  s.extended_textual_headers = 0;
  s.geometry.inline_field = {"mdio:inline", 0, "axis_coordinate"};
  s.geometry.crossline_field = {"mdio:crossline", 0, "axis_coordinate"};
  return s;
}

std::uint64_t directory_size_bytes(const fs::path& path) {
  std::error_code ec;
  std::uint64_t total = 0;
  fs::directory_iterator it(path, ec);
  if (ec) throw SeismicStoreError::io(ec);
  // Advances with increment(ec) and not ++, so an error while listing is reported as a store error
  // like the others and not as a filesystem exception.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) throw SeismicStoreError::io(ec);
    // The status is taken without following links, so a link to a directory is not entered and a
    // link cycle cannot cause endless recursion.
    const fs::file_status st = it->symlink_status(ec);
    if (ec) throw SeismicStoreError::io(ec);
    std::uint64_t bytes;
    if (st.type() == fs::file_type::directory) {
      // A directory contributes the sum of its entries, not a size of its own, so an empty one
      // adds 0.
      bytes = directory_size_bytes(it->path());
    } else if (st.type() == fs::file_type::regular) {
      bytes = it->file_size(ec);
      if (ec) throw SeismicStoreError::io(ec);
    } else {
      // A link counts as itself: the length of its target text.
      struct stat lst {};
      if (::lstat(it->path().c_str(), &lst) != 0) throw SeismicStoreError::io(errno);
      bytes = static_cast<std::uint64_t>(lst.st_size);
    }
    total = quarvel_platform::algo::checked_add(total, bytes).value_or(UINT64_MAX);
  }
  // A failed increment turns the iterator into the end iterator and leaves the loop, so the error
  // has to be checked once more here.
  if (ec) throw SeismicStoreError::io(ec);
  return total;
}

std::vector<std::uint64_t> sample_positions(std::uint64_t n) {
  if (n < 2) return {0};
  // Takes the first, middle and last index and skips repeats: 5 gives 0, 2, 4, while 2 gives 0, 1
  // because middle and last coincide.
  std::vector<std::uint64_t> out{0};
  if (n / 2 != 0) out.push_back(n / 2);
  if (n - 1 != out.back()) out.push_back(n - 1);
  return out;
}

double retrieve_scalar_f64(const pz::Array& array, std::uint64_t i, std::uint64_t j) {
  // Half-open ranges of length one select a single element, row i and column j of the whole
  // coordinate array, not of the import window.
  const std::array<pz::Range, 2> region{{{i, i + 1}, {j, j + 1}}};
  // Integer coordinates are not accepted, so only float32 and float64 arrays get past this call.
  auto v = read_as<double>(array, region, false);
  if (!v) throw SeismicStoreError::message(fmt::format("unsupported MDIO coordinate dtype {}", array.data_type_name()));
  if (v->empty()) throw SeismicStoreError::message("expected one coordinate sample");
  return v->front();
}

std::optional<SurveySpatialDescriptor> derive_mdio_spatial_descriptor(const fs::path& root,
                                                                      const ResolvedVolumeSubset& subset) {
  const std::optional<pz::Array> cdp_x = try_open_array_at_path(root, "/cdp-x");
  if (!cdp_x) return std::nullopt;
  const std::optional<pz::Array> cdp_y = try_open_array_at_path(root, "/cdp-y");
  if (!cdp_y) return std::nullopt;
  // Only the length unit of "cdp-x" is known; the other reference fields stay empty. The unit is
  // kept even when no transform can be derived.
  const domain::CoordinateReferenceDescriptor reference{
      std::nullopt, std::nullopt, std::nullopt, axis_unit(optional_object(root / "cdp-x" / ".zattrs"), "length")};
  const Shape3 shape = subset.shape();
  std::vector<ingest::CoordinateSample> samples;
  // Probes at most three positions per axis, so nine points and eighteen single-element reads
  // however large the survey is.
  for (std::uint64_t i : sample_positions(shape[0]))
    for (std::uint64_t j : sample_positions(shape[1])) {
      // Reading uses positions in the full array, but the sample below records positions within
      // the window. With a window starting at inline 100, i = 5 reads row 105 and is fitted as 5,
      // so the transform and footprint count from the window's first line.
      const double x = retrieve_scalar_f64(*cdp_x, i + subset.inline_range.start, j + subset.xline_range.start);
      const double y = retrieve_scalar_f64(*cdp_y, i + subset.inline_range.start, j + subset.xline_range.start);
      // A point is dropped if either coordinate is NaN or infinite, so gaps in the survey do not
      // spoil the fit.
      if (std::isfinite(x) && std::isfinite(y))
        samples.push_back({static_cast<double>(i), static_cast<double>(j), x, y});
    }
  auto unavailable = [&](const char* note) {
    return SurveySpatialDescriptor{
        reference, std::nullopt, std::nullopt, domain::SurveySpatialAvailability::Unavailable, {note}};
  };
  // A planar affine transform has six unknowns and each point supplies two equations, so three
  // points are the minimum. Whether the points are spread well enough is left to the fit.
  if (samples.size() < 3) return unavailable(kTooFewNote);
  const auto transform = ingest::fit_grid_transform(samples);
  if (!transform) return unavailable(kUnstableNote);
  // Partial, because the grid can be placed in map coordinates while the coordinate system itself
  // stays unidentified.
  return SurveySpatialDescriptor{reference,
                                 *transform,
                                 ingest::grid_footprint(*transform, shape[0], shape[1]),
                                 domain::SurveySpatialAvailability::Partial,
                                 {kDerivedNote, kUnresolvedNote}};
}

MdioStoreDescriptor describe_mdio_store(const fs::path& root, const std::optional<VolumeSubset>& requested) {
  pz::Array seismic = open_array_at_path(root, "/seismic");
  const std::array<std::string, 3> names = dimension_names(root, seismic);
  // Must come before the names are used below, where they become array paths and folder names
  // under the root.
  for (const std::string& name : names) check_dimension_name(name);
  const Shape3 shape = array_shape3(seismic, "seismic");
  const ResolvedVolumeSubset subset = resolve_volume_subset(requested, shape);

  std::vector<double> ilines = axis_in_range<double>(root, names[0], subset.inline_range);
  std::vector<double> xlines = axis_in_range<double>(root, names[1], subset.xline_range);
  std::vector<float> samples = axis_in_range<float>(root, names[2], subset.sample_range);
  // The unit is looked up under the axis's own name in that axis's attributes; without one, the
  // name alone decides the default.
  std::string unit =
      axis_unit(optional_object(root / names[2] / ".zattrs"), names[2]).value_or(default_sample_axis_unit(names[2]));
  const TimeDepthDomain domain_kind = infer_sample_axis_domain(names[2], unit);
  // Only opened here, not read; an absent mask leaves the field empty.
  std::optional<pz::Array> trace_mask = try_open_array_at_path(root, "/trace_mask");
  std::optional<SurveySpatialDescriptor> spatial = derive_mdio_spatial_descriptor(root, subset);
  std::optional<metadata::CoordinateReferenceBinding> binding;
  if (spatial && spatial->coordinate_reference)
    binding = domain::imported_coordinate_reference_binding(spatial->coordinate_reference,
                                                            domain::CoordinateReferenceSource::ImportManifest);
  const json::Value root_attrs = optional_object(root / ".zattrs");
  const json::Value* created = root_attrs.find("createdOn");
  // A missing or non-string value does not stop the import; it only appears as "unknown" in the
  // fidelity note.
  const std::string created_on = created && created->is_string() ? created->as_string() : "unknown";
  // Has to run before the moves below, since it reads the sample axis, the unit and the type of
  // the seismic array.
  metadata::SourceIdentity source =
      build_mdio_source_identity(root, subset.shape(), samples, unit, created_on, seismic.data_type());

  // The arrays and window go in first with blank metadata, which is filled in next. After this the
  // local seismic array is moved from and must not be used.
  MdioStoreDescriptor d{metadata::VolumeMetadata{}, std::move(seismic), std::move(trace_mask), subset};
  d.volume = ingest::source_volume_metadata(
      std::move(source), subset.shape(),
      metadata::VolumeAxes::with_vertical_axis(std::move(ilines), std::move(xlines), domain_kind, std::move(unit),
                                               std::move(samples)),
      std::move(binding), std::move(spatial));
  return d;
}

}  // namespace quarvel_seismic_runtime::mdio
