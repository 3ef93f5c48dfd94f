/*
 * Turns a package folder into an in-memory session. Metadata is read and checked first, then the
 * revision, session and package identifiers are derived, and last the curve columns are read and
 * joined to the metadata by column name. A full opening goes through a CurveTable, while a
 * selective one works out the session names from headers alone and reads just the columns it
 * keeps. JSON errors are turned into LasError on the way out. The one piece of shared state is the
 * process-wide debug subscriber.
 */
#include "quarvel_package/storage/package.hpp"

#include <chrono>

#include <fmt/format.h>

#include "quarvel_core/error.hpp"
#include "quarvel_package/storage/curve_file.hpp"
#include "quarvel_package/storage/files.hpp"
#include "quarvel_package/storage/paths.hpp"

namespace quarvel_package::storage {

using quarvel_core::LasError;
using quarvel_core::asset::CurveItem;
using quarvel_core::table::CurveColumnDescriptor;
namespace json = quarvel_platform::json;

namespace {

// The local static is built on first use, so setting and emitting share one object whatever the
// initialization order of other files.
DebugSubscriber& subscriber() {
  static DebugSubscriber s;
  return s;
}

std::string field_names(const parquet::Schema& schema) {
  std::string out;
  for (const auto& f : schema.fields) out += fmt::format("{}\"{}\"", out.empty() ? "" : ", ", f.name);
  return out;
}

}  // namespace

void set_debug_subscriber(DebugSubscriber s) { subscriber() = std::move(s); }

void emit_debug_event(std::string_view event, const fs::path& root) {
  // An empty std::function tests false; calling it would throw std::bad_function_call.
  if (subscriber()) subscriber()("quarvel_package::storage", event, display_text(root));
}

std::uint64_t now_unix_nanos() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  // A clock set before the epoch gives a negative count, which the unsigned cast would turn into a
  // huge number.
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

std::uint64_t now_unix_seconds() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

PackageRevisionHead read_package_revision_head(const fs::path& root) {
  // The read stays outside the try, so a missing file keeps the error kind read_bytes gave it and
  // just parse failures become serialization errors.
  std::string text = files::read_bytes(package_history_head_path(root));
  try {
    return json::from_str<PackageRevisionHead>(text);
  } catch (const json::Error& e) {
    throw LasError::json(e);
  }
}

RevisionToken current_package_head_revision(const fs::path& root) {
  return read_package_revision_head(root).current_revision_id;
}

metadata::PackageMetadata read_package_metadata(const fs::path& root) {
  std::string text = files::read_bytes(metadata_path(root));
  metadata::PackageMetadata m;
  try {
    m = metadata::parse_package_metadata(text);
  } catch (const json::Error& e) {
    throw LasError::json(e);
  }
  // Checked before validation, so a package of another version is reported as such and not as
  // inconsistent metadata.
  if (m.package_version() != 1)
    throw LasError::storage(fmt::format("unsupported package version {}", m.package_version()));
  try {
    metadata::validate_package_metadata(m);
  } catch (const LasError& e) {
    // The validation error is wrapped, not passed on: callers see the storage kind, with the inner
    // message kept in the text.
    throw LasError::storage(fmt::format("invalid package metadata: {}", e.display()));
  }
  return m;
}

RevisionToken package_revision(const fs::path& root) {
  try {
    return current_package_head_revision(root);
  } catch (const LasError&) {
    // No usable head: derive the revision from the visible files.
  }
  // A missing head and a malformed one both end up here, as either throws LasError. The seed holds
  // the full metadata text, so even a whitespace edit changes it.
  std::string text = files::read_bytes(metadata_path(root));
  files::FileStat st = files::stat_file(curves_path(root));
  // Without a modification time the last part is "0": text "{}" and size 10 give the seed
  // "{}:10:0".
  std::string time = st.mtime_ns ? std::to_string(*st.mtime_ns) : "0";
  return quarvel_core::dto::revision_token_for_bytes("package-revision", fmt::format("{}:{}:{}", text, st.size, time));
}

SessionId new_session_id(const fs::path& root) {
  // The clock reading is what tells two openings of the same root apart.
  std::string seed = fmt::format("{}:{}", display_text(root), now_unix_nanos());
  return SessionId{quarvel_core::dto::revision_token_for_bytes("session", seed).text};
}

std::string package_path_key(const fs::path& root) {
  // Resolving the path first lets a symbolic link and its target share one key, and so one package
  // identifier.
  if (auto c = files::canonical(root)) return display_text(*c);
  return display_text(root);
}

CurveTable table_from_record_batch(const parquet::Table& batch, const std::vector<CurveColumnDescriptor>& descriptors) {
  std::vector<CurveItem> named;
  named.reserve(descriptors.size());
  for (const auto& d : descriptors) {
    // Lookup is by name, so the column order of the file does not matter and extra columns are
    // ignored; the result follows the order of the descriptors.
    auto index = batch.schema().index_of(d.name);
    if (!index)
      throw LasError::storage(
          fmt::format("column '{}' missing from parquet data: Schema error: Unable to get field named \"{}\". "
                      "Valid fields: [{}]",
                      d.name, d.name, field_names(batch.schema())));
    CurveItem item;
    item.mnemonic = d.name;
    // The column name fills both mnemonics here. The original one comes back from the metadata
    // through curve_header_of.
    item.original_mnemonic = d.name;
    item.data = values_from_array(batch.column(*index), d.storage_kind);
    named.push_back(std::move(item));
  }
  return CurveTable::from_curves(std::move(named));
}

// A stored column's curve, its header only.
CurveItem curve_header_of(const auto& c) {
  CurveItem item;
  item.mnemonic = c.name;
  item.original_mnemonic = c.original_mnemonic;
  item.unit = c.unit;
  item.value = c.header_value;
  item.description = c.description;
  return item;
}

std::vector<CurveItem> materialize_curves(const metadata::PackageMetadata& m, const CurveTable& table) {
  std::vector<CurveItem> curves;
  curves.reserve(m.storage.curve_columns.size());
  for (const auto& c : m.storage.curve_columns) {
    // The table supplies values alone; unit, header value and description come from the metadata.
    const auto* column = table.column(c.name);
    if (!column) throw LasError::storage(fmt::format("column '{}' missing from package table", c.name));
    CurveItem item = curve_header_of(c);
    item.data = column->values();
    curves.push_back(std::move(item));
  }
  return curves;
}

LasFile las_file_from_package_metadata(const metadata::PackageMetadata& m, std::vector<CurveItem> curves) {
  LasFile f;
  f.summary = m.document.summary;
  f.provenance = m.document.provenance;
  f.encoding = m.document.encoding;
  f.index = m.storage.index;
  f.index_unit = m.storage.index_unit;
  f.version = m.raw.version;
  f.well = m.raw.well;
  f.params = m.raw.params;
  f.other = m.raw.other;
  f.extra_sections = m.raw.extra_sections;
  f.issues = m.diagnostics.issues;
  // Duplicate names are settled over the list passed in, so it has to be complete: with two GR
  // curves the second gets the session mnemonic "GR:2".
  f.curves = quarvel_core::asset::SectionItems<CurveItem>::from_items(std::move(curves), m.raw.curve_mnemonic_case);
  return f;
}

LasFile las_file_without_data(const metadata::PackageMetadata& m) {
  std::vector<CurveItem> all;
  all.reserve(m.storage.curve_columns.size());
  for (const auto& c : m.storage.curve_columns) all.push_back(curve_header_of(c));
  return las_file_from_package_metadata(m, std::move(all));
}

PackageSession package_session_from_record_batch(PackageId package_id, SessionId session_id, RevisionToken revision,
                                                 const fs::path& root, const metadata::PackageMetadata& m,
                                                 const parquet::Table& batch) {
  std::vector<CurveColumnDescriptor> descriptors;
  descriptors.reserve(m.storage.curve_columns.size());
  for (const auto& c : m.storage.curve_columns) descriptors.push_back({c.name, c.storage_kind});
  PackageSession s;
  // The table has to be filled before the next step, because materialize_curves reads the values
  // out of it.
  s.table = table_from_record_batch(batch, descriptors);
  s.las_file = las_file_from_package_metadata(m, materialize_curves(m, s.table));
  s.package_id = std::move(package_id);
  s.session_id = std::move(session_id);
  s.revision = std::move(revision);
  s.root = root;
  return s;
}

PackageSession open_package(const fs::path& root) {
  emit_debug_event("opening LAS package", root);
  metadata::PackageMetadata m = read_package_metadata(root);
  RevisionToken revision = package_revision(root);
  SessionId session = new_session_id(root);
  std::string key = package_path_key(root);
  // The metadata must be loaded by now, since the reader is given the row count recorded there.
  parquet::Table batch = read_parquet_batch(curves_path(root), m.document.summary.row_count);
  PackageId id = quarvel_core::dto::package_id_for_path(key);
  return package_session_from_record_batch(std::move(id), std::move(session), std::move(revision), root, m, batch);
}

PackageSession open_package_curves(const fs::path& root, const std::set<std::string>& curve_names) {
  emit_debug_event("opening LAS package", root);
  metadata::PackageMetadata m = read_package_metadata(root);
  RevisionToken revision = package_revision(root);
  SessionId session = new_session_id(root);
  PackageId id = quarvel_core::dto::package_id_for_path(package_path_key(root));

  LasFile shell = las_file_without_data(m);
  const auto rule = shell.curves.mnemonic_case;
  std::vector<std::size_t> kept;
  std::vector<std::string> columns;
  // One index serves both lists: las_file_without_data makes one curve per stored column, in the
  // same order.
  for (std::size_t i = 0; i < shell.curves.items.size(); ++i) {
    const std::string& name = shell.curves.items[i].session_mnemonic();
    // Requested names must equal the session mnemonic exactly, while the index curve is matched
    // under the document's case rule and kept even when not asked for. Names that match no curve
    // are ignored.
    if (curve_names.contains(name) || quarvel_core::asset::mnemonic_match(rule, name, m.storage.index.curve_id)) {
      kept.push_back(i);
      columns.push_back(m.storage.curve_columns[i].name);
    }
  }
  parquet::Table batch = read_parquet_columns(curves_path(root), m.document.summary.row_count, columns);
  std::vector<CurveItem> curves;
  curves.reserve(kept.size());
  for (std::size_t i : kept) {
    const auto& c = m.storage.curve_columns[i];
    auto index = batch.schema().index_of(c.name);
    if (!index) throw LasError::storage(fmt::format("column '{}' missing from package table", c.name));
    // The header is moved with its session mnemonic. Each position occurs once in `kept`, so no
    // item is moved twice.
    CurveItem item = std::move(shell.curves.items[i]);
    item.data = values_from_array(batch.column(*index), c.storage_kind);
    curves.push_back(std::move(item));
  }
  PackageSession s;
  s.las_file = std::move(shell);
  // Items are replaced directly, not rebuilt with from_items: on the shortened list a kept "GR:2"
  // would no longer have the other GR beside it to explain its number.
  s.las_file.curves.items = std::move(curves);
  s.package_id = std::move(id);
  s.session_id = std::move(session);
  s.revision = std::move(revision);
  s.root = root;
  return s;
}

PackageSession PackageSession::open(const fs::path& root) { return open_package(root); }

}  // namespace quarvel_package::storage
