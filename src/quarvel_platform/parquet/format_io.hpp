/*
 * Pairs encoders that write a structure into a string with decoders that read it from a byte
 * range, and defines the page header types they use. A PageHeader holds the type and sizes common
 * to pages plus optional sub-headers, so a reader looks at the type and then at the sub-header
 * that fits. The footer and page index types come from metadata.hpp.
 */
#pragma once
// Encoding and decoding of the footer, page headers and page index in the
// compact protocol.

#include <cstdint>
#include <optional>
#include <string>

#include "quarvel_platform/parquet/metadata.hpp"

namespace quarvel_platform::parquet {

// The initial values double as decoding defaults for fields that do not occur.
struct DataPageHeader {
  std::int32_t num_values = 0;
  Encoding encoding = Encoding::Plain;
  Encoding definition_level_encoding = Encoding::Rle;
  Encoding repetition_level_encoding = Encoding::Rle;
  std::optional<Statistics> statistics;
};

struct DictionaryPageHeader {
  std::int32_t num_values = 0;
  Encoding encoding = Encoding::Plain;
  std::optional<bool> is_sorted;
};

struct DataPageHeaderV2 {
  std::int32_t num_values = 0;
  std::int32_t num_nulls = 0;
  std::int32_t num_rows = 0;
  Encoding encoding = Encoding::Plain;
  std::int32_t definition_levels_byte_length = 0;
  std::int32_t repetition_levels_byte_length = 0;
  // A header that lacks this field counts as compressed, which is the format's own default.
  bool is_compressed = true;
  std::optional<Statistics> statistics;
};

// Both sizes describe the page body and exclude this header, whose length decode_page_header
// reports separately.
struct PageHeader {
  PageType type = PageType::DataPage;
  std::int32_t uncompressed_page_size = 0;
  std::int32_t compressed_page_size = 0;
  std::optional<std::int32_t> crc;
  std::optional<DataPageHeader> data_page_header;
  std::optional<DictionaryPageHeader> dictionary_page_header;
  std::optional<DataPageHeaderV2> data_page_header_v2;
};

void encode_file_metadata(std::string& out, const FileMetaData& m);
void encode_page_header(std::string& out, const PageHeader& h);
void encode_column_index(std::string& out, const ColumnIndex& c);
void encode_offset_index(std::string& out, const OffsetIndex& o);

FileMetaData decode_file_metadata(const std::uint8_t* data, std::size_t size);
// Decodes a page header; `consumed` receives its length in bytes.
PageHeader decode_page_header(const std::uint8_t* data, std::size_t size, std::size_t& consumed);
ColumnIndex decode_column_index(const std::uint8_t* data, std::size_t size);
OffsetIndex decode_offset_index(const std::uint8_t* data, std::size_t size);

}  // namespace quarvel_platform::parquet
