#!/usr/bin/python3
"""The NumPy side of bench/gather_bench.cpp: the float32 reference kernels of
the tests (tests/fixtures/gathers/gather_reference.py), timed.

  gather_numpy_peer.py store IN OUT CASE GATHERS
      processes the first GATHERS gathers of the qmgath store IN gather by
      gather (read from a memory map, written into the preallocated file OUT)
      and prints "seconds S gathers G"
  gather_numpy_peer.py semblance DIR
      the semblance panel of DIR/{offsets.f64,axis.f32,amps.f32,velocities.f32};
      prints "seconds S"
"""
import json
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "gathers"))
import gather_reference as ref  # noqa: E402


def main(argv):
    if argv[1] == "store":
        src, out, case_path, count = argv[2], argv[3], argv[4], int(argv[5])
        with open(case_path) as f:
            operations = json.load(f)["operations"]
        with open(os.path.join(src, "manifest.json")) as f:
            manifest = json.load(f)
        ni, nx, ns = manifest["volume"]["shape"]
        offsets = np.asarray(manifest["gather_axis_values"], dtype=np.float64)
        axis = np.asarray(manifest["volume"]["axes"]["sample_axis_ms"], dtype=np.float32)
        nt = len(offsets)
        data = np.memmap(os.path.join(src, "amplitude.bin"), dtype="<f4", mode="r").reshape(ni * nx, nt, ns)
        count = min(count, ni * nx)
        t0 = time.perf_counter()
        with open(out, "r+b") as f:
            for g in range(count):
                gather = np.array(data[g])
                ref.apply_operations(gather, offsets, axis, operations)
                os.pwrite(f.fileno(), gather.tobytes(), g * nt * ns * 4)
        print(f"seconds {time.perf_counter() - t0} gathers {count}")
    elif argv[1] == "semblance":
        offsets, axis, amps = ref.load_gather(argv[2])
        velocities = np.fromfile(os.path.join(argv[2], "velocities.f32"), dtype="<f4")
        t0 = time.perf_counter()
        ref.semblance_panel(amps, offsets, axis, velocities)
        print(f"seconds {time.perf_counter() - t0}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
