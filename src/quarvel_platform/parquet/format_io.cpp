/*
 * Writes the Parquet footer, page headers and page index as Thrift compact protocol bytes and
 * reads them back. On the way out, a Writer over the caller's string gets fields in ascending id
 * order, and empty optionals are left out. On the way in, read_struct hands field headers to a
 * callback that switches on the id, while read_list does the same for list elements; ids no
 * callback handles are skipped. Readers with required fields note them in a flag or bit mask and
 * call Reader::fail after the struct ends. Field ids appear as bare numbers on both sides, so an
 * encoder and its decoder must change together.
 */
#include "quarvel_platform/parquet/format_io.hpp"

#include <fmt/format.h>

#include "quarvel_platform/parquet/thrift.hpp"

namespace quarvel_platform::parquet {

using thrift::FieldHeader;
using thrift::Reader;
using thrift::Writer;

namespace {

// ------------------------------------------------------------------ encode

void encode_statistics(Writer& w, const Statistics& s) {
  // Writes only the fields, so the caller opens the struct with field_struct and closes it
  // afterwards. That lets the same code serve column metadata (field 12), v1 page headers (field
  // 5) and v2 page headers (field 8). The old pair max/min and the newer pair max_value/min_value
  // are independent; whichever is set gets written.
  if (s.max) w.field_binary(1, *s.max);
  if (s.min) w.field_binary(2, *s.min);
  if (s.null_count) w.field_i64(3, *s.null_count);
  if (s.distinct_count) w.field_i64(4, *s.distinct_count);
  if (s.max_value) w.field_binary(5, *s.max_value);
  if (s.min_value) w.field_binary(6, *s.min_value);
  if (s.is_max_value_exact) w.field_bool(7, *s.is_max_value_exact);
  if (s.is_min_value_exact) w.field_bool(8, *s.is_min_value_exact);
}

// The list header carries the element count up front, so exactly kvs.size() structs have to follow
// it. Callers leave the field out when the vector is empty.
void encode_key_values(Writer& w, std::int16_t id, const std::vector<KeyValue>& kvs) {
  w.field_list(id, thrift::Struct, kvs.size());
  for (const auto& kv : kvs) {
    w.begin_struct();
    w.field_binary(1, kv.key);
    // A missing value and an empty string stay distinct: the first writes no field 2, the second
    // writes one of length zero.
    if (kv.value) w.field_binary(2, *kv.value);
    w.end_struct();
  }
}

// The name is the one field written unconditionally, which matches read_schema_element, where an
// element without a name is an error.
void encode_schema_element(Writer& w, const SchemaElement& e) {
  w.begin_struct();
  if (e.type) w.field_i32(1, static_cast<std::int32_t>(*e.type));
  if (e.type_length) w.field_i32(2, *e.type_length);
  if (e.repetition_type) w.field_i32(3, static_cast<std::int32_t>(*e.repetition_type));
  w.field_binary(4, e.name);
  if (e.num_children) w.field_i32(5, *e.num_children);
  if (e.converted_type) w.field_i32(6, *e.converted_type);
  if (e.scale) w.field_i32(7, *e.scale);
  if (e.precision) w.field_i32(8, *e.precision);
  if (e.field_id) w.field_i32(9, *e.field_id);
  if (e.logical_type) {
    // Only the members without parameters are written by this layer.
    w.field_struct(10);
    // The logical type is a union, coded as a struct with a single field whose id tells the
    // member. For String this gives field 10, inside it field 1 with an empty body, then one
    // end_struct for the member and one for the union.
    w.field_struct(static_cast<std::int16_t>(*e.logical_type));
    w.end_struct();
    w.end_struct();
  }
  w.end_struct();
}

// Expects the enclosing struct to be open already. The fields that read_column_meta insists on (1,
// 4, 5, 7 and 9) are written without a condition, so the output can be read back.
void encode_column_meta(Writer& w, const ColumnMetaData& m) {
  w.field_i32(1, static_cast<std::int32_t>(m.type));
  w.field_list(2, thrift::I32, m.encodings.size());
  // List elements are bare values with no field header, because their type is given once in the
  // list header.
  for (Encoding e : m.encodings) w.i32(static_cast<std::int32_t>(e));
  w.field_list(3, thrift::Binary, m.path_in_schema.size());
  for (const auto& p : m.path_in_schema) w.binary(p);
  w.field_i32(4, static_cast<std::int32_t>(m.codec));
  w.field_i64(5, m.num_values);
  w.field_i64(6, m.total_uncompressed_size);
  w.field_i64(7, m.total_compressed_size);
  // An omitted list and an empty one decode to the same empty vector, so nothing is lost by
  // dropping the field. The same holds for encoding_stats below.
  if (!m.key_value_metadata.empty()) encode_key_values(w, 8, m.key_value_metadata);
  w.field_i64(9, m.data_page_offset);
  if (m.index_page_offset) w.field_i64(10, *m.index_page_offset);
  if (m.dictionary_page_offset) w.field_i64(11, *m.dictionary_page_offset);
  if (m.statistics) {
    w.field_struct(12);
    encode_statistics(w, *m.statistics);
    w.end_struct();
  }
  if (!m.encoding_stats.empty()) {
    w.field_list(13, thrift::Struct, m.encoding_stats.size());
    for (const auto& s : m.encoding_stats) {
      w.begin_struct();
      w.field_i32(1, static_cast<std::int32_t>(s.page_type));
      w.field_i32(2, static_cast<std::int32_t>(s.encoding));
      w.field_i32(3, s.count);
      w.end_struct();
    }
  }
}

}  // namespace

// Writes the whole footer depth first with one Writer: schema elements, then row groups, their
// column chunks and the chunk metadata. Field ids belong to the struct that is currently open, so
// they start again at 1 in each nested struct and continue in the outer one after end_struct.
void encode_file_metadata(std::string& out, const FileMetaData& m) {
  Writer w(out);
  w.begin_struct();
  w.field_i32(1, m.version);
  // The schema and row group lists are written even when empty, since decode_file_metadata treats
  // a missing field 2 or 4 as an error.
  w.field_list(2, thrift::Struct, m.schema.size());
  for (const auto& e : m.schema) encode_schema_element(w, e);
  w.field_i64(3, m.num_rows);
  w.field_list(4, thrift::Struct, m.row_groups.size());
  for (const auto& rg : m.row_groups) {
    w.begin_struct();
    w.field_list(1, thrift::Struct, rg.columns.size());
    for (const auto& cc : rg.columns) {
      w.begin_struct();
      if (cc.file_path) w.field_binary(1, *cc.file_path);
      w.field_i64(2, cc.file_offset);
      if (cc.meta_data) {
        w.field_struct(3);
        encode_column_meta(w, *cc.meta_data);
        w.end_struct();
      }
      // The four page index fields are written independently of each other; a caller that wants an
      // index to be found has to set both its offset and its length.
      if (cc.offset_index_offset) w.field_i64(4, *cc.offset_index_offset);
      if (cc.offset_index_length) w.field_i32(5, *cc.offset_index_length);
      if (cc.column_index_offset) w.field_i64(6, *cc.column_index_offset);
      if (cc.column_index_length) w.field_i32(7, *cc.column_index_length);
      w.end_struct();
    }
    // This continues the row group's own numbering after field 1, the column list that has just
    // been closed.
    w.field_i64(2, rg.total_byte_size);
    w.field_i64(3, rg.num_rows);
    if (!rg.sorting_columns.empty()) {
      w.field_list(4, thrift::Struct, rg.sorting_columns.size());
      for (const auto& s : rg.sorting_columns) {
        w.begin_struct();
        w.field_i32(1, s.column_idx);
        w.field_bool(2, s.descending);
        w.field_bool(3, s.nulls_first);
        w.end_struct();
      }
    }
    if (rg.file_offset) w.field_i64(5, *rg.file_offset);
    if (rg.total_compressed_size) w.field_i64(6, *rg.total_compressed_size);
    if (rg.ordinal) w.field_i16(7, *rg.ordinal);
    w.end_struct();
  }
  if (!m.key_value_metadata.empty()) encode_key_values(w, 5, m.key_value_metadata);
  if (m.created_by) w.field_binary(6, *m.created_by);
  if (!m.column_orders.empty()) {
    w.field_list(7, thrift::Struct, m.column_orders.size());
    // A column order is a union too: the element struct holds one field whose id is the order and
    // whose body is empty. The first end_struct closes that member, the second closes the union.
    for (std::int16_t id : m.column_orders) {
      w.begin_struct();
      w.field_struct(id);
      w.end_struct();
      w.end_struct();
    }
  }
  w.end_struct();
}

// The sub-headers are written as they are found and h.type is not consulted, so the caller has to
// fill the one that fits the type. Both page sizes are written as given; they are not computed
// here.
void encode_page_header(std::string& out, const PageHeader& h) {
  Writer w(out);
  w.begin_struct();
  w.field_i32(1, static_cast<std::int32_t>(h.type));
  w.field_i32(2, h.uncompressed_page_size);
  w.field_i32(3, h.compressed_page_size);
  if (h.crc) w.field_i32(4, *h.crc);
  if (h.data_page_header) {
    const auto& d = *h.data_page_header;
    w.field_struct(5);
    w.field_i32(1, d.num_values);
    w.field_i32(2, static_cast<std::int32_t>(d.encoding));
    w.field_i32(3, static_cast<std::int32_t>(d.definition_level_encoding));
    w.field_i32(4, static_cast<std::int32_t>(d.repetition_level_encoding));
    if (d.statistics) {
      w.field_struct(5);
      encode_statistics(w, *d.statistics);
      w.end_struct();
    }
    w.end_struct();
  }
  // Field ids jump from 5 to 7 here; id 6 is not written, and decode_page_header skips it when it
  // occurs.
  if (h.dictionary_page_header) {
    const auto& d = *h.dictionary_page_header;
    w.field_struct(7);
    w.field_i32(1, d.num_values);
    w.field_i32(2, static_cast<std::int32_t>(d.encoding));
    if (d.is_sorted) w.field_bool(3, *d.is_sorted);
    w.end_struct();
  }
  if (h.data_page_header_v2) {
    const auto& d = *h.data_page_header_v2;
    w.field_struct(8);
    w.field_i32(1, d.num_values);
    w.field_i32(2, d.num_nulls);
    w.field_i32(3, d.num_rows);
    w.field_i32(4, static_cast<std::int32_t>(d.encoding));
    w.field_i32(5, d.definition_levels_byte_length);
    w.field_i32(6, d.repetition_levels_byte_length);
    w.field_bool(7, d.is_compressed);
    if (d.statistics) {
      // Statistics carry id 8 in this header but id 5 in the v1 header above, although their
      // contents are coded the same way.
      w.field_struct(8);
      encode_statistics(w, *d.statistics);
      w.end_struct();
    }
    w.end_struct();
  }
  w.end_struct();
}

// The lists run in parallel, with entry i of each describing page i. They are written at their own
// lengths, so the caller must keep them equally long.
void encode_column_index(std::string& out, const ColumnIndex& c) {
  Writer w(out);
  w.begin_struct();
  // BoolTrue here names the element type, not a value. In a list each bool takes a byte of its
  // own, unlike a bool field, whose value is folded into the field header.
  w.field_list(1, thrift::BoolTrue, c.null_pages.size());
  for (bool b : c.null_pages) w.boolean(b);
  w.field_list(2, thrift::Binary, c.min_values.size());
  for (const auto& v : c.min_values) w.binary(v);
  w.field_list(3, thrift::Binary, c.max_values.size());
  for (const auto& v : c.max_values) w.binary(v);
  w.field_i32(4, static_cast<std::int32_t>(c.boundary_order));
  // An empty vector stands for counts that are not known, and the field is then left out
  // altogether.
  if (!c.null_counts.empty()) {
    w.field_list(5, thrift::I64, c.null_counts.size());
    for (auto n : c.null_counts) w.i64(n);
  }
  w.end_struct();
}

// Page locations are written in the order given, and the decoder keeps that order, so a page's
// position in the list is its number.
void encode_offset_index(std::string& out, const OffsetIndex& o) {
  Writer w(out);
  w.begin_struct();
  w.field_list(1, thrift::Struct, o.page_locations.size());
  for (const auto& p : o.page_locations) {
    w.begin_struct();
    w.field_i64(1, p.offset);
    w.field_i32(2, p.compressed_page_size);
    w.field_i64(3, p.first_row_index);
    w.end_struct();
  }
  if (!o.unencoded_byte_array_data_bytes.empty()) {
    w.field_list(2, thrift::I64, o.unencoded_byte_array_data_bytes.size());
    for (auto n : o.unencoded_byte_array_data_bytes) w.i64(n);
  }
  w.end_struct();
}

// ------------------------------------------------------------------ decode

namespace {

// Reads a struct field by field; `on_field` returns false for fields it does
// not handle, which are then skipped.
template <typename F>
void read_struct(Reader& r, F&& on_field) {
  // The compact protocol codes a field id relative to the previous field of the same struct, so
  // each nested struct needs its own begin and end around its fields.
  r.begin_struct();
  for (;;) {
    FieldHeader h = r.next_field();
    if (h.type == thrift::Stop) break;
    // A callback must consume the complete value when it returns true and nothing of it when it
    // returns false. Otherwise the next header would be read from the middle of a value.
    if (!on_field(h)) r.skip(h.type);
  }
  r.end_struct();
}

// Calls on_elem once per element, and each call must consume exactly one. The caller has already
// checked that the field is a list; the element type is checked here, even when the list is empty.
template <typename F>
void read_list(Reader& r, std::uint8_t elem_type, F&& on_elem) {
  auto [elem, n] = r.list_header();
  // The compact protocol has two type codes for bool, and either may head a list of bools, so
  // asking for BoolTrue also accepts BoolFalse. Other types must match exactly: an I64 list is
  // refused where I32 is expected.
  bool ok = elem == elem_type || ((elem_type == thrift::BoolTrue) && elem == thrift::BoolFalse);
  if (!ok) r.fail(fmt::format("list element type {}, expected {}", elem, elem_type));
  for (std::size_t i = 0; i < n; ++i) on_elem();
}

// The header's type is checked before the value is read, because the id alone does not tell how
// the bytes that follow are coded. The sibling helpers work the same way.
std::int32_t read_i32(Reader& r, const FieldHeader& h) {
  r.expect(h, thrift::I32);
  return r.i32();
}
std::int64_t read_i64(Reader& r, const FieldHeader& h) {
  r.expect(h, thrift::I64);
  return r.i64();
}
std::string read_binary(Reader& r, const FieldHeader& h) {
  r.expect(h, thrift::Binary);
  return r.binary();
}
bool read_bool(Reader& r, const FieldHeader& h) {
  r.expect(h, thrift::BoolTrue);
  // A bool field has no bytes after its header; the type code itself is the value. That is why the
  // header is passed on here, while bools in lists go through list_bool.
  return r.field_bool(h);
}

// Reads up to and including the struct's stop marker; the caller has checked the field type.
// Fields that do not occur stay nullopt, so a missing minimum can be told from an empty one.
Statistics read_statistics(Reader& r) {
  Statistics s;
  read_struct(r, [&](const FieldHeader& h) {
    switch (h.id) {
      case 1: s.max = read_binary(r, h); return true;
      case 2: s.min = read_binary(r, h); return true;
      case 3: s.null_count = read_i64(r, h); return true;
      case 4: s.distinct_count = read_i64(r, h); return true;
      case 5: s.max_value = read_binary(r, h); return true;
      case 6: s.min_value = read_binary(r, h); return true;
      case 7: s.is_max_value_exact = read_bool(r, h); return true;
      case 8: s.is_min_value_exact = read_bool(r, h); return true;
      default: return false;
    }
  });
  return s;
}

// The caller checks that the field is a list before calling. The result is built apart and
// returned whole, so it replaces what the target vector held.
std::vector<KeyValue> read_key_values(Reader& r) {
  std::vector<KeyValue> out;
  read_list(r, thrift::Struct, [&] {
    KeyValue kv;
    bool has_key = false;
    read_struct(r, [&](const FieldHeader& h) {
      // The comma operator runs the assignments from left to right and yields the final true,
      // which tells read_struct that the field was handled.
      if (h.id == 1) return kv.key = read_binary(r, h), has_key = true, true;
      if (h.id == 2) return kv.value = read_binary(r, h), true;
      return false;
    });
    // Only a missing key field is an error; a key that is present but empty is accepted.
    if (!has_key) r.fail("key-value entry without a key");
    out.push_back(std::move(kv));
  });
  return out;
}

// The unit is a union whose member id is the answer, so the id is stored and the member's body
// skipped. A member with id 2, for example, sets logical_time_unit to 2, microseconds.
void read_time_unit(Reader& r, SchemaElement& e) {
  read_struct(r, [&](const FieldHeader& h) {
    if (h.type != thrift::Struct) return false;
    e.logical_time_unit = h.id;
    r.skip(h.type);
    return true;
  });
}

// Takes the logical type from the id of the union member, then reads the body only for Integer,
// Time and Timestamp, whose parameters have a place in SchemaElement. An id without an enumerator
// is stored as well.
void read_logical_type(Reader& r, SchemaElement& e) {
  read_struct(r, [&](const FieldHeader& h) {
    if (h.type != thrift::Struct) return false;
    e.logical_type = static_cast<LogicalTypeId>(h.id);
    if (h.id == static_cast<std::int16_t>(LogicalTypeId::Integer)) {
      read_struct(r, [&](const FieldHeader& f) {
        // The type is tested here instead of through expect, so a parameter of another type is
        // skipped and the default in SchemaElement remains, rather than the whole footer failing.
        if (f.id == 1 && f.type == thrift::I8) return e.logical_bit_width = static_cast<std::int8_t>(r.byte()), true;
        if (f.id == 2 && (f.type == thrift::BoolTrue || f.type == thrift::BoolFalse))
          return e.logical_signed = r.field_bool(f), true;
        return false;
      });
      return true;
    }
    if (h.id == static_cast<std::int16_t>(LogicalTypeId::Timestamp) ||
        h.id == static_cast<std::int16_t>(LogicalTypeId::Time)) {
      read_struct(r, [&](const FieldHeader& f) {
        // Just the unit is kept from Time and Timestamp; their other parameters are skipped by
        // read_struct.
        if (f.id == 2 && f.type == thrift::Struct) return read_time_unit(r, e), true;
        return false;
      });
      return true;
    }
    // The id has been recorded by now, and returning false lets read_struct skip the unread body.
    // This covers members with parameters such as Decimal, so scale and precision come from fields
    // 7 and 8 of the schema element.
    return false;
  });
}

SchemaElement read_schema_element(Reader& r) {
  SchemaElement e;
  bool has_name = false;
  read_struct(r, [&](const FieldHeader& h) {
    switch (h.id) {
      // The enums have a fixed underlying type, so a number without an enumerator survives the
      // cast unchanged. Callers need a default branch when they switch on such a value.
      case 1: e.type = static_cast<PhysicalType>(read_i32(r, h)); return true;
      case 2: e.type_length = read_i32(r, h); return true;
      case 3: e.repetition_type = static_cast<Repetition>(read_i32(r, h)); return true;
      case 4:
        e.name = read_binary(r, h);
        has_name = true;
        return true;
      case 5: e.num_children = read_i32(r, h); return true;
      case 6: e.converted_type = read_i32(r, h); return true;
      case 7: e.scale = read_i32(r, h); return true;
      case 8: e.precision = read_i32(r, h); return true;
      case 9: e.field_id = read_i32(r, h); return true;
      case 10:
        r.expect(h, thrift::Struct);
        read_logical_type(r, e);
        return true;
      default: return false;
    }
  });
  // A flag is used rather than a test for an empty string, because an empty name that is present
  // is accepted.
  if (!has_name) r.fail("schema element without a name");
  return e;
}

ColumnMetaData read_column_meta(Reader& r) {
  ColumnMetaData m;
  // One bit per required field: 1 type, 2 codec, 4 value count, 8 compressed size, 16 data page
  // offset. The encodings, the path and the uncompressed size carry no bit and stay empty or 0
  // when missing.
  unsigned seen = 0;
  read_struct(r, [&](const FieldHeader& h) {
    switch (h.id) {
      case 1:
        m.type = static_cast<PhysicalType>(read_i32(r, h));
        seen |= 1;
        return true;
      case 2:
        r.expect(h, thrift::List);
        read_list(r, thrift::I32, [&] { m.encodings.push_back(static_cast<Encoding>(r.i32())); });
        return true;
      case 3:
        r.expect(h, thrift::List);
        read_list(r, thrift::Binary, [&] { m.path_in_schema.push_back(r.binary()); });
        return true;
      case 4:
        m.codec = static_cast<Codec>(read_i32(r, h));
        seen |= 2;
        return true;
      case 5:
        m.num_values = read_i64(r, h);
        seen |= 4;
        return true;
      case 6: m.total_uncompressed_size = read_i64(r, h); return true;
      case 7:
        m.total_compressed_size = read_i64(r, h);
        seen |= 8;
        return true;
      case 8:
        r.expect(h, thrift::List);
        m.key_value_metadata = read_key_values(r);
        return true;
      case 9:
        m.data_page_offset = read_i64(r, h);
        seen |= 16;
        return true;
      case 10: m.index_page_offset = read_i64(r, h); return true;
      case 11: m.dictionary_page_offset = read_i64(r, h); return true;
      case 12:
        r.expect(h, thrift::Struct);
        m.statistics = read_statistics(r);
        return true;
      case 13:
        r.expect(h, thrift::List);
        read_list(r, thrift::Struct, [&] {
          // A fresh element per iteration keeps values from leaking into the next one; fields that
          // do not occur keep the struct's defaults.
          PageEncodingStats s;
          read_struct(r, [&](const FieldHeader& f) {
            if (f.id == 1) return s.page_type = static_cast<PageType>(read_i32(r, f)), true;
            if (f.id == 2) return s.encoding = static_cast<Encoding>(read_i32(r, f)), true;
            if (f.id == 3) return s.count = read_i32(r, f), true;
            return false;
          });
          m.encoding_stats.push_back(s);
        });
        return true;
      default: return false;
    }
  });
  // 31 is 1 + 2 + 4 + 8 + 16. Without a codec, for instance, the sum is 29 and decoding fails.
  if (seen != 31) r.fail("column metadata lacks a required field");
  return m;
}

// No field is required at this level. A chunk without field 3 comes back with meta_data empty, so
// callers have to test it before use.
ColumnChunk read_column_chunk(Reader& r) {
  ColumnChunk c;
  read_struct(r, [&](const FieldHeader& h) {
    switch (h.id) {
      case 1: c.file_path = read_binary(r, h); return true;
      case 2: c.file_offset = read_i64(r, h); return true;
      case 3:
        r.expect(h, thrift::Struct);
        c.meta_data = read_column_meta(r);
        return true;
      case 4: c.offset_index_offset = read_i64(r, h); return true;
      case 5: c.offset_index_length = read_i32(r, h); return true;
      case 6: c.column_index_offset = read_i64(r, h); return true;
      case 7: c.column_index_length = read_i32(r, h); return true;
      default: return false;
    }
  });
  return c;
}

// Only the row count is required. A group without a column list is returned with no columns, so
// its column count still has to be compared with the schema by whoever relies on it.
RowGroup read_row_group(Reader& r) {
  RowGroup g;
  bool has_rows = false;
  read_struct(r, [&](const FieldHeader& h) {
    switch (h.id) {
      case 1:
        r.expect(h, thrift::List);
        read_list(r, thrift::Struct, [&] { g.columns.push_back(read_column_chunk(r)); });
        return true;
      case 2: g.total_byte_size = read_i64(r, h); return true;
      case 3:
        g.num_rows = read_i64(r, h);
        has_rows = true;
        return true;
      case 4:
        r.expect(h, thrift::List);
        read_list(r, thrift::Struct, [&] {
          SortingColumn s;
          read_struct(r, [&](const FieldHeader& f) {
            if (f.id == 1) return s.column_idx = read_i32(r, f), true;
            if (f.id == 2) return s.descending = read_bool(r, f), true;
            if (f.id == 3) return s.nulls_first = read_bool(r, f), true;
            return false;
          });
          g.sorting_columns.push_back(s);
        });
        return true;
      case 5: g.file_offset = read_i64(r, h); return true;
      case 6: g.total_compressed_size = read_i64(r, h); return true;
      case 7:
        // The ordinal is the only 16-bit field read here, so its type check is written out instead
        // of having a helper.
        r.expect(h, thrift::I16);
        g.ordinal = r.i16();
        return true;
      default: return false;
    }
  });
  if (!has_rows) r.fail("row group without a row count");
  return g;
}

}  // namespace

FileMetaData decode_file_metadata(const std::uint8_t* data, std::size_t size) {
  Reader r(data, size, "file metadata");
  FileMetaData m;
  // Bit 1 stands for the schema, 2 for the row count and 4 for the row groups. The version has no
  // bit: when it does not occur, the default of 1 from FileMetaData stays.
  unsigned seen = 0;
  read_struct(r, [&](const FieldHeader& h) {
    switch (h.id) {
      case 1: m.version = read_i32(r, h); return true;
      case 2:
        r.expect(h, thrift::List);
        read_list(r, thrift::Struct, [&] { m.schema.push_back(read_schema_element(r)); });
        // The bit records that the field occurred, not that the list had elements, so a file with
        // an empty row group list passes.
        seen |= 1;
        return true;
      case 3:
        m.num_rows = read_i64(r, h);
        seen |= 2;
        return true;
      case 4:
        r.expect(h, thrift::List);
        read_list(r, thrift::Struct, [&] { m.row_groups.push_back(read_row_group(r)); });
        seen |= 4;
        return true;
      case 5:
        r.expect(h, thrift::List);
        m.key_value_metadata = read_key_values(r);
        return true;
      case 6: m.created_by = read_binary(r, h); return true;
      case 7:
        r.expect(h, thrift::List);
        read_list(r, thrift::Struct, [&] {
          std::int16_t id = 0;
          read_struct(r, [&](const FieldHeader& f) {
            // The member id is all that matters, so it is noted and false is returned to have the
            // empty body skipped. A union without a member leaves the id at 0.
            id = f.id;
            return false;
          });
          m.column_orders.push_back(id);
        });
        return true;
      // Handled by name so that it is not skipped like an unknown field, which would let an
      // encrypted file pass as an ordinary one.
      case 8: r.fail("encrypted files are not supported");
      default: return false;
    }
  });
  // 7 is 1 + 2 + 4; a footer without the row group list reaches only 3.
  if (seen != 7) r.fail("a required field is missing");
  return m;
}

// A page header has no stored length and the page's bytes follow it directly. The range may
// therefore extend past the header, and consumed tells the caller where the page body starts.
PageHeader decode_page_header(const std::uint8_t* data, std::size_t size, std::size_t& consumed) {
  Reader r(data, size, "page header");
  PageHeader p;
  unsigned seen = 0;
  read_struct(r, [&](const FieldHeader& h) {
    switch (h.id) {
      case 1:
        p.type = static_cast<PageType>(read_i32(r, h));
        seen |= 1;
        return true;
      case 2:
        p.uncompressed_page_size = read_i32(r, h);
        seen |= 2;
        return true;
      case 3:
        p.compressed_page_size = read_i32(r, h);
        seen |= 4;
        return true;
      case 4: p.crc = read_i32(r, h); return true;
      // The braces give d a scope of its own; without them the later case labels would jump over
      // its initialisation, which C++ does not allow.
      case 5: {
        r.expect(h, thrift::Struct);
        DataPageHeader d;
        read_struct(r, [&](const FieldHeader& f) {
          switch (f.id) {
            case 1: d.num_values = read_i32(r, f); return true;
            case 2: d.encoding = static_cast<Encoding>(read_i32(r, f)); return true;
            case 3: d.definition_level_encoding = static_cast<Encoding>(read_i32(r, f)); return true;
            case 4: d.repetition_level_encoding = static_cast<Encoding>(read_i32(r, f)); return true;
            case 5:
              r.expect(f, thrift::Struct);
              d.statistics = read_statistics(r);
              return true;
            default: return false;
          }
        });
        // Stored only after the whole sub-header has been read. Inner fields are not required, so
        // those that do not occur keep the defaults from DataPageHeader.
        p.data_page_header = d;
        return true;
      }
      case 7: {
        r.expect(h, thrift::Struct);
        DictionaryPageHeader d;
        read_struct(r, [&](const FieldHeader& f) {
          switch (f.id) {
            case 1: d.num_values = read_i32(r, f); return true;
            case 2: d.encoding = static_cast<Encoding>(read_i32(r, f)); return true;
            case 3: d.is_sorted = read_bool(r, f); return true;
            default: return false;
          }
        });
        p.dictionary_page_header = d;
        return true;
      }
      case 8: {
        r.expect(h, thrift::Struct);
        DataPageHeaderV2 d;
        read_struct(r, [&](const FieldHeader& f) {
          switch (f.id) {
            case 1: d.num_values = read_i32(r, f); return true;
            case 2: d.num_nulls = read_i32(r, f); return true;
            case 3: d.num_rows = read_i32(r, f); return true;
            case 4: d.encoding = static_cast<Encoding>(read_i32(r, f)); return true;
            case 5: d.definition_levels_byte_length = read_i32(r, f); return true;
            case 6: d.repetition_levels_byte_length = read_i32(r, f); return true;
            case 7: d.is_compressed = read_bool(r, f); return true;
            case 8:
              r.expect(f, thrift::Struct);
              d.statistics = read_statistics(r);
              return true;
            default: return false;
          }
        });
        p.data_page_header_v2 = d;
        return true;
      }
      default: return false;
    }
  });
  // The mask covers the type and the two sizes, 1 + 2 + 4. Whether the sub-header fitting the type
  // was present is not part of this check, so callers test the optional they need.
  if (seen != 7) r.fail("a required field is missing");
  // Taken after read_struct has passed the stop marker, so the count includes that byte.
  consumed = r.position();
  return p;
}

// No field is required and the lists are returned at the lengths stored. A caller that indexes
// them by page number must first compare their sizes with the page count.
ColumnIndex decode_column_index(const std::uint8_t* data, std::size_t size) {
  Reader r(data, size, "column index");
  ColumnIndex c;
  read_struct(r, [&](const FieldHeader& h) {
    switch (h.id) {
      case 1:
        r.expect(h, thrift::List);
        // The elements are read with list_bool since they are separate bytes; field_bool would
        // need a field header, which list elements lack.
        read_list(r, thrift::BoolTrue, [&] { c.null_pages.push_back(r.list_bool()); });
        return true;
      case 2:
        r.expect(h, thrift::List);
        read_list(r, thrift::Binary, [&] { c.min_values.push_back(r.binary()); });
        return true;
      case 3:
        r.expect(h, thrift::List);
        read_list(r, thrift::Binary, [&] { c.max_values.push_back(r.binary()); });
        return true;
      case 4: c.boundary_order = static_cast<BoundaryOrder>(read_i32(r, h)); return true;
      case 5:
        r.expect(h, thrift::List);
        read_list(r, thrift::I64, [&] { c.null_counts.push_back(r.i64()); });
        return true;
      default: return false;
    }
  });
  return c;
}

// As with the column index, nothing is required: an input without field 1 gives an empty list of
// locations.
OffsetIndex decode_offset_index(const std::uint8_t* data, std::size_t size) {
  Reader r(data, size, "offset index");
  OffsetIndex o;
  read_struct(r, [&](const FieldHeader& h) {
    switch (h.id) {
      case 1:
        r.expect(h, thrift::List);
        read_list(r, thrift::Struct, [&] {
          PageLocation p;
          read_struct(r, [&](const FieldHeader& f) {
            if (f.id == 1) return p.offset = read_i64(r, f), true;
            if (f.id == 2) return p.compressed_page_size = read_i32(r, f), true;
            if (f.id == 3) return p.first_row_index = read_i64(r, f), true;
            return false;
          });
          o.page_locations.push_back(p);
        });
        return true;
      case 2:
        r.expect(h, thrift::List);
        // The list stays empty when the field does not occur, and that is also the state in which
        // encode_offset_index leaves it out.
        read_list(r, thrift::I64, [&] { o.unencoded_byte_array_data_bytes.push_back(r.i64()); });
        return true;
      default: return false;
    }
  });
  return o;
}

}  // namespace quarvel_platform::parquet
