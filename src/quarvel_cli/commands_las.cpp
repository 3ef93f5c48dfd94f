// Commands that read a LAS file directly: inspect-file and examples.

#include <optional>
#include <string>
#include <vector>

#include "quarvel_cli/arms.hpp"
#include "quarvel_core/asset/las_file.hpp"
#include "quarvel_parser/examples/examples.hpp"
#include "quarvel_parser/parser/reader.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_cli::arms {

namespace {

using quarvel_core::asset::IndexDescriptor;
using quarvel_core::asset::IngestIssue;
using quarvel_core::asset::LasFileSummary;

// The printed answer of inspect-file. It owns its values, so it stays valid after the parsed file
// has been moved away.
struct InspectDocument {
  LasFileSummary summary;
  std::optional<std::string> encoding;
  IndexDescriptor index;
  std::vector<IngestIssue> issues;
  std::vector<std::string> curves;
};

// The unnamed pointer is never read; its type alone selects this overload. The strings are the
// printed keys, so changing one changes the command's output.
constexpr auto json_record(InspectDocument*) {
  using namespace quarvel_platform::json;
  return record<InspectDocument>("InspectDocument", field("summary", &InspectDocument::summary),
                                 optional("encoding", &InspectDocument::encoding),
                                 field("index", &InspectDocument::index), field("issues", &InspectDocument::issues),
                                 field("curves", &InspectDocument::curves));
}

struct ExamplesDocument {
  std::string root;
  quarvel_parser::parser::ReadOptions options;
};

constexpr auto json_record(ExamplesDocument*) {
  using namespace quarvel_platform::json;
  return record<ExamplesDocument>("ExamplesDocument", field("root", &ExamplesDocument::root),
                                  field("options", &ExamplesDocument::options));
}

}  // namespace

// A missing operand throws std::out_of_range from at(), not a LasError.
std::string inspect_file(const Args& args) {
  // The document names no cell: the rows are counted, not kept.
  auto file = quarvel_parser::parser::read_path(args.at(2), quarvel_parser::parser::ReadOptions{},
                                                quarvel_parser::parser::DataKept::RowCount);
  // Must come before the next line: the members are copied out of file, which is moved from there.
  InspectDocument doc{file.summary, file.encoding, file.index, file.issues, file.keys()};
  keep_until_exit(std::move(file));
  return render(doc);
}

// Takes no operands, so the argument list is left unnamed.
std::string examples(const Args&) {
  ExamplesDocument doc;
  // A native path may hold bytes that are not UTF-8, which JSON text cannot carry, so it is
  // converted first. The options are left as default constructed.
  doc.root = quarvel_platform::text::lossy_utf8(quarvel_parser::examples::path("").native());
  return render(doc);
}

}  // namespace quarvel_cli::arms
