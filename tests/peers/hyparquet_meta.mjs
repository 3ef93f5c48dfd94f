// Prints the footer of a Parquet file as another independent reader decodes
// it (row groups with their sorting columns, column chunk metadata), plus the
// page index of every column chunk, as JSON (64-bit integers as numbers,
// binary values as arrays of byte values).
// Usage: node hyparquet_meta.mjs <file.parquet>
import { readFileSync } from 'node:fs';
import * as hyparquet from 'hyparquet';

const path = process.argv[2];
if (!path) {
  console.error('usage: node hyparquet_meta.mjs <file.parquet>');
  process.exit(2);
}
const buf = readFileSync(path);
const bytes = buf.buffer.slice(buf.byteOffset, buf.byteOffset + buf.byteLength);
const meta = hyparquet.parquetMetadata(bytes);

const indexes = [];
for (const rg of meta.row_groups) {
  const perColumn = [];
  for (const cc of rg.columns) {
    const entry = {};
    if (cc.offset_index_offset !== undefined && hyparquet.readOffsetIndex) {
      const off = Number(cc.offset_index_offset);
      const reader = { view: new DataView(bytes, off, cc.offset_index_length), offset: 0 };
      entry.offset_index = hyparquet.readOffsetIndex(reader);
    }
    if (cc.column_index_offset !== undefined && hyparquet.readColumnIndex) {
      const off = Number(cc.column_index_offset);
      const reader = { view: new DataView(bytes, off, cc.column_index_length), offset: 0 };
      // Flat schemas only: the leaf is the element of that name.
      const element = meta.schema.find((e) => e.name === cc.meta_data.path_in_schema.at(-1));
      entry.column_index = hyparquet.readColumnIndex(reader, element);
    }
    perColumn.push(entry);
  }
  indexes.push(perColumn);
}

const out = JSON.stringify({ metadata: meta, indexes }, (key, value) => {
  if (typeof value === 'bigint') return Number(value);
  if (value instanceof Uint8Array) return Array.from(value);
  if (typeof value === 'number' && !Number.isFinite(value)) return String(value);
  return value;
});
process.stdout.write(out + '\n');
