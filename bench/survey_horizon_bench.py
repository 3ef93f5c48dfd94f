#!/usr/bin/python3
"""A horizon import into a survey as a user makes it: the same Petrel horizon
point export (30,000 points by default) committed with `vendor-commit` and
`targetSurveyAssetId` (planned once with `vendor-plan`) into post-stack
surveys of several sizes, each committed first through `vendor-commit` of an
OpendTect survey directory. Each size's import runs beside the same command
on the smallest survey, alternating, medians; then more imports into the
largest survey up to a tenth horizon.

    survey_horizon_bench.py QUARVEL [--sizes 0.25,1,4] [--rounds 5]
                            [--points 30000] [--dir DIR] [--imports 10]
                            [--keep-grid]

The surveys have 1,500 samples a trace and grow in inlines and crosslines,
so the horizon's own grid files grow with them; with --keep-grid every
survey has the smallest one's inlines and crosslines and grows in samples
a trace, so that only the amplitudes grow.

Run it with Debian's /usr/bin/python3 (python3-segyio, python3-numpy). DIR
(default: a folder under $TMPDIR) holds the generated surveys and the
projects: put it on the disk the figures are for, not a tmpfs. Reports, per
import: wall time, the bytes the process read and wrote (/proc/<pid>/io,
read before the process is reaped: rchar/wchar and the storage layer's
read_bytes/write_bytes), the disk it added (du -sb of the project, and the
file system's used blocks) and its peak extra disk, with the ratios of each
size against the smallest and the bounds they are held to.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_SURVEY = os.path.join(HERE, "..", "tests", "fixtures", "seismic", "make_horizon_survey.py")
NS = 1500


def used_bytes(path):
    s = os.statvfs(path)
    return (s.f_blocks - s.f_bfree) * s.f_frsize


def du(path):
    return int(subprocess.run(["du", "-sb", path], check=True, capture_output=True, text=True).stdout.split()[0])


class DiskWatch:
    def __init__(self, path):
        self.path, self.peak, self.stop = path, 0, False
        self.base = used_bytes(path)

    def run(self):
        while not self.stop:
            self.peak = max(self.peak, used_bytes(self.path) - self.base)
            time.sleep(0.005)


def next_second():
    # The same import again within one second is the same revision: each
    # timed import starts in a second of its own.
    start = int(time.time())
    while int(time.time()) == start:
        time.sleep(0.01)


def measured(cmd, project, cwd):
    """Wall time, /proc/<pid>/io and disk figures of one command."""
    next_second()
    before_du = du(project)
    watch = DiskWatch(project)
    thread = threading.Thread(target=watch.run)
    thread.start()
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # Waited for without reaping, so that its counters can still be read.
    os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOWAIT)
    wall = time.perf_counter() - start
    with open(f"/proc/{proc.pid}/io") as f:
        io = {k: int(v) for k, v in (line.split(": ") for line in f.read().split("\n") if line)}
    out, err = proc.communicate()
    watch.stop = True
    thread.join()
    if proc.returncode != 0:
        sys.exit(f"failed: {' '.join(cmd)}\n{err.decode()}")
    added_used = used_bytes(project) - watch.base
    return {"wall": wall, "rchar": io["rchar"], "wchar": io["wchar"], "read_bytes": io["read_bytes"],
            "write_bytes": io["write_bytes"], "du_added": du(project) - before_du, "used_added": added_used,
            "peak_extra": max(0, watch.peak - added_used)}


def vendor(quarvel, cwd, word, doc):
    out = subprocess.run([quarvel, word, "-"], cwd=cwd, input=json.dumps(doc), check=True, capture_output=True,
                         text=True).stdout
    return json.loads(out)


def prepare(quarvel, work, gib, points, grid_of=None):
    if grid_of is None:
        traces = int(gib * 2**30 / (4 * NS))
        ni = max(1, int(traces ** 0.5))
        nx = max(1, traces // ni)
        ns = NS
        name = f"survey-{gib:g}"
    else:
        ni, nx = grid_of
        ns = max(1, int(gib * 2**30 / (4 * ni * nx)))
        name = f"survey-{gib:g}-deep"
    root = os.path.join(work, name)
    subprocess.run(["/usr/bin/python3", MAKE_SURVEY, root, str(ni), str(nx), str(ns), str(min(points, ni * nx))],
                   check=True)
    project = os.path.join(root, "project")
    shutil.rmtree(project, ignore_errors=True)
    subprocess.run([quarvel, "create-project", project], check=True, stdout=subprocess.DEVNULL)
    plan = vendor(quarvel, root, "vendor-plan", {"vendor": "opendtect", "projectRoot": "Survey",
                                                 "selectedVendorObjectIds": ["seismic-segy:Seismic_data"]})
    binding = {"well_name": "Bench", "wellbore_name": "Bench survey", "uwi": None, "api": None,
               "operator_aliases": []}
    start = time.perf_counter()
    committed = vendor(quarvel, root, "vendor-commit",
                       {"plan": plan, "targetProjectRoot": "project", "binding": binding, "dryRun": False})
    commit_wall = time.perf_counter() - start
    survey = committed["importedAssets"][0]["assetId"]
    hplan = vendor(quarvel, root, "vendor-plan", {"vendor": "petrel", "projectRoot": "horizons",
                                                  "selectedVendorObjectIds": ["petrel-horizon-points:Top.dat"],
                                                  "targetProjectRoot": "project", "targetSurveyAssetId": survey})
    with open(os.path.join(root, "horizon-commit.json"), "w") as f:
        json.dump({"plan": hplan, "targetProjectRoot": "project", "targetSurveyAssetId": survey, "dryRun": False}, f)
    export = os.path.join(root, "horizons", "Seismic Interpretation (time)", "Top.dat")
    store_bytes = ni * nx * ns * 4
    print(f"{name}: {ni} x {nx} x {ns}, amplitudes {store_bytes / 1e9:.3f} GB, survey commit {commit_wall:.2f} s, "
          f"horizon export {os.path.getsize(export) / 1e6:.2f} MB ({min(points, ni * nx)} points)", flush=True)
    return {"name": name, "root": root, "project": project, "gib": gib, "store": store_bytes, "bins": ni * nx,
            "imports": 0}


def import_horizon(quarvel, s):
    s["imports"] += 1
    return measured([quarvel, "vendor-commit", "horizon-commit.json"], s["project"], s["root"])


def horizon_files(s):
    """The bytes one horizon adds to the revision: its grid files and the source copy."""
    export = os.path.join(s["root"], "horizons", "Seismic Interpretation (time)", "Top.dat")
    return s["bins"] * 5 + os.path.getsize(export)


def fmt(r):
    return (f"wall {r['wall']:.3f} s, read {r['rchar'] / 1e6:.1f} MB (storage {r['read_bytes'] / 1e6:.1f}), "
            f"written {r['wchar'] / 1e6:.1f} MB (storage {r['write_bytes'] / 1e6:.1f}), "
            f"disk added {r['du_added'] / 1e6:.2f} MB (used blocks {r['used_added'] / 1e6:.2f}), "
            f"peak extra {r['peak_extra'] / 1e6:.2f} MB")


def median_of(runs):
    return {k: statistics.median(r[k] for r in runs) for k in runs[0]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("quarvel")
    ap.add_argument("--sizes", default="0.25,1,4")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--points", type=int, default=30000)
    ap.add_argument("--imports", type=int, default=10)
    ap.add_argument("--keep-grid", action="store_true")
    ap.add_argument("--dir", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "quarvel-horizon-bench"))
    args = ap.parse_args()
    quarvel = os.path.abspath(args.quarvel)
    work = os.path.abspath(args.dir)
    os.makedirs(work, exist_ok=True)
    print(f"load before: {os.getloadavg()}", flush=True)
    sizes = [float(x) for x in args.sizes.split(",")]
    base = prepare(quarvel, work, sizes[0], args.points)
    grid = None
    if args.keep_grid:
        # The smallest survey's inlines and crosslines (its name has no suffix).
        with open(os.path.join(base["root"], "Survey", ".survey")) as f:
            ranges = dict(line.split(": ", 1) for line in f.read().split("\n") if ": " in line)
        grid = tuple(int(ranges[k].split("`")[1]) for k in ("In-line range", "Cross-line range"))
    surveys = [base] + [prepare(quarvel, work, g, args.points, grid) for g in sizes[1:]]
    # Untimed: the first import of each survey (the first horizon).
    for s in surveys:
        print(f"{s['name']} first import: {fmt(import_horizon(quarvel, s))}", flush=True)
    results = {s["name"]: [] for s in surveys}
    peer = {s["name"]: [] for s in surveys}
    for _ in range(args.rounds):
        for s in surveys[1:] or surveys:
            peer[s["name"]].append(import_horizon(quarvel, base))
            results[s["name"]].append(import_horizon(quarvel, s))
    print()
    for s in surveys[1:] or surveys:
        m, p = median_of(results[s["name"]]), median_of(peer[s["name"]])
        own = horizon_files(s)
        print(f"{s['name']} median: {fmt(m)}")
        print(f"  beside {base['name']} median: {fmt(p)}")
        print(f"  wall ratio {m['wall'] / p['wall']:.2f} (goal <= 1.25 at 4 GB); "
              f"disk added {m['du_added'] / 1e6:.2f} MB against the horizon's files {own / 1e6:.2f} MB "
              f"(goal <= +1 MB per copy); storage writes {m['write_bytes'] / 1e6:.2f} MB "
              f"(goal <= 3 x disk added + 1 MB); reads {m['rchar'] / 1e6:.2f} MB of "
              f"{s['store'] / 1e9:.2f} GB amplitudes", flush=True)
    big = surveys[-1]
    last = None
    while big["imports"] < args.imports:
        last = import_horizon(quarvel, big)
    if last:
        print(f"{big['name']} import #{big['imports']}: {fmt(last)}")
    print(f"load after: {os.getloadavg()}")


if __name__ == "__main__":
    main()
