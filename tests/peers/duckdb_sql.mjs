// Runs SQL statements in one in-memory DuckDB and exits: a whole process for
// the benchmarks to time against ours. `threads` is a number or "default"
// (DuckDB's own choice, every core).
// Usage: node duckdb_sql.mjs <threads|default> "<sql>" ["<sql>" ...]
import { DuckDBInstance } from '@duckdb/node-api';

const [threads, ...statements] = process.argv.slice(2);
if (!threads || statements.length === 0) {
  console.error('usage: node duckdb_sql.mjs <threads|default> "<sql>" ...');
  process.exit(2);
}
const options = threads === 'default' ? {} : { threads: String(threads) };
const instance = await DuckDBInstance.create(':memory:', options);
const conn = await instance.connect();
for (const sql of statements) await conn.run(sql);
