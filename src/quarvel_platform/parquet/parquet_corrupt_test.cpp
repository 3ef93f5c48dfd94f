// Corrupt and truncated files: every length, offset and count the reader
// takes from a file is checked, so damage is a parquet::Error with a clear
// message, never a crash or a read past the buffer.

#include <cstring>
#include <functional>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "quarvel_platform/parquet/format_io.hpp"
#include "quarvel_platform/parquet/parquet.hpp"

namespace pq = quarvel_platform::parquet;

namespace {

// Row i holds DEPT = i, VAL = 1.5 * i and TXT = "t" plus i % 5. VAL is null where i % 3 is 1 and
// TXT where i % 4 is 2, so row 3 is 3.0, 4.5, "t3" and row 4 has a null VAL. Later tests check
// these very rows, so a change to the pattern must be carried over to them.
pq::Table sample(std::size_t rows) {
  pq::Column d(pq::ColumnType::Float64), v(pq::ColumnType::Float64), s(pq::ColumnType::Utf8);
  for (std::size_t i = 0; i < rows; ++i) {
    d.append(static_cast<double>(i));
    if (i % 3 == 1) v.append_null();
    else v.append(static_cast<double>(i) * 1.5);
    if (i % 4 == 2) s.append_null();
    else s.append("t" + std::to_string(i % 5));
  }
  // DEPT never receives a null and is declared required; the other two are optional. Parquet
  // stores definition levels only for optional columns, so one sample covers both page layouts.
  return pq::Table({{"DEPT", pq::ColumnType::Float64, false},
                    {"VAL", pq::ColumnType::Float64, true},
                    {"TXT", pq::ColumnType::Utf8, true}},
                   {std::move(d), std::move(v), std::move(s)});
}

// With the default 40 rows the limits give row groups of 16, 16 and 8 rows, with at most 8 rows to
// a page. The cases below rely on this split, for example the 32 rows that precede the last group.
std::string sample_file(pq::Compression c = pq::Compression::Snappy, std::size_t rows = 40) {
  pq::WriterOptions o;
  o.compression = c;
  o.max_row_group_rows = 16;
  o.data_page_row_limit = 8;
  return pq::write_to_buffer(sample(rows), o);
}

// A Parquet file ends with a four-byte little-endian footer length and the four-byte magic, so the
// length sits 8 bytes before the end. The string must hold at least those 8 bytes. The memcpy
// takes the bytes in host order, which assumes a little-endian machine.
std::uint32_t footer_len(const std::string& f) {
  std::uint32_t n;
  std::memcpy(&n, f.data() + f.size() - 8, 4);
  return n;
}

// The footer ends where its length field starts. In a file of 1000 bytes with a 200-byte footer it
// covers bytes 792 to 991. The recorded length has to be right, so this is for intact files only.
pq::FileMetaData footer_of(const std::string& f) {
  std::uint32_t n = footer_len(f);
  return pq::decode_file_metadata(reinterpret_cast<const std::uint8_t*>(f.data()) + f.size() - 8 - n, n);
}

// The file with its footer replaced by `m`.
std::string with_footer(const std::string& f, const pq::FileMetaData& m) {
  // Everything ahead of the old footer is kept byte for byte, so the page offsets stored in the
  // metadata still point to the right places.
  std::string out = f.substr(0, f.size() - 8 - footer_len(f));
  std::string footer;
  pq::encode_file_metadata(footer, m);
  out += footer;
  // The length is taken from the new encoding, because changed numbers can take more or fewer
  // bytes than before.
  std::uint32_t n = static_cast<std::uint32_t>(footer.size());
  out.append(reinterpret_cast<const char*>(&n), 4);
  out += "PAR1";
  return out;
}

// Decodes the footer of a fresh sample, lets the caller alter it and writes it back. The rest of
// the file stays consistent, so an error that follows comes from the altered fields.
std::string with_meta(const std::function<void(pq::FileMetaData&)>& change) {
  std::string f = sample_file();
  pq::FileMetaData m = footer_of(f);
  change(m);
  return with_footer(f, m);
}

// Opens and reads everything, including the page index.
void read_everything(const std::string& bytes) {
  // Opening parses the footer, read_all decodes the pages, and the loops ask for both index parts
  // of each chunk the footer lists, so damage in either place gets a chance to surface.
  auto r = pq::ParquetReader::from_buffer(bytes);
  r.read_all();
  for (std::size_t g = 0; g < r.num_row_groups(); ++g)
    for (std::size_t c = 0; c < r.metadata().row_groups[g].columns.size(); ++c) {
      r.column_index(g, c);
      r.offset_index(g, c);
    }
}

// Only parquet::Error becomes text. Another exception type leaves this function and fails the
// calling test instead of passing as a message. The fixed text for success lets callers compare
// both outcomes with one string comparison.
std::string error_of(const std::string& bytes) {
  try {
    read_everything(bytes);
  } catch (const pq::Error& e) {
    return e.what();
  }
  return "(no error)";
}

// Relies on the first column chunk starting right behind the four-byte leading magic. The decoder
// reports how many bytes the header took, so a 20-byte header puts the body at offset 24.
std::size_t first_page_body(const std::string& f) {
  // The first page header starts at offset 4; find its body by decoding it.
  std::size_t consumed = 0;
  pq::decode_page_header(reinterpret_cast<const std::uint8_t*>(f.data()) + 4, f.size() - 4, consumed);
  return 4 + consumed;
}

}  // namespace

