// Writes a Parquet file with an Arrow-based writer (arrow-rs, through
// parquet-wasm), which stores its Arrow schema under "ARROW:schema":
//   d   Float64                  1.5, null, NaN, -Infinity
//   s   Utf8                     "a", null, "é", ""
//   ls  LargeUtf8                the same texts
//   ds  Dictionary(Int32, Utf8)  "x", "y", "x", null
//   f   Float32                  1, 2, 3, 4
// Usage: node arrow_write.mjs <out.parquet>
import { writeFileSync } from 'node:fs';
import { Table, vectorFromArray, tableToIPC, Float64, Float32, Utf8, LargeUtf8, Dictionary, Int32 } from 'apache-arrow';
import * as parquet from 'parquet-wasm';

const out = process.argv[2];
if (!out) {
  console.error('usage: node arrow_write.mjs <out.parquet>');
  process.exit(2);
}
const texts = ['a', null, 'é', ''];
const table = new Table({
  d: vectorFromArray([1.5, null, NaN, -Infinity], new Float64()),
  s: vectorFromArray(texts, new Utf8()),
  ls: vectorFromArray(texts, new LargeUtf8()),
  ds: vectorFromArray(['x', 'y', 'x', null], new Dictionary(new Utf8(), new Int32())),
  f: vectorFromArray([1, 2, 3, 4], new Float32()),
});
const wasmTable = parquet.Table.fromIPCStream(tableToIPC(table, 'stream'));
const props = new parquet.WriterPropertiesBuilder().setCompression(parquet.Compression.SNAPPY).build();
writeFileSync(out, parquet.writeParquet(wasmTable, props));
