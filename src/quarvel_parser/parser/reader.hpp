#pragma once
// The LAS 1.2/2.0 reader entry points.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "quarvel_core/asset/las_file.hpp"
#include "quarvel_parser/parser/decode.hpp"
#include "quarvel_parser/parser/options.hpp"

namespace quarvel_parser::parser {

using quarvel_core::asset::LasFile;
using quarvel_core::asset::Provenance;

namespace test_hooks {
// Called once a large file is mapped for reading, before it is read.
extern std::function<void(const std::filesystem::path&)> after_mapping;
}  // namespace test_hooks

// What a read keeps of the data section: every cell, or its rows counted
// only. A document of counted rows has curves without cells; its summary,
// issues and failures are those of the whole read.
enum class DataKept { Cells, RowCount };

// Reads one file (throws LasError on any failure; no partial document).
LasFile read_path(const std::filesystem::path& path, const ReadOptions& options, DataKept kept = DataKept::Cells);
// read_path with the default options.
LasFile import_las_file(const std::filesystem::path& path);
// Decoded text to document; the provenance is the caller's.
LasFile parse_las_text(const DecodedText& decoded, const Provenance& provenance, const ReadOptions& options,
                       DataKept kept = DataKept::Cells);
// The same for text that needs no decoding, under its encoding's name.
LasFile parse_las_text(std::string_view text, const std::string& encoding, const Provenance& provenance,
                       const ReadOptions& options, DataKept kept = DataKept::Cells);

}  // namespace quarvel_parser::parser
