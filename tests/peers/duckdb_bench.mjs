// Times DuckDB (one thread) writing and reading Parquet, for the benchmark
// in bench/parquet_bench.cpp. Loads <source.parquet> into a table (not
// timed), then times `COPY ... TO <target.parquet>` and, for each file
// given after it, a query that decodes every column of that file (scan)
// and a statement that reads the file whole into a table (materialise).
// Prints JSON: {"write_ms": best, "read_ms": {file: best}, "table_ms": {file: best}}.
// Usage: node duckdb_bench.mjs <repeats> <source.parquet> <target.parquet> <read-sql-template> <file>...
//   the template's {} is replaced by read_parquet('<file>').
import { DuckDBInstance } from '@duckdb/node-api';

const [repeats, source, target, template, ...reads] = process.argv.slice(2);
if (!template) {
  console.error('usage: node duckdb_bench.mjs <repeats> <source> <target> <read-sql-template> <file>...');
  process.exit(2);
}
const quote = (s) => "'" + s.replaceAll("'", "''") + "'";
const instance = await DuckDBInstance.create(':memory:', { threads: '1' });
const conn = await instance.connect();
await conn.run(`CREATE TABLE t AS SELECT * FROM read_parquet(${quote(source)})`);

async function best(fn) {
  let min = Infinity;
  for (let i = 0; i < Number(repeats); ++i) {
    const t0 = process.hrtime.bigint();
    await fn();
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    min = Math.min(min, ms);
  }
  return min;
}

const write_ms = await best(() => conn.run(`COPY t TO ${quote(target)} (FORMAT parquet, COMPRESSION snappy)`));
const read_ms = {};
const table_ms = {};
for (const f of reads) {
  const sql = template.replace('{}', `read_parquet(${quote(f)})`);
  read_ms[f] = await best(() => conn.runAndReadAll(sql));
  table_ms[f] = await best(async () => {
    await conn.run(`CREATE OR REPLACE TABLE m AS SELECT * FROM read_parquet(${quote(f)})`);
  });
  await conn.run('DROP TABLE m');
}
process.stdout.write(JSON.stringify({ write_ms, read_ms, table_ms }) + '\n');
