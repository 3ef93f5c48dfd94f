// Writes a Zarr v3 MDIO-style store with zarrita: "seismic" float32
// [4, 3, 6] with dimension names, its three axis arrays, a bool
// "trace_mask" and float64 "cdp-x" / "cdp-y". No ".zattrs" anywhere.
// Element k (C order) of "seismic" is k / 4 - 7; inline i is 10 + i,
// crossline j is 20 + 2j, sample s is 2s ms; the mask is live unless
// (i + j) % 3 == 2; x = 1000 + 25 i, y = 2000 + 12.5 j.
//   node zarrita_mdio_write.mjs STORE_DIR
import * as zarr from "zarrita";
import { FileSystemStore } from "@zarrita/storage";

const store = new FileSystemStore(process.argv[2]);
const root = zarr.root(store);
await zarr.create(root);

async function write(name, shape, chunk_shape, dtype, Ctor, f, extra = {}) {
  const arr = await zarr.create(root.resolve(name), { shape, chunkShape: chunk_shape, dtype, fillValue: 0, ...extra });
  const n = shape.reduce((a, b) => a * b, 1);
  const data = new Ctor(n);
  for (let k = 0; k < n; k++) data[k] = f(k);
  const stride = shape.map((_, d) => shape.slice(d + 1).reduce((a, b) => a * b, 1));
  await zarr.set(arr, null, { data, shape, stride });
}

await write("seismic", [4, 3, 6], [3, 2, 4], "float32", Float32Array, (k) => k / 4 - 7,
            { dimensionNames: ["inline", "crossline", "time"] });
await write("inline", [4], [4], "int32", Int32Array, (k) => 10 + k);
await write("crossline", [3], [3], "int32", Int32Array, (k) => 20 + 2 * k);
await write("time", [6], [6], "float32", Float32Array, (k) => 2 * k);
const arr = await zarr.create(root.resolve("trace_mask"), { shape: [4, 3], chunkShape: [2, 2], dtype: "bool" });
const mask = new zarr.BoolArray(new Uint8Array(12));
for (let k = 0; k < 12; k++) mask.set(k, (Math.floor(k / 3) + (k % 3)) % 3 !== 2);
await zarr.set(arr, null, { data: mask, shape: [4, 3], stride: [3, 1] });
await write("cdp-x", [4, 3], [4, 3], "float64", Float64Array, (k) => 1000 + 25 * Math.floor(k / 3));
await write("cdp-y", [4, 3], [4, 3], "float64", Float64Array, (k) => 2000 + 12.5 * (k % 3));
