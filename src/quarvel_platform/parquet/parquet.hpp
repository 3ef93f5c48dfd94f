#pragma once
// Our Parquet layer: an in-memory column table (Float64 and Utf8 columns,
// nullable or required), a writer and a reader.
//
// Writing:
//   parquet::Table t({{"DEPT", parquet::ColumnType::Float64, true},
//                     {"NAME", parquet::ColumnType::Utf8, true}},
//                    {parquet::Column::float64({1.0, std::nullopt}),
//                     parquet::Column::utf8({"a", std::nullopt})});
//   parquet::WriterOptions o;           // Snappy, page statistics, ...
//   o.max_row_group_rows = 16384;
//   o.sorting_columns = {{0, false, false}};
//   parquet::write_file(path, t, o);
//
// Reading:
//   auto r = parquet::ParquetReader::open(path);
//   r.schema(); r.num_rows(); r.key_value_metadata();
//   for (const parquet::Table& batch : r.read_batches(8192)) ...
//
// Columns of other types (INT64, FLOAT, nested, repeated, ...) are listed in
// the reader's schema as ColumnType::Other with an Arrow-style type name
// ("Int64", "Float32", "Struct", ...) and carry no values: callers that need
// such a column refuse it with their own message. When an Arrow-based writer
// stored its schema ("ARROW:schema"), its types win: a text column written
// as large or dictionary-encoded strings is Other ("LargeUtf8",
// "Dictionary(Int32, Utf8)"). Every failure is thrown as parquet::Error.
//
// This header gathers the layer's three: the table (table.hpp), the writer
// (writer.hpp) and the reader (reader.hpp).

#include "quarvel_platform/parquet/reader.hpp"
#include "quarvel_platform/parquet/table.hpp"
#include "quarvel_platform/parquet/writer.hpp"
