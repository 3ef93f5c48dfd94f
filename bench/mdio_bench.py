#!/usr/bin/python3
"""Helper of mdio_ingest_bench: writes the benchmark's MDIO store, or reads
its seismic array into numpy and prints the best of two wall times.

    mdio_bench.py write STORE     (float32 [512, 512, 1024], zstd, 64^3 chunks)
    mdio_bench.py read STORE
"""

import sys
import time

import numpy as np
import zarr
from numcodecs import Zstd

mode, path = sys.argv[1], sys.argv[2]
NI, NX, NS = 512, 512, 1024
if mode == "write":
    root = zarr.open_group(zarr.DirectoryStore(path), mode="w")
    root.attrs["createdOn"] = "2024-05-01T10:00:00"
    seismic = root.create_dataset("seismic", shape=(NI, NX, NS), chunks=(64, 64, 64), dtype="<f4",
                                  compressor=Zstd(level=1))
    seismic.attrs["_ARRAY_DIMENSIONS"] = ["inline", "crossline", "time"]
    rng = np.random.default_rng(3)
    for i in range(0, NI, 64):
        seismic[i:i + 64] = (rng.standard_normal((64, NX, NS)) * 100).astype("<f4")
    for name, n in (("inline", NI), ("crossline", NX)):
        root.create_dataset(name, data=np.arange(n, dtype="<i4")).attrs["_ARRAY_DIMENSIONS"] = [name]
    t = root.create_dataset("time", data=np.arange(NS, dtype="<f4") * 4)
    t.attrs["_ARRAY_DIMENSIONS"] = ["time"]
    t.attrs["unitsV1"] = {"time": "ms"}
    root.create_dataset("trace_mask", data=np.ones((NI, NX), dtype=bool), chunks=(128, 128))
    print(0)
else:
    a = zarr.open_group(zarr.DirectoryStore(path), mode="r")["seismic"]
    best = 1e9
    for _ in range(2):
        t = time.perf_counter()
        x = a[:]
        best = min(best, time.perf_counter() - t)
        del x
    print(best)
