#!/usr/bin/python3
"""Seed corpus for fuzz_zarr from the test fixtures: every committed v3
array and a few v2 arrays written by python3-zarr.

    fuzz/zarr_seeds.py OUT_DIR
"""

import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
fixtures = os.path.join(os.path.dirname(here), "tests", "fixtures", "zarr")
out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def seed(name, v3, array_dir, limit=6):
    meta = "zarr.json" if v3 else ".zarray"
    parts = [bytes([1 if v3 else 0]) + open(os.path.join(array_dir, meta), "rb").read()]
    files = []
    for base, _, names in os.walk(array_dir):
        for n in names:
            if n != meta and not n.startswith("."):
                files.append(os.path.relpath(os.path.join(base, n), array_dir))
    for key in sorted(files)[:limit]:
        parts.append(key.encode() + b"\n" + open(os.path.join(array_dir, key), "rb").read())
    with open(os.path.join(out, name), "wb") as fh:
        fh.write(b"\n--\n".join(parts))


v3 = os.path.join(fixtures, "v3")
for name in sorted(os.listdir(v3)):
    if os.path.isdir(os.path.join(v3, name)):
        seed("v3_" + name, True, os.path.join(v3, name))

with tempfile.TemporaryDirectory() as tmp:
    subprocess.run(["/usr/bin/python3", os.path.join(fixtures, "make_v2.py"), tmp], check=True)
    store = os.path.join(tmp, "store")
    for group in ["blosc", "codecs", "layout", "missing", "types"]:
        names = [n for n in sorted(os.listdir(os.path.join(store, group))) if not n.startswith(".")]
        for name in names[::3]:
            seed(f"v2_{group}_{name}", False, os.path.join(store, group, name))
