#!/usr/bin/python3
"""The python3-zarr side of bench/zarr_bench.cpp.

    zarr_bench.py write DIR      writes the [512, 512, 512] float32 array DIR/a
    zarr_bench.py time DIR N     best of N: whole read and the 64 tile columns,
                                 as JSON {"whole_ms": …, "tiles_ms": …}
Blosc runs on one thread.
"""

import json
import sys
import time

import numpy as np
import zarr
from numcodecs import blosc
from numcodecs.blosc import Blosc

blosc.use_threads = False
blosc.set_nthreads(1)
N, TILE = 512, 64

mode, path = sys.argv[1], sys.argv[2]
if mode == "write":
    # Seismic-like traces: a few smooth wavelets whose amplitude drifts across
    # the survey, plus a little noise, so the data compresses as real data does.
    z = zarr.open_array(path + "/a", mode="w", shape=(N, N, N), chunks=(64, 64, 128), dtype="<f4",
                        compressor=Blosc(cname="lz4", clevel=5, shuffle=Blosc.SHUFFLE))
    rng = np.random.default_rng(7)
    t = np.arange(N, dtype=np.float32)
    for i in range(0, N, 64):
        ii = np.arange(i, i + 64, dtype=np.float32)[:, None, None]
        xx = np.arange(N, dtype=np.float32)[None, :, None]
        amp = 1000 * (1 + 0.3 * np.sin(ii / 37 + xx / 53))
        block = amp * (np.sin(t / 7 + ii / 11) + 0.5 * np.sin(t / 3.1 + xx / 17))
        block += rng.normal(0, 5, block.shape)
        z[i:i + 64] = np.round(block.astype(np.float32), 1)
else:
    z = zarr.open_array(path + "/a", mode="r")
    repeats = int(sys.argv[3])

    def best(f):
        b = 1e300
        for _ in range(repeats):
            t0 = time.perf_counter()
            f()
            b = min(b, (time.perf_counter() - t0) * 1000)
        return b

    def tiles():
        for i in range(0, N, TILE):
            for x in range(0, N, TILE):
                z[i:i + TILE, x:x + TILE, :]

    print(json.dumps({"whole_ms": best(lambda: z[...]), "tiles_ms": best(tiles)}))
