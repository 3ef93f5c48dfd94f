/*
 * Turns parsed xyz points into dense grids, stores them beside a JSON manifest and reads them
 * back. An import settles the survey grid, coordinate references and vertical unit once, then
 * parses, maps and stages each file in turn while updating the manifest in memory.
 * PendingHorizonFiles holds the staged files until commit publishes them, manifest last, and drops
 * them if anything throws before that. Loading checks file sizes against the store's shape before
 * it reads. Both directions share one layout: a cell lies at inline index times crossline count
 * plus crossline index.
 */
#include "quarvel_seismic_runtime/horizons/grid_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <tuple>

#include <fmt/format.h>

#include "quarvel_platform/algo/checked.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_platform/memory/huge_pages.hpp"
#include "quarvel_platform/paths/paths.hpp"
#include "quarvel_platform/text/utf8.hpp"
#include "quarvel_seismic_runtime/error.hpp"
#include "quarvel_seismic_runtime/horizons/grid_snap.hpp"
#include "quarvel_seismic_runtime/storage/qmvol.hpp"
#include "quarvel_seismic_runtime/store.hpp"

namespace quarvel_seismic_runtime::horizons {

namespace fs = std::filesystem;
namespace paths = quarvel_platform::paths;
namespace memory = quarvel_platform::memory;
namespace text = quarvel_platform::text;
namespace algo = quarvel_platform::algo;

namespace {

// Clamps to the largest value instead of wrapping, so a huge count in the 90 % test cannot turn
// into a small one.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  return algo::checked_mul(a, b).value_or(std::numeric_limits<std::uint64_t>::max());
}

// inline count × crossline count, refused when it does not fit.
std::uint64_t grid_cell_count(std::uint64_t inline_count, std::uint64_t xline_count) {
  const auto cells = algo::checked_mul(inline_count, xline_count);
  // Dividing by sizeof(float), the larger of the two cell types, means cells * 4 also fits, which
  // the buffer sizing and the loader's byte counts rely on.
  if (!cells || *cells > std::numeric_limits<std::size_t>::max() / sizeof(float))
    throw SeismicStoreError::message(
        fmt::format("a horizon grid of {} x {} cells is too large", inline_count, xline_count));
  return *cells;
}

// Zero-filled grid buffers; running out of memory is an error, not a crash.
// A large grid is reserved in whole huge pages and asked to be backed by
// them before it is first touched: a 1000 x 1000 grid otherwise takes over a
// thousand page traps, which cost more than reading it.
template <typename T>
std::vector<T> zeroed_cells(std::uint64_t cells) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  try {
    std::vector<T> v;
    const auto n = static_cast<std::size_t>(cells);
    // Starts at 512 KiB, a quarter of a 2 MiB page. A million floats take 4,000,000 bytes, rounded
    // up to 4,194,304, so room for 1,048,576 floats is reserved; smaller grids use the ordinary
    // allocation.
    if (n * sizeof(T) >= kHuge / 4) {
      const std::size_t bytes = (n * sizeof(T) + kHuge - 1) / kHuge * kHuge;
      memory::reserve_large(v, bytes / sizeof(T), memory::Prefault::No);
    }
    // The reservation above changes capacity only. This sets the exact length and writes the
    // zeros, so it has to come second: it is the first touch of the pages.
    v.resize(n);
    return v;
  } catch (const std::bad_alloc&) {
    throw SeismicStoreError::message(fmt::format("cannot allocate a horizon grid of {} cells", cells));
  }
}

struct FileStat {
  std::uint64_t size = 0;
};

// Follows symbolic links, as stat does. A directory is turned into EISDIR here, since its st_size
// says nothing about file contents.
FileStat stat_file(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw SeismicStoreError::io(errno);
  if (S_ISDIR(st.st_mode)) throw SeismicStoreError::io(EISDIR);
  return {static_cast<std::uint64_t>(st.st_size)};
}