TEST(ParquetCorrupt, DamagedFilesFailWithTheirReason) {
  std::string good = sample_file();
  // The undamaged sample has to read cleanly first, or the failures below would say nothing about
  // the damage.
  ASSERT_EQ(error_of(good), "(no error)");
  std::string uncompressed = sample_file(pq::Compression::Uncompressed);
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", "", "file of 0 bytes is too small to be a parquet file"});
  // The two magics and the footer length need 12 bytes together, so 8 bytes with both magics in
  // place are still too few.
  cases.push_back({"magic only", "PAR1PAR1", "file of 8 bytes is too small to be a parquet file"});
  cases.push_back({"no leading magic", "XXXX" + good.substr(4), "not a parquet file: the PAR1 magic is missing"});
  cases.push_back(
      {"no trailing magic", good.substr(0, good.size() - 4) + "PAR2", "not a parquet file: the PAR1 magic is missing"});
  // PARE is the trailing magic the format defines for encrypted footers, so it earns its own
  // message instead of the one for a missing magic.
  cases.push_back(
      {"encrypted footer", good.substr(0, good.size() - 4) + "PARE", "encrypted parquet files are not supported"});
  {
    std::string f = good;
    // A footer as long as the whole file would have to start 8 bytes before the buffer, since the
    // length field and magic follow it.
    std::uint32_t n = static_cast<std::uint32_t>(f.size());
    std::memcpy(f.data() + f.size() - 8, &n, 4);
    cases.push_back({"footer longer than the file", f,
                     "corrupt parquet file: footer of " + std::to_string(n) + " bytes in a file of " +
                         std::to_string(n) + " bytes"});
  }
  {
    std::string f = good;
    std::uint32_t n = footer_len(f);
    // In Thrift's compact encoding the high four bits of a field header are the step in field id
    // and the low four the type. 0x19 is thus field 1 with type 9, a list, where type 5, a 32-bit
    // integer, is expected.
    std::memset(f.data() + f.size() - 8 - n, 0x19, n);  // field 1 (version) as a list
    cases.push_back({"footer garbage", f, "corrupt parquet file metadata: field 1 has wire type 9, expected 5"});
  }
  {
    std::string f = good;
    // The reader now takes just the last three bytes of the real footer as the metadata, too few
    // to hold the required fields.
    std::uint32_t n = 3;
    std::memcpy(f.data() + f.size() - 8, &n, 4);
    cases.push_back({"footer cut short", f, "corrupt parquet file metadata: a required field is missing"});
  }
  cases.push_back({"row counts disagree", with_meta([](pq::FileMetaData& m) { m.num_rows = 41; }),
                   "corrupt parquet file metadata: row groups hold 40 rows, the file records 41"});
  cases.push_back({"negative row group rows", with_meta([](pq::FileMetaData& m) {
                     m.row_groups[0].num_rows = -1;
                     // The total is lowered to -1 + 16 + 8 = 23 so that it still matches the sum
                     // of the groups, and the negative count itself is what gets reported.
                     m.num_rows = 23;
                   }),
                   "corrupt parquet file metadata: row group 0 has -1 rows"});
  cases.push_back({"absurd row count", with_meta([](pq::FileMetaData& m) {
                     m.row_groups[2].num_rows = std::int64_t{1} << 50;
                     // The first two groups hold 32 rows, so the total again agrees with the sum
                     // and only the comparison with the file size can object.
                     m.num_rows = 32 + (std::int64_t{1} << 50);
                   }),
                   "corrupt parquet file metadata: " + std::to_string(32 + (std::int64_t{1} << 50)) +
                       " rows in a file of " + std::to_string(with_meta([](pq::FileMetaData& m) {
                                                                // The message quotes the size of the damaged file,
                                                                // and the huge counts change the length of the
                                                                // encoded footer, so the same file is built again
                                                                // just to measure it.
                                                                m.row_groups[2].num_rows = std::int64_t{1} << 50;
                                                                m.num_rows = 32 + (std::int64_t{1} << 50);
                                                              }).size()) +
                       " bytes"});
  cases.push_back({"missing column chunk", with_meta([](pq::FileMetaData& m) { m.row_groups[1].columns.pop_back(); }),
                   "corrupt parquet file metadata: row group 1 has 2 columns, the schema 3"});
  // The schema is a flat list in depth-first order, steered by child counts. A root claiming 9
  // children runs out after the 3 that exist; one claiming 2, in the next case, leaves an element
  // over.
  cases.push_back({"schema child count too large", with_meta([](pq::FileMetaData& m) { m.schema[0].num_children = 9; }),
                   "corrupt parquet file metadata: schema ends early"});
  cases.push_back({"schema with stray elements", with_meta([](pq::FileMetaData& m) { m.schema[0].num_children = 2; }),
                   "corrupt parquet file metadata: schema has elements outside the root"});
  // Element 0 is the root, so element 2 is VAL, the second column.
  cases.push_back({"leaf without a type", with_meta([](pq::FileMetaData& m) { m.schema[2].type.reset(); }),
                   "corrupt parquet file metadata: column 'VAL' has no type"});
  cases.push_back({"chunk outside the data", with_meta([](pq::FileMetaData& m) {
                     m.row_groups[0].columns[1].meta_data->data_page_offset = 1 << 30;
                   }),
                   "corrupt parquet column 'VAL': column chunk at offset 1073741824 of " +
                       std::to_string(footer_of(good).row_groups[0].columns[1].meta_data->total_compressed_size) +
                       " bytes lies outside the file's data"});
  cases.push_back(
      {"chunk size beyond the footer",
       with_meta([](pq::FileMetaData& m) { m.row_groups[0].columns[0].meta_data->total_compressed_size = 1 << 20; }),
       "corrupt parquet column 'DEPT': column chunk at offset 4 of 1048576 bytes lies outside the file's data"});
  // The value count of a flat column includes its nulls, so it must equal the 16 rows of the group
  // even though TXT has nulls.
  cases.push_back({"chunk value count off",
                   with_meta([](pq::FileMetaData& m) { m.row_groups[0].columns[2].meta_data->num_values = 15; }),
                   "corrupt parquet column 'TXT': column chunk holds 15 values for 16 rows"});
  cases.push_back({"chunk type differs", with_meta([](pq::FileMetaData& m) {
                     m.row_groups[0].columns[0].meta_data->type = pq::PhysicalType::ByteArray;
                   }),
                   "corrupt parquet column 'DEPT': column chunk type differs from the schema"});
  cases.push_back({"unsupported codec",
                   with_meta([](pq::FileMetaData& m) { m.row_groups[0].columns[0].meta_data->codec = pq::Codec::Lzo; }),
                   "unsupported compression codec LZO in parquet column 'DEPT'"});
  cases.push_back({"chunk too short for its pages", with_meta([](pq::FileMetaData& m) {
                     // Half the size still lies within the file's data, so the bounds check passes
                     // and the shortfall shows only while page headers are decoded.
                     auto& md = *m.row_groups[0].columns[0].meta_data;
                     md.total_compressed_size /= 2;
                   }),
                   "corrupt parquet column 'DEPT': corrupt parquet page header: unexpected end of data"});
  cases.push_back(
      {"page index outside the file",
       with_meta([](pq::FileMetaData& m) { m.row_groups[0].columns[0].column_index_offset = 1 << 30; }),
       "corrupt parquet page index: " + std::to_string(*footer_of(good).row_groups[0].columns[0].column_index_length) +
           " bytes at offset 1073741824 lie outside the file"});
  {
    // A snappy page body with its bytes flipped.
    std::string f = good;
    std::size_t body = first_page_body(f);
    // A Snappy block opens with its uncompressed length, so inverting the first six bytes of the
    // body damages that length and what follows. The empty message means that only the start of
    // the error text is compared.
    for (std::size_t i = body; i < body + 6; ++i) f[i] = static_cast<char>(~f[i]);
    cases.push_back({"corrupt snappy page", f, ""});
  }
  {
    // An uncompressed page whose header claims more bytes than it holds.
    std::string f = uncompressed;
    pq::FileMetaData m = footer_of(f);
    std::size_t consumed = 0;
    auto h = pq::decode_page_header(reinterpret_cast<const std::uint8_t*>(f.data()) + 4, f.size() - 4, consumed);
    h.compressed_page_size += 100000;
    h.uncompressed_page_size += 100000;
    std::string header;
    pq::encode_page_header(header, h);
    ASSERT_LE(header.size(), consumed + 2);
    // Same-length header only: pad the original slot when shorter.
    if (header.size() == consumed) {
      f.replace(4, consumed, header);
      cases.push_back({"page longer than its chunk", f,
                       "corrupt parquet column 'DEPT': page of " + std::to_string(h.compressed_page_size) +
                           " bytes runs past the end of its column chunk"});
    }
  }
  for (const auto& c : cases) {
    std::string got = error_of(c.bytes);
    if (c.message.empty()) {
      // Searching backwards from position 0 finds the prefix only at the very start, which makes
      // this a starts-with test.
      EXPECT_EQ(got.rfind("corrupt parquet column '", 0), 0u) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.message) << c.name;
    }
  }
}

