// The log package commands: import a LAS file as a new package, and read a
// package's summary or curve list back.

#include "quarvel_cli/arms.hpp"
#include "quarvel_cli/cli.hpp"
#include "quarvel_package/storage/package.hpp"
#include "quarvel_package/storage/writer.hpp"
#include "quarvel_parser/parser/reader.hpp"

namespace quarvel_cli::arms {

namespace storage = quarvel_package::storage;

std::string import_bundle(const Args& args) {
  auto document = quarvel_parser::parser::import_las_file(args[2]);
  // The summary a reopened package reports is the one its metadata holds:
  // printed from the metadata just written, without reading the curves back.
  const std::string summary = render(storage::write_package_files(document, args[3], false).document.summary);
  keep_until_exit(std::move(document));
  return summary;
}

std::string package_summary(const Args& args) {
  storage::PackageSession session = storage::PackageSession::open(args[2]);
  return render(session.summary());
}

std::string list_curves(const Args& args) {
  storage::PackageSession session = storage::PackageSession::open(args[2]);
  return render(session.file().keys());
}

}  // namespace quarvel_cli::arms
