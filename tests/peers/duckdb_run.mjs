// Runs SQL statements in one in-memory DuckDB (single thread) and prints the
// rows of the last one as JSON, each value tagged so nothing is lost:
//   "d:<16 hex digits>"  a JS number (DOUBLE, FLOAT, narrow integers) as its 64-bit bits
//   "i:<decimal>"        an integer
//   "s:<text>"           a string
//   "o:<text>"           anything else, as DuckDB renders it
//   null                 SQL NULL
// Usage: node duckdb_run.mjs "<sql>" ["<sql>" ...]
import { DuckDBInstance } from '@duckdb/node-api';

function tag(v) {
  if (v === null || v === undefined) return null;
  if (typeof v === 'number') {
    const view = new DataView(new ArrayBuffer(8));
    view.setFloat64(0, v);
    return 'd:' + view.getBigUint64(0).toString(16).padStart(16, '0');
  }
  if (typeof v === 'bigint') return 'i:' + v.toString();
  if (typeof v === 'string') return 's:' + v;
  if (typeof v === 'boolean') return 'o:' + String(v);
  return 'o:' + String(v);
}

const statements = process.argv.slice(2);
if (statements.length === 0) {
  console.error('usage: node duckdb_run.mjs "<sql>" ...');
  process.exit(2);
}
const instance = await DuckDBInstance.create(':memory:', { threads: '1' });
const conn = await instance.connect();
let reader = null;
for (const sql of statements) reader = await conn.runAndReadAll(sql);
const names = reader.columnNames();
const types = reader.columnTypes().map((t) => t.toString());
const rows = reader.getRows().map((r) => r.map(tag));
process.stdout.write(JSON.stringify({ columns: names, types, rows }) + '\n');