// Reads exactly `size` bytes into `out`; a file that changed length in the
// meantime reports its new size through the return value.
std::uint64_t read_into(const fs::path& path, void* out, std::uint64_t size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw SeismicStoreError::io(errno);
  auto* p = static_cast<char*>(out);
  std::uint64_t done = 0;
  int err = 0;
  for (;;) {
    char probe;
    // Read up to `size`, then one more byte to see whether the file grew.
    char* dst = done < size ? p + done : &probe;
    // One request asks for at most 1 GiB, and read may return less than asked, so a large grid can
    // take several rounds. The extra byte goes to probe, never past the end of out.
    std::size_t want = done < size ? static_cast<std::size_t>(std::min<std::uint64_t>(size - done, 1u << 30)) : 1;
    ssize_t n = ::read(fd, dst, want);
    if (n < 0) {
      // A signal arrived before any byte was read; done is unchanged, so the same request is
      // repeated.
      if (errno == EINTR) continue;
      // Kept in a local because close may overwrite errno, and thrown only after the descriptor is
      // closed so that it does not leak.
      err = errno;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::uint64_t>(n);
    // A grown file is reported as size + 1 however long it has become: 4000 bytes expected and
    // 4100 present gives 4001. A shortened file ends at the zero read with done below size.
    if (done > size) break;
  }
  ::close(fd);
  if (err) throw SeismicStoreError::io(err);
  return done;
}

std::string values_file_name(std::string_view id) { return fmt::format("{}.values.f32le.bin", id); }
std::string validity_file_name(std::string_view id) { return fmt::format("{}.validity.u8.bin", id); }

fs::path entry_file(const fs::path& folder, const StoredHorizonManifest& entry, const std::string& rel) {
  // The name comes from a manifest on disk, so it is checked before the join; with an absolute
  // name, the path operator / would drop the folder altogether.
  if (auto problem = paths::relative_path_problem(rel))
    throw SeismicStoreError::message(
        fmt::format("horizon manifest entry {} names an unusable file: {}", entry.id, *problem));
  return folder / rel;
}

bool exists_no_follow(const fs::path& p) { return quarvel_platform::fs::exists_no_follow(p); }

}  // namespace

// ---------------------------------------------------------------- mapping

HorizonGridImport import_parsed_xyz_grid(std::span<const ParsedHorizonXyzRow> rows, std::string_view shown_path,
                                         const SurveyGridTransform& grid, std::uint64_t inline_count,
                                         std::uint64_t xline_count, const HorizonImportCoordinateReferences& refs,
                                         float scale) {
  // Comes before the allocations, so a shape that is too large is refused while nothing has been
  // reserved.
  const std::uint64_t cells = grid_cell_count(inline_count, xline_count);
  HorizonGridImport out;
  out.values = zeroed_cells<float>(cells);
  out.validity = zeroed_cells<std::uint8_t>(cells);

  // Built once for the whole file and left empty when the source already shares the survey's
  // system; rows are then snapped as they are.
  std::optional<crs::ProjTransformer> transformer;
  if (refs.transformed)
    transformer.emplace(build_proj_transformer(refs.source.id.value_or(""), refs.aligned.id.value_or("")));

  const GridSnapper snapper(grid, inline_count, xline_count);
  std::uint64_t mapped = 0;
  for (const ParsedHorizonXyzRow& row : rows) {
    double x = row.x, y = row.y;
    if (transformer) std::tie(x, y) = transform_projected_coordinate(*transformer, x, y);
    auto cell = snapper.snap(x, y);
    // A row off the grid is dropped without an error, but it still counts in rows.size() and so
    // weighs against the 90 % test below.
    if (!cell) continue;
    // With 200 crosslines, node (3, 7) lands in cell 3 * 200 + 7 = 607. The snapper keeps both
    // indices below their counts, so this stays below cells and cannot overflow.
    const std::size_t c = static_cast<std::size_t>(cell->first * xline_count + cell->second);
    // Counts filled cells rather than matched rows: two rows on one node add 1, and the later
    // row's z replaces the earlier one.
    if (!out.validity[c]) ++mapped;
    out.values[c] = row.z * scale;
    out.validity[c] = 1;
  }

  const std::uint64_t n = rows.size();
  // Tested before mapped, which is also 0 without rows; the other order would blame the survey
  // grid for an empty file.
  if (n == 0)
    throw SeismicStoreError::message(fmt::format("no valid horizon xyz rows were parsed from {}", shown_path));
  if (mapped == 0)
    throw SeismicStoreError::message(
        fmt::format("none of the horizon xyz rows in {} matched the survey grid", shown_path));
  // Compares mapped / n with 9 / 10 in integers. Of 100 rows, 89 filled cells give 890 < 900 and
  // are refused; 90 give 900 and pass.
  if (saturating_mul(mapped, 10) < saturating_mul(n, 9))
    throw SeismicStoreError::message(
        fmt::format("only {} of {} horizon xyz rows in {} matched the survey grid", mapped, n, shown_path));
  out.point_count = n;
  out.mapped_point_count = mapped;
  // Cannot go below zero, because each cell adds to mapped at most once.
  out.missing_cell_count = cells - mapped;
  return out;
}