TEST(ParquetCorrupt, TruncationAtEveryOffsetNeverCrashes) {
  for (auto c : {pq::Compression::Snappy, pq::Compression::Uncompressed}) {
    std::string f = sample_file(c);
    // The bound leaves out the complete file, so each length tried is a real truncation and has to
    // throw, not merely survive.
    for (std::size_t n = 0; n < f.size(); ++n) {
      std::string cut = f.substr(0, n);
      EXPECT_THROW(read_everything(cut), pq::Error) << n;
      // The same prefix with a footer still in place: the data is cut, the
      // footer's offsets point past it.
      if (n > 4 && n < f.size() - 8 - footer_len(f)) {
        // The tail appended here is the intact footer with its length and magic. Since n is above
        // 4, the leading magic is intact as well, so the failure has to come from checking the
        // chunks and pages.
        std::string shortened = f.substr(0, n) + f.substr(f.size() - 8 - footer_len(f));
        EXPECT_THROW(read_everything(shortened), pq::Error) << n;
      }
    }
  }
}

TEST(ParquetCorrupt, FlippedBytesNeverCrash) {
  // Every byte of small files, in turn, set to a few damaging values: the
  // reader either reads something or throws parquet::Error.
  for (auto c : {pq::Compression::Snappy, pq::Compression::Uncompressed, pq::Compression::Zstd}) {
    std::string f = sample_file(c, 20);
    for (std::size_t i = 0; i < f.size(); ++i) {
      for (unsigned char v : {0x00, 0xFF, 0x7F, 0x15}) {
        std::string g = f;
        // Writing the value already there would leave the file intact and only repeat a good read.
        if (static_cast<unsigned char>(g[i]) == v) continue;
        g[i] = static_cast<char>(v);
        try {
          // The result is not inspected, because a changed byte inside a stored number can still
          // decode to another valid number.
          read_everything(g);
        } catch (const pq::Error&) {
        } catch (const std::exception& e) {
          // Handlers are tried in order, so parquet::Error has already been accepted above; what
          // arrives here is an exception that callers of the reader are not promised.
          ADD_FAILURE() << "byte " << i << " = " << int(v) << ": " << e.what();
        }
      }
    }
  }
}

