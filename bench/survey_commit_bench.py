#!/usr/bin/python3
"""A SEG-Y survey committed into a fresh project as a user does it
(`vendor-commit` of an OpendTect survey directory), beside one `cp` of the
same file and `segyio.tools.cube` reading it into numpy, alternating, with
medians; and a qmvol store committed through `vendor-bridge-commit`, beside
one `cp -r` of the store plus one `cat` of it.

    survey_commit_bench.py QUARVEL [--gib 2] [--rounds 3] [--dir DIR]
                           [--tmpdir DIR] [--cpus 0-7] [--warmup 1]
    survey_commit_bench.py QUARVEL --floors --dir DISK_DIR --tmpfs TMPFS_DIR
                           [--gib 2] [--rounds 3] [--cpus 0-3]
    survey_commit_bench.py QUARVEL --rss 0.3,1.3,5 --dir DIR [--samples 10]
    survey_commit_bench.py QUARVEL --reads --dir DIR [--tmpdir DIR]

Run it with Debian's /usr/bin/python3 (python3-segyio, python3-numpy). DIR
holds the generated inputs and the projects (default: a folder under
/dev/shm); --tmpdir sets the import's TMPDIR (default: DIR, the project's
file system). --cpus pins every command (taskset) to the same CPUs, so that
`--cpus 0` is the one-worker figure. --warmup untimed rounds (cp and commit)
come first. Reports each command's median wall
time, the ratios, the import's peak resident memory and the peak extra disk
space it used beyond the input and the stores that stay.

--floors times the commit with the project in DISK_DIR (put it on a disk,
not a tmpfs) twice: (a) with TMPDIR on the project's file system, beside
`cp` of the file twice into the project's file system and `sync`; (b) with
TMPDIR in TMPFS_DIR, beside `cp` of the file into it, `cp` of that copy into
the project's file system, a second copy there, and `sync`. Each command
follows a `sync`, in turn with its floor; the commit is reported without and
with a `sync` after it inside the timing.

--rss commits generated surveys of the given millions of traces (few
samples each) and reports each commit's peak resident memory against 256 MiB
+ 32 bytes per trace. --reads commits once under strace and reports the bytes
read from the SEG-Y file (its own reads) against its size.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

import numpy as np
import segyio


def write_segy(path, ni, nx, ns):
    spec = segyio.spec()
    spec.iline, spec.xline = 189, 193
    spec.format = 1  # IBM floats
    spec.sorting = 2
    spec.samples = list(range(ns))
    spec.ilines = list(range(1, ni + 1))
    spec.xlines = list(range(1, nx + 1))
    rng = np.random.default_rng(7)
    with segyio.create(path, spec) as f:
        f.bin.update(hdt=4000, hns=ns)
        t = 0
        for i in range(ni):
            block = rng.standard_normal((nx, ns), dtype=np.float32)
            for j in range(nx):
                f.header[t] = {segyio.su.iline: i + 1, segyio.su.xline: j + 1,
                               segyio.su.cdpx: 600000 + 25 * j, segyio.su.cdpy: 6000000 + 25 * i,
                               segyio.su.scalco: 1, segyio.su.counit: 1, segyio.su.ns: ns, segyio.su.dt: 4000}
                f.trace[t] = block[j]
                t += 1


def write_segy_fast(path, ni, nx, ns):
    """The same kind of survey written with numpy alone (IEEE floats), for
    files of millions of short traces that segyio would write slowly."""
    rng = np.random.default_rng(7)
    binh = np.zeros(400, dtype=np.uint8)
    for offset, value in ((16, 4000), (20, ns), (24, 5)):
        binh[offset:offset + 2] = np.frombuffer(np.array([value], ">u2").tobytes(), np.uint8)
    with open(path, "wb") as f:
        f.write(b" " * 3200)
        f.write(binh.tobytes())
        for i in range(ni):
            h = np.zeros((nx, 240), dtype=np.uint8)
            j = np.arange(nx)

            def put(start, values, dtype):
                width = np.dtype(dtype).itemsize
                h[:, start - 1:start - 1 + width] = np.ascontiguousarray(
                    np.broadcast_to(values, (nx,)).astype(dtype)).view(np.uint8).reshape(nx, width)

            put(189, i + 1, ">i4")
            put(193, j + 1, ">i4")
            put(181, 600000 + 25 * j, ">i4")
            put(185, 6000000 + 25 * i, ">i4")
            put(71, 1, ">i2")
            put(89, 1, ">i2")
            put(115, ns, ">i2")
            put(117, 4000, ">i2")
            samples = rng.standard_normal((nx, ns), dtype=np.float32).astype(">f4").view(np.uint8)
            f.write(np.hstack([h, samples.reshape(nx, 4 * ns)]).tobytes())


def write_survey(root, ni, nx, ns, writer=None):
    os.makedirs(os.path.join(root, "Rawdata"), exist_ok=True)
    with open(os.path.join(root, ".survey"), "w") as f:
        f.write("dTect V7.0\nSurvey Info\nbenchmark\n!\nName: Bench\n"
                f"In-line range: 1`{ni}`1\nCross-line range: 1`{nx}`1\n"
                f"Z range: 0`{(ns - 1) * 0.004:.3f}`0.004`T\nSurvey Data Type: Only 3D\n"
                "Coordinate System.Projection.ID: EPSG`23031\n"
                "Coordinate System.Projection.Name: ED50 / UTM zone 31N\n!\n")
    path = os.path.join(root, "Rawdata", "Seismic_data.sgy")
    if not os.path.exists(path):
        (writer or write_segy)(path + ".part", ni, nx, ns)
        os.rename(path + ".part", path)
    return path


def tree_bytes(path):
    total = 0
    for dirpath, _, files in os.walk(path):
        for name in files:
            try:
                total += os.lstat(os.path.join(dirpath, name)).st_size
            except FileNotFoundError:
                pass
    return total


class DiskWatch:
    """The peak of the bytes used on a file system while a command runs."""

    def __init__(self, path):
        self.path, self.peak, self.stop = path, 0, False
        self.base = self.used()

    def used(self):
        s = os.statvfs(self.path)
        return (s.f_blocks - s.f_bfree) * s.f_frsize

    def run(self):
        while not self.stop:
            self.peak = max(self.peak, self.used() - self.base)
            time.sleep(0.01)


def timed(cmd, env=None, watch=None):
    thread = None
    if watch:
        thread = threading.Thread(target=watch.run)
        thread.start()
    start = time.perf_counter()
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - start
    if watch:
        watch.stop = True
        thread.join()
    if out.returncode != 0:
        sys.exit(f"failed: {' '.join(cmd)}\n{out.stderr}")
    peak_kib = int(out.stderr.strip().splitlines()[-1])
    return elapsed, peak_kib


def timed_wall(cmd, env=None):
    start = time.perf_counter()
    subprocess.run(cmd, env=env, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def prepare_commit(quarvel, survey, project, commit):
    """The commit request of the survey's SEG-Y into `project`."""
    import json
    binding = {"well_name": "Bench", "wellbore_name": "Bench survey", "uwi": None, "api": None,
               "operator_aliases": []}
    plan = subprocess.run([quarvel, "vendor-plan", "-"], check=True, capture_output=True, text=True,
                          input='{"vendor":"opendtect","projectRoot":"%s","selectedVendorObjectIds":'
                                '["seismic-segy:Seismic_data"]}' % survey).stdout
    with open(commit, "w") as f:
        json.dump({"plan": json.loads(plan), "dryRun": False, "targetProjectRoot": project, "binding": binding}, f)


