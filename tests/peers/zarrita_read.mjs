// Reads whole Zarr arrays with zarrita and prints, per array, one line:
// "name base64" of its elements in C order, little-endian (bool as 0/1 bytes).
//   node zarrita_read.mjs STORE_DIR NAME...
import * as zarr from "zarrita";
import { FileSystemStore } from "@zarrita/storage";

const [dir, ...names] = process.argv.slice(2);
const store = new FileSystemStore(dir);
for (const name of names) {
  const arr = await zarr.open(zarr.root(store).resolve(name), { kind: "array" });
  let got = await zarr.get(arr);
  // A rank-0 array comes back as its one value.
  if (got === null || typeof got !== "object" || got.shape === undefined) {
    const Scalar = { bool: Uint8Array, int8: Int8Array, uint8: Uint8Array, int16: Int16Array, uint16: Uint16Array,
                     int32: Int32Array, uint32: Uint32Array, int64: BigInt64Array, uint64: BigUint64Array,
                     float32: Float32Array, float64: Float64Array }[arr.dtype];
    got = { data: Scalar.of(arr.dtype === "bool" ? Number(got) : got), shape: [], stride: [] };
  }
  const shape = got.shape;
  const n = shape.reduce((a, b) => a * b, 1);
  const data = got.data;
  const isBool = arr.dtype === "bool";
  const Ctor = isBool ? Uint8Array : data.constructor;
  const out = new Ctor(n);
  const idx = new Array(shape.length).fill(0);
  for (let k = 0; k < n; k++) {
    let off = 0;
    for (let d = 0; d < shape.length; d++) off += idx[d] * got.stride[d];
    const v = typeof data.get === "function" ? data.get(off) : data[off];
    out[k] = isBool ? (v ? 1 : 0) : v;
    for (let d = shape.length - 1; d >= 0; d--) {
      if (++idx[d] < shape[d]) break;
      idx[d] = 0;
    }
  }
  process.stdout.write(`${name} ${Buffer.from(out.buffer, out.byteOffset, out.byteLength).toString("base64")}\n`);
}