// ---------------------------------------------------------------- pending files

PendingHorizonFiles::PendingHorizonFiles(fs::path folder) : folder_(std::move(folder)) {}

// This is the clean-up path of a failed import: an exception between the first write and the
// commit unwinds through here.
PendingHorizonFiles::~PendingHorizonFiles() {
  if (!committed_) discard();
}

// The staged files must go before the folder, as rmdir removes only an empty one. Its result is
// ignored, since a destructor has nowhere to report it.
void PendingHorizonFiles::discard() noexcept {
  files_.clear();  // each staged file goes with its owner
  // Only an empty folder goes: nothing but this import was ever in it.
  if (created_folder_) ::rmdir(folder_.c_str());
}

void PendingHorizonFiles::write(const std::string& file_name, std::string_view bytes) {
  // The folder is made at the first write, so an import that fails on its first file leaves no
  // trace. created_folder_ stays false for a folder that was already there, which keeps discard
  // from removing it.
  if (files_.empty() && !created_folder_ && !exists_no_follow(folder_)) {
    try {
      quarvel_platform::fs::create_directories(folder_);
    } catch (const std::system_error& e) {
      throw SeismicStoreError::io(e);
    }
    created_folder_ = true;
  }
  try {
    // Staging in the target folder keeps the later rename within one directory.
    quarvel_platform::fs::StagedFile file = quarvel_platform::fs::StagedFile::beside(folder_ / file_name);
    // The contents are synced while the file still has its temporary name, so a published name
    // does not run ahead of its data.
    file.write(bytes, {.sync = true});
    files_.push_back(std::move(file));
  } catch (const std::system_error& e) {
    throw SeismicStoreError::io(e);
  }
}

void PendingHorizonFiles::commit(const HorizonStoreManifest& manifest) {
  // Encoded first, so a manifest that cannot be written as JSON throws while no file has its final
  // name yet.
  const std::string text = horizon_manifest_text(manifest);
  // Appends the manifest to files_, which makes it the last one the loop below publishes.
  write(kHorizonManifestFile, text);
  // The manifest goes last, so a reader never sees an entry before its files.
  try {
    for (auto& file : files_) file.publish();
  } catch (const std::system_error& e) {
    // Files already in place keep the folder.
    created_folder_ = false;
    discard();
    throw SeismicStoreError::io(e);
  }
  files_.clear();
  // Set before the directory sync: if that sync fails the caller gets an error, but the published
  // files stay and the destructor discards nothing. The sync is what makes the renames themselves
  // durable.
  committed_ = true;
  try {
    quarvel_platform::fs::sync_directory(folder_);
  } catch (const std::system_error& e) {
    throw SeismicStoreError::io(e);
  }
}

// ---------------------------------------------------------------- storing

void sort_horizon_manifest_entries(std::vector<StoredHorizonManifest>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const StoredHorizonManifest& a, const StoredHorizonManifest& b) {
    // Bytes decide, not letters, so "Top" sorts before "base". The id separates horizons that
    // share a name.
    if (int c = a.name.compare(b.name)) return c < 0;
    return a.id.compare(b.id) < 0;
  });
}

// The manifest is touched only after both writes succeed, so a failed write leaves it as it was.
// Nothing is visible on disk until the caller commits.
void store_horizon_grid_entry(PendingHorizonFiles& files, HorizonStoreManifest& manifest,
                              const ImportedHorizonDescriptor& d, std::span<const float> values,
                              std::span<const std::uint8_t> validity) {
  StoredHorizonManifest e;
  e.values_file = values_file_name(d.id);
  e.validity_file = validity_file_name(d.id);
  // Held in a local so the bytes stay valid for the write on the next line.
  const auto value_bytes = storage::qmvol::f32_slice_as_bytes(values);
  files.write(e.values_file, {reinterpret_cast<const char*>(value_bytes.data()), value_bytes.size()});
  files.write(e.validity_file, {reinterpret_cast<const char*>(validity.data()), validity.size()});

  e.id = d.id;
  e.name = d.name;
  e.source_path = d.source_path;
  e.point_count = d.point_count;
  e.mapped_point_count = d.mapped_point_count;
  e.missing_cell_count = d.missing_cell_count;
  e.vertical_domain = d.vertical_domain;
  e.vertical_unit = d.vertical_unit;
  e.imported_at_unix_s = unix_timestamp_now();
  e.source_coordinate_reference = d.source_coordinate_reference;
  e.aligned_coordinate_reference = d.aligned_coordinate_reference;
  e.transformed = d.transformed;
  e.notes = d.notes;
  e.style = d.style;
  // A horizon imported again replaces its entry. Its data files have the same names, as these
  // derive from the id, so publishing replaces them too.
  std::erase_if(manifest.horizons, [&](const StoredHorizonManifest& old) { return old.id == d.id; });
  manifest.horizons.push_back(std::move(e));
  sort_horizon_manifest_entries(manifest.horizons);
}