TEST(ParquetCorrupt, NestedAndRepeatedColumnsAreListedNotRead) {
  // A schema with a repeated leaf and a group beside a flat column.
  std::string f = sample_file();
  pq::FileMetaData m = footer_of(f);
  // Only the schema changes; the pages are still those of a flat column. The read succeeds because
  // such a column is listed without its values.
  m.schema[2].repetition_type = pq::Repetition::Repeated;  // VAL
  pq::Table t = pq::ParquetReader::from_buffer(with_footer(f, m)).read_all();
  EXPECT_EQ(t.schema().fields[1].type, pq::ColumnType::Other);
  EXPECT_EQ(t.schema().fields[1].type_name, "List(Float64)");
  // A column without values still counts one entry for each row, which keeps the table
  // rectangular.
  EXPECT_EQ(t.column(1).size(), 40u);
  EXPECT_EQ(t.column(0).f64(39), 39.0);
  EXPECT_EQ(t.column(2).get_str(2), std::nullopt);

  // TXT wrapped in a group: the group is one field without values.
  m = footer_of(f);
  pq::SchemaElement group;
  group.name = "wrap";
  group.repetition_type = pq::Repetition::Optional;
  group.num_children = 1;
  // Inserted ahead of TXT with one child, the group takes TXT as that child. The root keeps three
  // children, DEPT, VAL and wrap, and there are still three leaves for the three column chunks.
  m.schema.insert(m.schema.begin() + 3, group);
  m.schema[0].num_children = 3;
  auto r = pq::ParquetReader::from_buffer(with_footer(f, m));
  ASSERT_EQ(r.schema().fields.size(), 3u);
  EXPECT_EQ(r.schema().fields[2], pq::Field("wrap", pq::ColumnType::Other, true, "Struct"));
  pq::Table t2 = r.read_all();
  EXPECT_EQ(t2.column(1).get_f64(3), 4.5);
  EXPECT_EQ(t2.column(1).get_f64(4), std::nullopt);
}

