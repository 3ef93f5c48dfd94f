#pragma once
// The publication module's own pieces (see publication.hpp), shared by its
// two sources: the visible entries of an asset assembled from a revision,
// and whether a package still shows what its record says.

#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "quarvel_platform/fs/prepared_copy.hpp"
#include "quarvel_platform/fs/transaction.hpp"
#include "quarvel_project/project/base/records.hpp"
#include "quarvel_project/project/catalog/revision_state.hpp"
#include "quarvel_project/project/catalog/revisions.hpp"

namespace quarvel_project::project::inline catalog {

namespace fs = std::filesystem;

// The visible entries of one asset, built complete outside its package.
struct AssembledPackage {
  fs::path folder;         // holds each entry at its relative path
  fs::path package;        // where they go
  fs::path revision_root;  // what they were built from
  std::vector<std::string> relative_paths;
  // The identities of the files made, by path relative to the package.
  std::map<std::string, quarvel_platform::fs::FileIdentity> made;

  // The record of the package once its files are these (`at`: the package,
  // or the assembly while it is not placed yet): every file still as it was
  // made, beside its revision file.
  VisiblePackageRecord record(const AssetRevisionRecord& revision, const fs::path& project_root,
                              const fs::path& at) const;
};

// The visible entries of `record` built from `revision_root` in `folder`
// (made; its parent must exist). Files `known` shows unchanged since they
// were published from the revision's bytes are new links of the visible
// files; every other file is a clone of the revision's (an unshared copy
// where the file system shares no extents), or the `prepared` copy of it
// (paths relative to the revision). `after_each` runs after each entry.
AssembledPackage assemble_visible_entries(const AssetRecord& record, const fs::path& revision_root,
                                          const fs::path& folder, const VisiblePackageRecord* known,
                                          std::span<const quarvel_platform::fs::PreparedCopy> prepared,
                                          const std::function<void()>& after_each);

// Whether the package of `record` holds exactly the files `known` lists,
// each unchanged since it was made.
bool package_shows_record(const AssetRecord& record, const VisiblePackageRecord& known);

}  // namespace quarvel_project::project::inline catalog