def fresh_project(quarvel, project):
    shutil.rmtree(project, ignore_errors=True)
    subprocess.run([quarvel, "create-project", project], check=True, stdout=subprocess.DEVNULL)


def survey_shape(gib, ns):
    traces = int(gib * 2**30 / (240 + 4 * ns))
    ni = max(1, int(round(traces ** 0.5)))
    return ni, max(1, traces // ni)


def run_floors(args, quarvel, pin):
    """(a) and (b): the commit beside the floor of what it must move and flush."""
    work = os.path.abspath(args.dir)
    tmpfs = os.path.abspath(args.tmpfs)
    os.makedirs(work, exist_ok=True)
    os.makedirs(tmpfs, exist_ok=True)
    ns = 1500
    ni, nx = survey_shape(args.gib, ns)
    survey = os.path.join(work, f"Bench_{ni}x{nx}x{ns}")
    segy = write_survey(survey, ni, nx, ns)
    size = os.path.getsize(segy)
    project = os.path.join(work, "project")
    commit = os.path.join(work, "commit.json")
    prepare_commit(quarvel, survey, project, commit)
    disk_tmp = os.path.join(work, "tmp")
    os.makedirs(disk_tmp, exist_ok=True)
    print(f"load before: {os.getloadavg()}")
    print(f"SEG-Y {segy}: {size / 1e9:.3f} GB, {ni} x {nx} x {ns}; project on {work}; tmpfs {tmpfs}; "
          f"cpus {args.cpus or 'all'}")
    x1, x2, xt = (os.path.join(work, "copy1.sgy"), os.path.join(work, "copy2.sgy"),
                  os.path.join(tmpfs, "copy.sgy"))
    floors = {"a": f"cp {segy} {x1} && cp {segy} {x2} && sync",
              "b": f"cp {segy} {xt} && cp {xt} {x1} && cp {xt} {x2} && sync"}
    temporaries = {"a": disk_tmp, "b": tmpfs}
    rows = {k: {"floor": [], "commit": [], "commit+sync": []} for k in "ab"}

    def clean():
        for p in (x1, x2, xt):
            if os.path.exists(p):
                os.remove(p)

    for round_ in range(args.warmup + args.rounds):
        for k in "ab":
            clean()
            subprocess.run(["sync"], check=True)
            floor = timed_wall(pin + ["sh", "-c", floors[k]])
            clean()
            fresh_project(quarvel, project)
            subprocess.run(["sync"], check=True)
            env = dict(os.environ, TMPDIR=temporaries[k])
            t = timed_wall(pin + [quarvel, "vendor-commit", commit], env=env)
            t_sync = timed_wall(["sync"])
            if round_ >= args.warmup:
                rows[k]["floor"].append(floor)
                rows[k]["commit"].append(t)
                rows[k]["commit+sync"].append(t + t_sync)
    goals = {"a": 1.25, "b": 1.35}
    for k in "ab":
        r = rows[k]
        med = {n: statistics.median(v) for n, v in r.items()}
        pairs = [c / f for c, f in zip(r["commit"], r["floor"])]
        pairs_sync = [c / f for c, f in zip(r["commit+sync"], r["floor"])]
        label = "TMPDIR on the project's file system" if k == "a" else "TMPDIR on a tmpfs"
        print(f"({k}) {label}:")
        for n, v in r.items():
            print(f"    {n:12s} median {med[n]:.3f} s  runs {' '.join(f'{x:.3f}' for x in v)}")
        print(f"    commit / floor        = {med['commit'] / med['floor']:.2f} (pairs median "
              f"{statistics.median(pairs):.2f}; goal <= {goals[k]})")
        print(f"    commit+sync / floor   = {med['commit+sync'] / med['floor']:.2f} (pairs median "
              f"{statistics.median(pairs_sync):.2f})")
    shutil.rmtree(project, ignore_errors=True)
    print(f"load after: {os.getloadavg()}")


def run_rss(args, quarvel):
    """Peak resident memory of commits of surveys of millions of short traces."""
    work = os.path.abspath(args.dir)
    os.makedirs(work, exist_ok=True)
    ns = args.samples
    print(f"load before: {os.getloadavg()}")
    for millions in (float(m) for m in args.rss.split(",")):
        traces = int(millions * 1e6)
        ni = max(1, int(round(traces ** 0.5)))
        nx = max(1, traces // ni)
        survey = os.path.join(work, f"Rss_{ni}x{nx}x{ns}")
        segy = write_survey(survey, ni, nx, ns, writer=write_segy_fast)
        project = os.path.join(work, "project")
        commit = os.path.join(work, "commit.json")
        prepare_commit(quarvel, survey, project, commit)
        fresh_project(quarvel, project)
        tmpdir = os.path.abspath(args.tmpdir or os.path.join(work, "tmp"))
        os.makedirs(tmpdir, exist_ok=True)
        t, peak_kib = timed([quarvel, "vendor-commit", commit], env=dict(os.environ, TMPDIR=tmpdir))
        n = ni * nx
        bound = 256 * 2**20 + 32 * n
        print(f"{n:9d} traces ({os.path.getsize(segy) / 1e9:.2f} GB): peak RSS {peak_kib / 1024:.0f} MiB "
              f"= {peak_kib * 1024 / n:.1f} bytes per trace; bound {bound / 2**20:.0f} MiB "
              f"({'within' if peak_kib * 1024 <= bound else 'ABOVE'}); {t:.2f} s")
        shutil.rmtree(project, ignore_errors=True)
        if not args.keep:
            shutil.rmtree(survey, ignore_errors=True)
    print(f"load after: {os.getloadavg()}")


def run_reads(args, quarvel):
    """The bytes one commit reads from its SEG-Y file, counted by strace."""
    import glob
    import re
    work = os.path.abspath(args.dir)
    os.makedirs(work, exist_ok=True)
    ns = 1500
    ni, nx = survey_shape(args.gib, ns)
    survey = os.path.join(work, f"Bench_{ni}x{nx}x{ns}")
    segy = os.path.realpath(write_survey(survey, ni, nx, ns))
    size = os.path.getsize(segy)
    project = os.path.join(work, "project")
    commit = os.path.join(work, "commit.json")
    prepare_commit(quarvel, survey, project, commit)
    fresh_project(quarvel, project)
    tmpdir = os.path.abspath(args.tmpdir or os.path.join(work, "tmp"))
    os.makedirs(tmpdir, exist_ok=True)
    logs = os.path.join(work, "strace")
    shutil.rmtree(logs, ignore_errors=True)
    os.makedirs(logs)
    subprocess.run(["strace", "-ff", "-y", "-s", "0", "-e", "trace=read,pread64,readv,preadv,preadv2",
                    "-e", "signal=none", "-o", os.path.join(logs, "t"), quarvel, "vendor-commit", commit],
                   check=True, stdout=subprocess.DEVNULL, env=dict(os.environ, TMPDIR=tmpdir))
    call = re.compile(r"^\w+\((\d+)<([^>]*)>.*= (\d+)$")
    total = calls = 0
    for log in glob.glob(os.path.join(logs, "t.*")):
        with open(log) as f:
            for line in f:
                m = call.match(line.strip())
                if m and m.group(2) == segy:
                    total += int(m.group(3))
                    calls += 1
    shutil.rmtree(logs, ignore_errors=True)
    shutil.rmtree(project, ignore_errors=True)
    print(f"SEG-Y {size / 1e9:.3f} GB read {total / 1e9:.3f} GB in {calls} calls = {total / size:.3f} x its size "
          f"(goal <= 2.05)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("quarvel")
    ap.add_argument("--gib", type=float, default=2.0)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--dir", default="/dev/shm/quarvel-survey-bench")
    ap.add_argument("--tmpdir")
    ap.add_argument("--cpus", default=None)
    ap.add_argument("--warmup", type=int, default=1)
    ap.add_argument("--floors", action="store_true")
    ap.add_argument("--tmpfs", default="/dev/shm/quarvel-survey-bench-tmp")
    ap.add_argument("--rss")
    ap.add_argument("--samples", type=int, default=10)
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--reads", action="store_true")
    args = ap.parse_args()
    quarvel = os.path.abspath(args.quarvel)
    if args.floors:
        return run_floors(args, quarvel, ["taskset", "-c", args.cpus] if args.cpus else [])
    if args.rss:
        return run_rss(args, quarvel)
    if args.reads:
        return run_reads(args, quarvel)
    work = os.path.abspath(args.dir)
    os.makedirs(work, exist_ok=True)
    tmpdir = os.path.abspath(args.tmpdir or os.path.join(work, "tmp"))
    os.makedirs(tmpdir, exist_ok=True)
    pin = ["taskset", "-c", args.cpus] if args.cpus else []

    ns = 1500
    traces = int(args.gib * 2**30 / (240 + 4 * ns))
    ni = max(1, int(round((traces) ** 0.5)))
    nx = max(1, traces // ni)
    survey = os.path.join(work, f"Bench_{ni}x{nx}x{ns}")
    segy = write_survey(survey, ni, nx, ns)
    size = os.path.getsize(segy)
    env = dict(os.environ, TMPDIR=tmpdir)
    binding = {"well_name": "Bench", "wellbore_name": "Bench survey", "uwi": None, "api": None,
               "operator_aliases": []}
    plan = subprocess.run([quarvel, "vendor-plan", "-"], check=True, capture_output=True, text=True,
                          input='{"vendor":"opendtect","projectRoot":"%s","selectedVendorObjectIds":'
                                '["seismic-segy:Seismic_data"]}' % survey).stdout
    import json
    project = os.path.join(work, "project")
    commit = os.path.join(work, "commit.json")
    with open(commit, "w") as f:
        json.dump({"plan": json.loads(plan), "dryRun": False, "targetProjectRoot": project, "binding": binding}, f)
    cube_py = ("import segyio, sys\nwith segyio.open(sys.argv[1], iline=189, xline=193) as f:\n"
               "    c = segyio.tools.cube(f)\n")
    copy = os.path.join(work, "copy.sgy")

    print(f"load before: {os.getloadavg()}")
    print(f"SEG-Y {segy}: {size / 1e9:.3f} GB, {ni} x {nx} x {ns}; TMPDIR {tmpdir}; cpus {args.cpus or 'all'}")
    times = {"cp": [], "segyio": [], "commit": []}
    peaks, disk = [], []
    # Untimed first: on a virtual machine the first touch of guest memory the
    # host has not backed yet costs far more than any later one, and a fresh
    # machine would charge it to whichever command comes first.
    for _ in range(args.warmup):
        subprocess.run(["cp", segy, copy], check=True)
        os.remove(copy)
        shutil.rmtree(project, ignore_errors=True)
        subprocess.run([quarvel, "create-project", project], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([quarvel, "vendor-commit", commit], check=True, env=env, stdout=subprocess.DEVNULL)
    for _ in range(args.rounds):
        if os.path.exists(copy):
            os.remove(copy)
        times["cp"].append(timed(pin + ["cp", segy, copy])[0])
        os.remove(copy)
        times["segyio"].append(timed(pin + ["/usr/bin/python3", "-c", cube_py, segy])[0])
        shutil.rmtree(project, ignore_errors=True)
        subprocess.run([quarvel, "create-project", project], check=True, stdout=subprocess.DEVNULL)
        watch = DiskWatch(work)
        t, peak = timed(pin + [quarvel, "vendor-commit", commit], env=env, watch=watch)
        times["commit"].append(t)
        peaks.append(peak)
        stays = tree_bytes(project)
        disk.append(watch.peak - stays)
    med = {k: statistics.median(v) for k, v in times.items()}
    for k, v in times.items():
        print(f"{k:8s} median {med[k]:.3f} s  runs {' '.join(f'{x:.3f}' for x in v)}")
    print(f"commit / cp      = {med['commit'] / med['cp']:.2f}  (goal <= 2.0)")
    print(f"commit / segyio  = {med['commit'] / med['segyio']:.2f}  (goal <= 0.8)")
    print(f"commit peak RSS  = {max(peaks) / 1024:.0f} MiB")
    print(f"commit peak extra disk beyond what stays = {max(disk) / 1e9:.3f} GB (one store: {size / 1e9 * ns * 4 / (240 + 4 * ns):.3f} GB)")

    # A qmvol store through the bridge: the store the commit left, copied out.
    store_src = None
    for dirpath, dirs, _ in os.walk(os.path.join(project, "assets")):
        if "store" in dirs:
            store_src = os.path.join(dirpath, "store")
            break
    store = os.path.join(work, "export.qmvol")
    shutil.rmtree(store, ignore_errors=True)
    shutil.copytree(store_src, store)
    bridge = os.path.join(work, "bridge.json")
    bridge_project = os.path.join(work, "bridge-project")
    for obj in ("Bench_Stack",):
        os.makedirs(os.path.join(survey, "Seismics"), exist_ok=True)
        open(os.path.join(survey, "Seismics", f"{obj}.cbvs"), "wb").close()
        os.makedirs(os.path.join(survey, "Proc"), exist_ok=True)
        with open(os.path.join(survey, "Proc", f"{obj}_export.par"), "w") as f:
            f.write(f"dTect V7.0\nParameters\n!\nInput.ID: 100020.2\nOutput.File name: {obj}.sgy\n!\n")
    with open(bridge, "w") as f:
        json.dump({"bridgeRun": {"vendor": "opendtect", "projectRoot": survey,
                                 "vendorObjectId": "seismic-cbvs:Bench_Stack", "outputFormat": "qmvol_store",
                                 "outputPath": store, "overwriteExistingOutput": True},
                   "targetProjectRoot": bridge_project, "binding": binding, "dryRun": False}, f)
    floor1, floor2, bridged = [], [], []
    store_bytes = tree_bytes(store)
    for _ in range(args.rounds):
        a, b = os.path.join(work, "cpa"), os.path.join(work, "cpb")
        for p in (a, b):
            shutil.rmtree(p, ignore_errors=True)
        start = time.perf_counter()
        subprocess.run(pin + ["cp", "-r", store, a], check=True)
        subprocess.run(pin + ["sh", "-c", f"cat {store}/amplitude.bin > /dev/null"], check=True)
        one = time.perf_counter() - start
        subprocess.run(pin + ["cp", "-r", a, b], check=True)
        floor1.append(one)
        floor2.append(time.perf_counter() - start)
        for p in (a, b):
            shutil.rmtree(p, ignore_errors=True)
        # A fresh project each time, so that versions do not pile up.
        shutil.rmtree(bridge_project, ignore_errors=True)
        subprocess.run([quarvel, "create-project", bridge_project], check=True, stdout=subprocess.DEVNULL)
        bridged.append(timed(pin + [quarvel, "vendor-bridge-commit", bridge], env=env)[0])
    shutil.rmtree(bridge_project, ignore_errors=True)
    m1, m2, mb = statistics.median(floor1), statistics.median(floor2), statistics.median(bridged)
    print(f"qmvol store {store_bytes / 1e9:.3f} GB: bridge commit median {mb:.3f} s "
          f"(runs {' '.join(f'{x:.3f}' for x in bridged)})")
    print(f"  against cp -r + cat ({m1:.3f} s): {mb / m1:.2f}; against two cp -r + cat ({m2:.3f} s): {mb / m2:.2f}"
          f" (goal <= 1.25)")
    for p in (project, store):
        shutil.rmtree(p, ignore_errors=True)
    print(f"load after: {os.getloadavg()}")


if __name__ == "__main__":
    main()
