// Writes a Parquet file with an Arrow-based writer (arrow-rs, through
// parquet-wasm), which stores its Arrow schema under "ARROW:schema":
//   d   Float64                  1.5, null, NaN, -Infinity
//   s   Utf8                     "a", null, "é", ""
//   ls  LargeUtf8                the same texts
//   ds  Dictionary(Int32, Utf8)  "x", "y", "x", null
//   f   Float32                  1, 2, 3, 4
// or, with "encoded v1|v2", 30000 rows in 8000-row groups of small pages, in
// the non-default encodings (data page v2 and zstd for v2, gzip for v1):
//   depth  Float64 BYTE_STREAM_SPLIT    1000 + i / 2
//   val    Float64 PLAIN                null when i % 9 == 4, NaN when i % 13 == 0, else i / 4 - 7
//   code   Utf8 DELTA_BYTE_ARRAY        "WELL-" + i in 6 digits + ("-A" when i % 3 == 0, else "-B")
//   label  Utf8 DELTA_LENGTH_BYTE_ARRAY "ü" + i
//   zone   Utf8 dictionary              null when i % 5 == 2, else "zone-" + i % 40
// Usage: node arrow_write.mjs <out.parquet> [encoded v1|v2]
import { writeFileSync } from 'node:fs';
import { Table, vectorFromArray, tableToIPC, Float64, Float32, Utf8, LargeUtf8, Dictionary, Int32 } from 'apache-arrow';
import * as parquet from 'parquet-wasm';

const out = process.argv[2];
if (!out) {
  console.error('usage: node arrow_write.mjs <out.parquet>');
  process.exit(2);
}
function typesTable() {
  const texts = ['a', null, 'é', ''];
  return new Table({
    d: vectorFromArray([1.5, null, NaN, -Infinity], new Float64()),
    s: vectorFromArray(texts, new Utf8()),
    ls: vectorFromArray(texts, new LargeUtf8()),
    ds: vectorFromArray(['x', 'y', 'x', null], new Dictionary(new Utf8(), new Int32())),
    f: vectorFromArray([1, 2, 3, 4], new Float32()),
  });
}

function encodedTable() {
  const n = 30000;
  const col = (f) => Array.from({ length: n }, (_, i) => f(i));
  return new Table({
    depth: vectorFromArray(col((i) => 1000 + i / 2), new Float64()),
    val: vectorFromArray(col((i) => (i % 9 === 4 ? null : i % 13 === 0 ? NaN : i / 4 - 7)), new Float64()),
    code: vectorFromArray(col((i) => 'WELL-' + String(i).padStart(6, '0') + (i % 3 === 0 ? '-A' : '-B')), new Utf8()),
    label: vectorFromArray(col((i) => 'ü' + i), new Utf8()),
    zone: vectorFromArray(col((i) => (i % 5 === 2 ? null : 'zone-' + (i % 40))), new Utf8()),
  });
}

const encoded = process.argv[3] === 'encoded';
const v2 = process.argv[4] === 'v2';
const table = encoded ? encodedTable() : typesTable();
const wasmTable = parquet.Table.fromIPCStream(tableToIPC(table, 'stream'));
let props = new parquet.WriterPropertiesBuilder().setCompression(parquet.Compression.SNAPPY);
if (encoded) {
  props = new parquet.WriterPropertiesBuilder()
    .setCompression(v2 ? parquet.Compression.ZSTD : parquet.Compression.GZIP)
    .setWriterVersion(v2 ? parquet.WriterVersion.V2 : parquet.WriterVersion.V1)
    .setMaxRowGroupSize(8000)
    .setDataPageSizeLimit(4096)
    .setColumnDictionaryEnabled('depth', false)
    .setColumnEncoding('depth', parquet.Encoding.BYTE_STREAM_SPLIT)
    .setColumnDictionaryEnabled('val', false)
    .setColumnEncoding('val', parquet.Encoding.PLAIN)
    .setColumnDictionaryEnabled('code', false)
    .setColumnEncoding('code', parquet.Encoding.DELTA_BYTE_ARRAY)
    .setColumnDictionaryEnabled('label', false)
    .setColumnEncoding('label', parquet.Encoding.DELTA_LENGTH_BYTE_ARRAY);
}
writeFileSync(out, parquet.writeParquet(wasmTable, props.build()));
