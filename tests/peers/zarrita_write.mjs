// Writes uncompressed, unsharded Zarr v3 arrays with zarrita; element k of
// each (C order) is given by the formula beside it, which the tests repeat.
//   node zarrita_write.mjs STORE_DIR
import * as zarr from "zarrita";
import { FileSystemStore } from "@zarrita/storage";

const store = new FileSystemStore(process.argv[2]);
const root = zarr.root(store);
await zarr.create(root);

async function write(name, shape, chunk_shape, data_type, Ctor, f, extra = {}) {
  const arr = await zarr.create(root.resolve(name), { shape, chunkShape: chunk_shape, dtype: data_type, ...extra });
  const n = shape.reduce((a, b) => a * b, 1);
  const data = new Ctor(n);
  for (let k = 0; k < n; k++) data[k] = f(k);
  const stride = shape.map((_, d) => shape.slice(d + 1).reduce((a, b) => a * b, 1));
  await zarr.set(arr, null, { data, shape, stride });
}

// int32: k * 3 - 100; float32: k / 4 - 7; uint16: k % 1000; float64: k * 1.5
await write("ints", [9, 7], [4, 3], "int32", Int32Array, (k) => k * 3 - 100, { fillValue: 0 });
await write("floats", [5, 6, 7], [2, 4, 3], "float32", Float32Array, (k) => k / 4 - 7,
            { fillValue: 0, dimensionNames: ["inline", "crossline", "time"] });
await write("u16", [40], [16], "uint16", Uint16Array, (k) => k % 1000, { fillValue: 0 });
await write("f64", [3, 3], [3, 3], "float64", Float64Array, (k) => k * 1.5, { fillValue: 0 });
