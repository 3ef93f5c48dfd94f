#!/usr/bin/python3
"""The segyio side of bench/section_bench.cpp.

  section_segyio_peer.py write PATH NI NX NS
      writes a SEG-Y file of NI inlines x NX crosslines x NS samples (IEEE
      floats, inline and crossline numbers from 1), amplitude
      ((i * 31 + x * 7 + s) % 1000) / 1000.
  section_segyio_peer.py read PATH KIND INDEX MMAP
      in this fresh process: opens the file and reads inline, crossline or
      depth slice INDEX (0-based) with segyio (through its mmap when MMAP is
      1); prints "ms MS" for the open and the read.
"""
import sys
import time

import numpy as np
import segyio


def write(path, ni, nx, ns):
    i = np.arange(ni, dtype=np.int64)[:, None, None]
    x = np.arange(nx, dtype=np.int64)[None, :, None]
    s = np.arange(ns, dtype=np.int64)[None, None, :]
    data = (((i * 31 + x * 7 + s) % 1000) / 1000.0).astype(np.float32)
    segyio.tools.from_array3D(path, data, iline=189, xline=193, format=5, dt=2000)


def read(path, kind, index, use_mmap):
    t0 = time.perf_counter()
    with segyio.open(path, iline=189, xline=193) as f:
        if use_mmap:
            f.mmap()
        if kind == "inline":
            data = f.iline[f.ilines[index]]
        elif kind == "xline":
            data = f.xline[f.xlines[index]]
        else:
            data = f.depth_slice[index]
        checksum = float(data.ravel()[len(data.ravel()) // 2])
    print(f"ms {(time.perf_counter() - t0) * 1000:.3f} value {checksum}")


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], *map(int, sys.argv[3:6]))
    else:
        read(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5] == "1")