// ---------------------------------------------------------------- importing

std::vector<ImportedHorizonDescriptor> import_horizon_xyzs_with_vertical_domain(
    const fs::path& store_root, const std::vector<std::string>& paths_in, TimeDepthDomain domain,
    const std::optional<std::string>& vertical_unit, const std::optional<std::string>& source_id,
    const std::optional<std::string>& source_name, bool assume_same_as_survey) {
  // An empty selection returns before the store is opened, so the manifest is not rewritten.
  if (paths_in.empty()) return {};
  const store::StoreHandle handle = store::open_store(store_root);
  const auto& volume = handle.manifest.volume;
  const std::uint64_t inline_count = volume.shape[0];
  const std::uint64_t xline_count = volume.shape[1];
  std::optional<SurveyGridTransform> grid;
  if (volume.spatial) grid = volume.spatial->grid_transform;
  // Without a grid transform there is nothing to snap points to, so this stops before any source
  // file is read.
  if (!grid) throw SeismicStoreError::message("horizon import requires a store with a resolved survey grid transform");
  const HorizonImportCoordinateReferences refs = resolve_horizon_import_coordinate_references(
      volume.coordinate_reference_binding, source_id, source_name, assume_same_as_survey);
  const ResolvedHorizonVerticalSpec vertical = resolve_horizon_vertical_spec(domain, vertical_unit);

  const fs::path folder = store_root / kHorizonsFolder;
  // The commit rewrites the manifest as a whole, so the stored entries are loaded here and carried
  // along with the new ones.
  HorizonStoreManifest manifest = load_horizon_manifest(folder);
  // Holds the ids stored before this import and is not extended in the loop; used_now collects the
  // ones given out here. unique_horizon_id needs the two apart.
  std::set<std::string> existing;
  for (const auto& e : manifest.horizons) existing.insert(e.id);
  std::set<std::string> used_now;
  std::vector<ImportedHorizonDescriptor> imported;
  PendingHorizonFiles files(folder);

  for (const std::string& path : paths_in) {
    const std::string shown = paths::display(path);
    const std::string stem = horizon_stem(path);
    ImportedHorizonDescriptor d;
    d.id = unique_horizon_id(sanitize_horizon_id(stem), existing, used_now);
    used_now.insert(d.id);
    d.name = std::string(text::trim(stem));
    // Entries added earlier in this loop are in the manifest too, but their ids are in used_now
    // and so differ from d.id. A match is therefore a stored horizon about to be replaced, and it
    // hands its style on.
    auto same_id = std::find_if(manifest.horizons.begin(), manifest.horizons.end(),
                                [&](const StoredHorizonManifest& e) { return e.id == d.id; });
    d.style =
        same_id != manifest.horizons.end()
            ? same_id->style
            : quarvel_seismic::contracts::views::default_horizon_style(manifest.horizons.size() + imported.size());

    const ParsedHorizonXyzFile parsed = parse_horizon_xyz_file(path);
    // If a later file fails to parse or map, the exception destroys files and with it the staged
    // data of the earlier ones.
    HorizonGridImport grid_import =
        import_parsed_xyz_grid(parsed.rows, shown, *grid, inline_count, xline_count, refs, vertical.scale);

    d.source_path = path;
    d.point_count = grid_import.point_count;
    d.mapped_point_count = grid_import.mapped_point_count;
    d.missing_cell_count = grid_import.missing_cell_count;
    d.vertical_domain = domain;
    d.vertical_unit = vertical.unit;
    d.source_coordinate_reference = refs.source;
    d.aligned_coordinate_reference = refs.aligned;
    d.transformed = refs.transformed;
    // The notes keep a fixed order: coordinate references, vertical unit, then skipped rows.
    d.notes = refs.notes;
    d.notes.insert(d.notes.end(), vertical.notes.begin(), vertical.notes.end());
    if (parsed.invalid_row_count > 0)
      d.notes.push_back(
          fmt::format("Skipped {} invalid horizon XYZ row(s) while importing {}.", parsed.invalid_row_count, shown));

    // Must run before the move on the next line, which leaves d without its contents.
    store_horizon_grid_entry(files, manifest, d, grid_import.values, grid_import.validity);
    imported.push_back(std::move(d));
  }
  sort_horizon_manifest_entries(manifest.horizons);
  files.commit(manifest);
  // In the order of paths_in, unlike the manifest, which is sorted by name.
  return imported;
}

