#pragma once
// Opening a log package: the document rebuilt from "metadata.json" and
// "curves.parquet", with the package, session and revision identifiers of
// this opening. A session is a snapshot; it keeps no file open.

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel_core/asset/las_file.hpp"
#include "quarvel_core/dto/ids.hpp"
#include "quarvel_core/table/curve_table.hpp"
#include "quarvel_package/metadata/package_metadata.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_platform/parquet/parquet.hpp"

namespace quarvel_package::storage {

namespace fs = std::filesystem;
namespace parquet = quarvel_platform::parquet;
using quarvel_core::asset::LasFile;
using quarvel_core::asset::LasFileSummary;
using quarvel_core::dto::PackageId;
using quarvel_core::dto::RevisionToken;
using quarvel_core::dto::SessionId;
using quarvel_core::table::CurveTable;

// ".quarvel/head.json".
struct PackageRevisionHead {
  RevisionToken current_revision_id;
};

constexpr auto json_record(PackageRevisionHead*) {
  using namespace quarvel_platform::json;
  return record<PackageRevisionHead>("PackageRevisionHead",
                                     field("current_revision_id", &PackageRevisionHead::current_revision_id));
}

// I/O kind when unreadable, serialization kind when not a head document.
PackageRevisionHead read_package_revision_head(const fs::path& root);
RevisionToken current_package_head_revision(const fs::path& root);

class PackageSession {
 public:
  PackageId package_id;
  SessionId session_id;
  RevisionToken revision;
  fs::path root;  // as the caller gave it
  LasFile las_file;
  CurveTable table;

  static PackageSession open(const fs::path& root);
  const LasFile& file() const { return las_file; }
  const LasFileSummary& summary() const { return las_file.summary; }
};

PackageSession open_package(const fs::path& root);
// The same document holding only the index curve and the curves whose
// session mnemonic is in `curve_names` (in curve order, names as a full
// opening gives them); the other columns are not read. The session's table
// is left empty (the document is all such a reader needs).
PackageSession open_package_curves(const fs::path& root, const std::set<std::string>& curve_names);

// Steps of opening.
metadata::PackageMetadata read_package_metadata(const fs::path& root);
// The head's revision; without a readable head, one derived from the
// visible files (metadata text, curve file size and modification time).
RevisionToken package_revision(const fs::path& root);
SessionId new_session_id(const fs::path& root);
// The canonical root when it resolves, the root unchanged otherwise.
std::string package_path_key(const fs::path& root);
CurveTable table_from_record_batch(const parquet::Table& batch,
                                   const std::vector<quarvel_core::table::CurveColumnDescriptor>& descriptors);
std::vector<quarvel_core::asset::CurveItem> materialize_curves(const metadata::PackageMetadata& metadata,
                                                               const CurveTable& table);
LasFile las_file_from_package_metadata(const metadata::PackageMetadata& metadata,
                                       std::vector<quarvel_core::asset::CurveItem> curves);
// The same document with every curve of the metadata and no data: its
// header, its index and its session mnemonics (the duplicate rule looks at
// every curve) before any column is read.
LasFile las_file_without_data(const metadata::PackageMetadata& metadata);
PackageSession package_session_from_record_batch(PackageId package_id, SessionId session_id, RevisionToken revision,
                                                 const fs::path& root, const metadata::PackageMetadata& metadata,
                                                 const parquet::Table& batch);

// Nanoseconds and whole seconds since the epoch; 0 before it.
std::uint64_t now_unix_nanos();
std::uint64_t now_unix_seconds();

// Debug events ("opening LAS package", "writing LAS package") with their one
// field, the package root's display text. Nothing listens by default.
using DebugSubscriber = std::function<void(std::string_view target, std::string_view event, std::string_view package)>;
void set_debug_subscriber(DebugSubscriber subscriber);
void emit_debug_event(std::string_view event, const fs::path& root);

}  // namespace quarvel_package::storage
