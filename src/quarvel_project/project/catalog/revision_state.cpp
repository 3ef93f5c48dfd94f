// The identities and hash states kept beside an asset's revisions.

#include "quarvel_project/project/catalog/revision_state.hpp"

#include <system_error>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/base/files.hpp"
#include "quarvel_project/project/catalog/revisions.hpp"

namespace quarvel_project::project::inline catalog {

namespace {

namespace json = quarvel_platform::json;

constexpr const char* kStateFolder = "revision-state";
constexpr const char* kVisibleRecordFile = "visible-package.json";
constexpr const char* kKeptHashSuffix = ".data-hash.json";

// The stored forms, apart from the platform's own types.
struct IdentityDoc {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
};
constexpr auto json_record(IdentityDoc*) {
  using namespace quarvel_platform::json;
  using R = IdentityDoc;
  return record<R>("FileIdentity", field("device", &R::device), field("inode", &R::inode), field("size", &R::size),
                   field("mtime_ns", &R::mtime_ns), field("ctime_ns", &R::ctime_ns));
}
IdentityDoc doc(const FileIdentity& i) { return {i.device, i.inode, i.size, i.mtime_ns, i.ctime_ns}; }
FileIdentity identity(const IdentityDoc& d) { return {d.device, d.inode, d.size, d.mtime_ns, d.ctime_ns}; }

struct KeptHashDoc {
  std::string blob_path;
  std::string first_name;
  std::uint64_t first_size = 0;
  std::vector<std::uint64_t> state;  // v0..v3, tail, tail bytes, length
  IdentityDoc identity;
};
constexpr auto json_record(KeptHashDoc*) {
  using namespace quarvel_platform::json;
  using R = KeptHashDoc;
  return record<R>("KeptDataHash", field("blob_path", &R::blob_path), field("first_name", &R::first_name),
                   field("first_size", &R::first_size), field("state", &R::state), field("identity", &R::identity));
}

struct VisibleFileDoc {
  std::string path;
  IdentityDoc visible;
  IdentityDoc revision;
};
constexpr auto json_record(VisibleFileDoc*) {
  using namespace quarvel_platform::json;
  using R = VisibleFileDoc;
  return record<R>("VisibleFile", field("path", &R::path), field("visible", &R::visible),
                   field("revision", &R::revision));
}

struct VisiblePackageDoc {
  std::string revision_id;
  std::string revision_path;
  std::vector<VisibleFileDoc> files;
};
constexpr auto json_record(VisiblePackageDoc*) {
  using namespace quarvel_platform::json;
  using R = VisiblePackageDoc;
  return record<R>("VisiblePackage", field("revision_id", &R::revision_id),
                   field("revision_path", &R::revision_path), field("files", &R::files));
}

// Written whole through a temporary sibling: a reader sees the old or the
// new document, never a part. Nothing here is worth failing a publication.
template <typename Doc>
void save(const fs::path& file, const Doc& d) {
  try {
    files::create_dirs(file.parent_path());
    // Not flushed: without it the next publication only copies and hashes.
    auto staged = quarvel_platform::fs::StagedFile::beside(file);
    staged.write(json::to_compact(d));
    staged.publish();
  } catch (const std::system_error&) {
  } catch (const quarvel_core::LasError&) {
  } catch (const json::Error&) {
  }
}

template <typename Doc>
std::optional<Doc> load(const fs::path& file) {
  try {
    if (!files::exists_no_follow(file)) return std::nullopt;
    return json::from_str<Doc>(files::read_bytes(file));
  } catch (const quarvel_core::LasError&) {
  } catch (const json::Error&) {
  }
  return std::nullopt;
}

}  // namespace

fs::path revision_state_folder(const fs::path& project_root, const AssetId& asset_id) {
  return project_root / kHiddenFolder / kStateFolder / checked_relative_path(asset_id.as_str(), "asset id");
}

void save_kept_data_hash(const fs::path& project_root, const AssetId& asset_id, const AssetRevisionId& revision_id,
                         const KeptDataHash& kept) {
  const auto& s = kept.first.state;
  KeptHashDoc d{kept.blob_path, kept.first.name, kept.first.size,
                {s.v0, s.v1, s.v2, s.v3, s.tail, s.tail_bytes, s.length}, doc(kept.identity)};
  save(revision_state_folder(project_root, asset_id) / (revision_id.as_str() + kKeptHashSuffix), d);
}

std::optional<KeptDataHash> load_kept_data_hash(const fs::path& project_root, const AssetId& asset_id,
                                                const AssetRevisionId& revision_id) {
  auto d = load<KeptHashDoc>(revision_state_folder(project_root, asset_id) /
                             (revision_id.as_str() + kKeptHashSuffix));
  if (!d || d->state.size() != 7) return std::nullopt;
  const auto& v = d->state;
  return KeptDataHash{d->blob_path,
                      FirstFileState{d->first_name, d->first_size, {v[0], v[1], v[2], v[3], v[4], v[5], v[6]}},
                      identity(d->identity)};
}

const VisibleFileIdentity* VisiblePackageRecord::find(const std::string& path) const {
  for (const auto& f : files)
    if (f.path == path) return &f;
  return nullptr;
}

void save_visible_package_record(const fs::path& project_root, const AssetId& asset_id,
                                 const VisiblePackageRecord& record) {
  VisiblePackageDoc d{record.revision_id.as_str(), record.revision_path, {}};
  for (const auto& f : record.files) d.files.push_back({f.path, doc(f.visible), doc(f.revision)});
  save(revision_state_folder(project_root, asset_id) / kVisibleRecordFile, d);
}

std::optional<VisiblePackageRecord> load_visible_package_record(const fs::path& project_root,
                                                                const AssetId& asset_id) {
  auto d = load<VisiblePackageDoc>(revision_state_folder(project_root, asset_id) / kVisibleRecordFile);
  if (!d) return std::nullopt;
  VisiblePackageRecord out{AssetRevisionId(d->revision_id), d->revision_path, {}};
  for (const auto& f : d->files) out.files.push_back({f.path, identity(f.visible), identity(f.revision)});
  return out;
}

void forget_visible_package_record(const fs::path& project_root, const AssetId& asset_id) {
  try {
    files::remove_file(revision_state_folder(project_root, asset_id) / kVisibleRecordFile);
  } catch (const quarvel_core::LasError&) {
  }
}

void prune_kept_data_hashes(const fs::path& project_root, const AssetId& asset_id,
                            const std::optional<AssetRevisionId>& keep) {
  try {
    const fs::path folder = revision_state_folder(project_root, asset_id);
    if (!files::is_directory(folder)) return;
    const std::string kept = keep ? keep->as_str() + kKeptHashSuffix : std::string();
    for (const auto& name : files::sorted_entry_names(folder))
      if (name.ends_with(kKeptHashSuffix) && name != kept) files::remove_file(folder / name);
  } catch (const quarvel_core::LasError&) {
  }
}

}  // namespace quarvel_project::project::inline catalog