std::vector<ImportedHorizonDescriptor> import_horizon_xyzs_from_draft(const fs::path& store_root,
                                                                      const HorizonSourceImportCanonicalDraft& draft) {
  // With no descriptor both stay unset, which leaves the resolver the survey's own binding and the
  // assume flag to go by.
  std::optional<std::string> id, name;
  if (draft.source_coordinate_reference) {
    id = draft.source_coordinate_reference->id;
    name = draft.source_coordinate_reference->name;
  }
  return import_horizon_xyzs_with_vertical_domain(store_root, draft.selected_source_paths, draft.vertical_domain,
                                                  draft.vertical_unit, id, name, draft.assume_same_as_survey);
}

// ---------------------------------------------------------------- manifest files

HorizonStoreManifest load_horizon_manifest(const fs::path& folder) {
  const fs::path path = folder / kHorizonManifestFile;
  // Only absence counts as empty. A manifest that is there but cannot be read or parsed throws, so
  // an import does not overwrite it with a fresh one.
  if (!exists_no_follow(path)) return HorizonStoreManifest{};
  std::string bytes;
  try {
    bytes = quarvel_platform::fs::read_file(path);
  } catch (const std::system_error& e) {
    throw SeismicStoreError::io(e);
  }
  try {
    return quarvel_platform::json::from_str<HorizonStoreManifest>(bytes);
  } catch (const quarvel_platform::json::Error& e) {
    throw SeismicStoreError::json(e);
  }
}

// Shared by commit and save_horizon_manifest, so both write the same form.
std::string horizon_manifest_text(const HorizonStoreManifest& manifest) {
  try {
    return quarvel_platform::json::to_pretty(manifest);
  } catch (const quarvel_platform::json::Error& e) {
    throw SeismicStoreError::json(e);
  }
}

void save_horizon_manifest(const fs::path& folder, const HorizonStoreManifest& manifest) {
  const std::string text_out = horizon_manifest_text(manifest);
  try {
    quarvel_platform::fs::write_file_atomic(folder / kHorizonManifestFile, text_out);
  } catch (const std::system_error& e) {
    throw SeismicStoreError::io(e);
  }
}

// ---------------------------------------------------------------- loading

ImportedHorizonDescriptor imported_horizon_descriptor_from_manifest(const StoredHorizonManifest& e) {
  // Carries over what the descriptor has room for; the import time and the two file names stay
  // behind in the manifest.
  ImportedHorizonDescriptor d;
  d.id = e.id;
  d.name = e.name;
  d.source_path = e.source_path;
  d.point_count = e.point_count;
  d.mapped_point_count = e.mapped_point_count;
  d.missing_cell_count = e.missing_cell_count;
  d.vertical_domain = e.vertical_domain;
  d.vertical_unit = e.vertical_unit;
  d.source_coordinate_reference = e.source_coordinate_reference;
  d.aligned_coordinate_reference = e.aligned_coordinate_reference;
  d.transformed = e.transformed;
  d.notes = e.notes;
  d.style = e.style;
  return d;
}