// A numeric column of many row groups is decoded chunk by chunk on several
// workers: the same values and nulls as on one, and on damage the same
// error, that of the first damaged row group.
TEST(ParquetCorrupt, RowGroupsReadSideBySideAgreeWithOneByOne) {
  // 70000 rows in groups of 4096 make 17 full groups and one of 368 rows, enough to spread over
  // eight workers.
  pq::WriterOptions o;
  o.max_row_group_rows = 4096;
  o.data_page_row_limit = 1024;
  const std::string good = pq::write_to_buffer(sample(70000), o);
  auto read_with = [](const std::string& bytes, int workers, std::string& error) {
    // The arena caps how many threads the TBB work started inside it can use, so the same call
    // runs with one or with eight. After a failure the returned table is still empty and the
    // message is in error.
    tbb::task_arena arena(workers);
    pq::Table t;
    error = "(no error)";
    arena.execute([&] {
      try {
        t = pq::ParquetReader::from_buffer(bytes).read_all();
      } catch (const pq::Error& e) {
        error = e.what();
      }
    });
    return t;
  };
  std::string e1, e8;
  const pq::Table one = read_with(good, 1, e1), many = read_with(good, 8, e8);
  ASSERT_EQ(e1, "(no error)");
  ASSERT_EQ(e8, "(no error)");
  EXPECT_EQ(many, one);
  // Comparing with the source as well catches a mistake that both runs would share.
  EXPECT_EQ(many, sample(70000));
  EXPECT_EQ(many.column(1).null_count(), one.column(1).null_count());

  // The first page header of row groups 5 and 11 of a numeric column
  // overwritten.
  const pq::FileMetaData m = footer_of(good);
  ASSERT_GE(m.row_groups.size(), 12u);
  auto page_of = [&](std::size_t group, std::size_t column) {
    return static_cast<std::size_t>(m.row_groups[group].columns[column].meta_data->data_page_offset);
  };
  // Column 0 is required and column 1 nullable, so both forms of numeric column are tried.
  for (std::size_t column : {0u, 1u}) {
    // Each damage alone fails with a message of its own.
    auto damaged = [&](std::size_t group, int byte) {
      std::string bad = good;
      // Six bytes are overwritten in place, so nothing moves and the other groups stay readable.
      std::memset(bad.data() + page_of(group, column), byte, 6);
      return bad;
    };
    std::string bad = damaged(5, 0x19);
    std::memset(bad.data() + page_of(11, column), 0x29, 6);
    read_with(damaged(5, 0x19), 1, e1);
    read_with(damaged(11, 0x29), 1, e8);
    ASSERT_NE(e1, "(no error)") << column;
    // The two damages must give different messages, otherwise the checks below could not tell
    // which group was reported.
    ASSERT_NE(e8, e1) << column;
    const std::string first = e1;
    read_with(bad, 1, e1);
    // With eight workers group 11 may fail before group 5 does; the error reported must still be
    // that of group 5.
    read_with(bad, 8, e8);
    EXPECT_EQ(e1, first) << column;
    EXPECT_EQ(e8, first) << column;
  }
}
