// libFuzzer target: arbitrary bytes through the LAS reader. Any failure must
// be a LasError; crashes, hangs, leaks and undefined behaviour are findings,
// and so is a data section read in chunks that differs from the line-by-line
// read.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "quarvel_core/error.hpp"
#include "quarvel_core/metadata/canonical.hpp"
#include "quarvel_core/table/curve_table.hpp"
#include "quarvel_parser/parser/data.hpp"
#include "quarvel_parser/parser/reader.hpp"
#include "quarvel_platform/json/codec.hpp"

using namespace quarvel_parser::parser;

namespace {

// The last input byte picks a few options, so the non-default paths get
// their share of inputs as well.
ReadOptions options_for(const std::uint8_t* data, std::size_t size) {
  ReadOptions o;
  if (size == 0) return o;
  std::uint8_t b = data[size - 1];
  if (b & 1) o.mnemonic_case = (b & 2) ? MnemonicCase::Upper : MnemonicCase::Lower;
  if (b & 4) o.ignore_header_errors = true;
  switch ((b >> 3) & 3) {
    case 1: o.null_policy = NullPolicyAll{}; break;
    case 2: o.null_policy = NullPolicyCommon{}; break;
    case 3: o.read_policy = ReadPolicyNone{}; break;
  }
  if (b & 0x20) o.dtypes = std::vector<DType>{DType::Integer, DType::Text};
  if ((b & 0xC0) == 0x40) o.autodetect_encoding = false;
  if ((b & 0xC0) == 0x80) o.encoding = "utf-16be";
  return o;
}

// Everything the reader decided, cells bit for bit, or its error.
std::string outcome(const std::string& bytes, const ReadOptions& options) {
  try {
    DecodedText decoded = decode_bytes(bytes, options);
    Provenance provenance = Provenance::from_path("fuzz.las", fingerprint_bytes(bytes), 0);
    LasFile file = parse_las_text(decoded, provenance, options);
    // What every consumer does next: metadata, table, JSON.
    auto metadata = file.metadata();
    (void)quarvel_platform::json::to_compact(metadata);
    std::string out = quarvel_platform::json::to_compact(file.well);
    (void)file.data().descriptors();
    out += quarvel_platform::json::to_compact(file.summary);
    out += quarvel_platform::json::to_compact(file.issues);
    for (const auto& curve : file.curves.items) {
      out += "|" + curve.mnemonic + ":";
      for (const auto& v : curve.data) {
        if (auto d = v.as_f64()) {
          std::uint64_t bits = std::bit_cast<std::uint64_t>(*d);
          out.append(reinterpret_cast<const char*>(&bits), sizeof bits);
        } else if (const std::string* t = v.as_text()) {
          out += "T" + std::to_string(t->size()) + ":" + *t;
        } else {
          out += "E";
        }
      }
    }
    return out;
  } catch (const quarvel_core::LasError& e) {
    return "error: " + e.display();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  ReadOptions options = options_for(data, size);
  set_data_chunk_bytes(std::numeric_limits<std::size_t>::max());
  const std::string whole = outcome(bytes, options);
  // The data section read in chunks (the first byte picks their size) must
  // give the same document, or the same error.
  set_data_chunk_bytes(size == 0 ? 1 : 1 + data[0] % 64);
  if (outcome(bytes, options) != whole) __builtin_trap();
  return 0;
}