std::vector<ImportedHorizonGrid> load_horizon_grids(const fs::path& store_root) {
  // Opened even when no horizon is stored, because the grid shape comes from the volume and not
  // from the horizon manifest.
  const store::StoreHandle handle = store::open_store(store_root);
  const std::uint64_t inline_count = handle.manifest.volume.shape[0];
  const std::uint64_t xline_count = handle.manifest.volume.shape[1];
  const fs::path folder = store_root / kHorizonsFolder;
  std::vector<ImportedHorizonGrid> out;
  if (!exists_no_follow(folder)) return out;
  const HorizonStoreManifest manifest = load_horizon_manifest(folder);
  if (manifest.horizons.empty()) return out;
  const std::uint64_t cells = grid_cell_count(inline_count, xline_count);

  for (const StoredHorizonManifest& entry : manifest.horizons) {
    const fs::path values_path = entry_file(folder, entry, entry.values_file);
    const fs::path validity_path = entry_file(folder, entry, entry.validity_file);
    // These three build an error without throwing it, because each is needed twice: for the size
    // check and again after the read.
    auto values_mismatch = [&] {
      return SeismicStoreError::message(
          fmt::format("horizon values for {} do not match the store grid shape", entry.name));
    };
    auto validity_mismatch = [&] {
      return SeismicStoreError::message(
          fmt::format("horizon validity mask for {} does not match the store grid shape", entry.name));
    };
    auto not_f32 = [&] {
      return SeismicStoreError::message(
          fmt::format("expected a little-endian f32 file at {}", paths::display(values_path.native())));
    };
    // Sizes first: nothing is read or allocated for a file of the wrong size.
    const std::uint64_t values_size = stat_file(values_path).size;
    if (values_size % 4 != 0) throw not_f32();
    const std::uint64_t validity_size = stat_file(validity_path).size;
    // The remainder was ruled out above, so the division is exact. A 1000 x 1000 store needs
    // 4,000,000 bytes of values and 1,000,000 of validity.
    if (values_size / 4 != cells) throw values_mismatch();
    if (validity_size != cells) throw validity_mismatch();

    ImportedHorizonGrid g;
    g.values = zeroed_cells<float>(cells);
    g.validity = zeroed_cells<std::uint8_t>(cells);
    const std::uint64_t got_values = read_into(values_path, g.values.data(), cells * 4);
    // The file may have changed since its size was taken. A grown one returns cells * 4 + 1 and
    // ends here; one cut short by whole floats ends at the next check.
    if (got_values % 4 != 0) throw not_f32();
    if (got_values != cells * 4) throw values_mismatch();
    if (read_into(validity_path, g.validity.data(), cells) != cells) throw validity_mismatch();
    g.descriptor = imported_horizon_descriptor_from_manifest(entry);
    g.inline_count = inline_count;
    g.xline_count = xline_count;
    out.push_back(std::move(g));
  }
  return out;
}

// ---------------------------------------------------------------- small operations

std::string sanitize_horizon_id(std::string_view s) {
  // Byte by byte: every byte of a non-ASCII character asks for "-", and a
  // run of them gives one, as the character-wise rule does.
  std::string out;
  // Each input byte adds at most one character, so this is enough for the whole result.
  out.reserve(s.size());
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(ch);
    } else if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c == '-' || c == '_') {
      // Dashes and underscores in the text are kept one for one, so "a--b" stays as it is; only
      // replaced bytes are merged into a preceding dash.
      out.push_back(ch);
    } else if (out.empty() || out.back() != '-') {
      out.push_back('-');
    }
  }
  // "Top  Basalt (v2)" has become "top-basalt-v2-" by now and is cut to "top-basalt-v2".
  // Underscores at the ends stay.
  std::size_t b = out.find_first_not_of('-');
  // Reached for empty text and for text that left nothing but dashes; an id must not be empty, as
  // it starts the file names.
  if (b == std::string::npos) return "horizon";
  std::size_t e = out.find_last_not_of('-');
  return out.substr(b, e - b + 1);
}

std::string unique_horizon_id(const std::string& base, const std::set<std::string>& existing,
                              const std::set<std::string>& used_now) {
  // A base found only in existing is returned on purpose: the new import then replaces the stored
  // horizon of that id.
  if (!used_now.contains(base)) return base;
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = fmt::format("{}-{}", base, n);
    // A numbered id must avoid both sets, or a second file of this import would overwrite an
    // unrelated stored horizon. With "top" used now and "top-2" stored, base "top" gives "top-3".
    if (!used_now.contains(candidate) && !existing.contains(candidate)) return candidate;
  }
}

std::uint64_t unix_timestamp_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::vector<float> read_f32le_file(const fs::path& path) {
  std::string bytes;
  try {
    bytes = quarvel_platform::fs::read_file(path);
  } catch (const std::system_error& e) {
    throw SeismicStoreError::io(e);
  }
  // Checked before the division below, which would otherwise drop the trailing bytes and leave the
  // copy longer than the vector.
  if (bytes.size() % 4 != 0)
    throw SeismicStoreError::message(
        fmt::format("expected a little-endian f32 file at {}", paths::display(path.native())));
  std::vector<float> out(bytes.size() / 4);
  // Copied rather than cast, since a char buffer need not be aligned for floats. The bytes are
  // taken unchanged, so the values come out right on a little-endian host.
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

}  // namespace quarvel_seismic_runtime::horizons
