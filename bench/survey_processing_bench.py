#!/usr/bin/python3
"""Processing runs on surveys of growing trace counts, as a user makes them:
generated post-stack surveys (short traces, so that the per-trace side files
weigh most) committed with `vendor-commit` of an OpendTect survey directory,
then, on each, a trace-local run (the guide's band-pass and AGC), a
post-stack neighbourhood run (the guide's similarity), and a subvolume run
and preview of the guide's 13 x 17-trace crop (inlines 104-116, crosslines
104-120, 0-80 ms, after an envelope). Reports each command's peak resident
memory against 256 MiB + 32 bytes a trace, the bytes it read
(/proc/<pid>/io, read before the process is reaped: read calls, and the
part of them that came from the disk; a file a command maps shows in
neither) and the disk it added;
the crop's run and preview on each larger survey beside the same crop on
the smallest one, alternating, medians; a second commit of the same SEG-Y
into the same project against its amplitude file plus its trace headers;
and a horizon import into a copy (`cp -a`) of the project against the
horizon's own files and against the same import in place.

    survey_processing_bench.py QUARVEL [--shapes 150x200,1500x2000,3000x4000]
                               [--samples 25] [--rounds 3] [--dir DIR]
                               [--recommit 1500x2000] [--horizon-copy 1500x2000]
                               [--keep] [--crops-only]

Run it with Debian's /usr/bin/python3 (python3-numpy). DIR (default: a
folder under $TMPDIR) holds the surveys and the projects and is also the
commands' TMPDIR: put it on the disk the figures are for, not a tmpfs. The
largest default survey is about 4 GB of SEG-Y and needs about 25 GB of disk
while it runs; each derived volume is removed once measured (--keep keeps
everything). --crops-only commits the surveys and times the crops only.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from survey_commit_bench import write_segy_fast, write_survey  # noqa: E402

CROP = {"inline_min": 104, "inline_max": 116, "xline_min": 104, "xline_max": 120, "z_min_ms": 0, "z_max_ms": 80}
# Crossline 112 (position 111) crosses the crop.
PREVIEW_SECTION = {"axis": "xline", "index": 111}
BAND_PASS_AGC = {"name": "Band-pass and AGC", "steps": [
    {"operation": {"bandpass_filter": {"f1_hz": 8, "f2_hz": 12, "f3_hz": 45, "f4_hz": 60, "phase": "zero",
                                       "window": "cosine_taper"}}},
    {"operation": {"agc_rms": {"window_ms": 100}}}]}
SIMILARITY = {"name": "Similarity", "operations": [
    {"similarity": {"window": {"gate_ms": 24, "inline_stepout": 1, "xline_stepout": 1}}}]}
CROP_PIPELINE = {"name": "Anticline window", "trace_local_pipeline": {"steps": [{"operation": "envelope"}]},
                 "crop": CROP}


def measured(cmd, cwd, env, stdin=None):
    """Wall time, peak resident memory and /proc/<pid>/io of one command.

    It runs under /usr/bin/time, whose figure is the command's own (a child
    forked from this Python process would count the parent's pages until it
    executes the command); the counters of /proc/<pid>/io of `time` include
    those of the command it has reaped."""
    start = time.perf_counter()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M"] + cmd, cwd=cwd, env=env,
                            stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if stdin:
        proc.stdin.write(stdin.encode())
        proc.stdin.close()
    # Large answers (a preview's samples) are drained while it runs.
    out = proc.stdout.read()
    err = proc.stderr.read()
    # Waited for without reaping, so that its counters can still be read.
    os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOWAIT)
    wall = time.perf_counter() - start
    with open(f"/proc/{proc.pid}/io") as f:
        io = {k: int(v) for k, v in (line.split(": ") for line in f.read().split("\n") if line)}
    _, status, _ = os.wait4(proc.pid, 0)
    if status != 0:
        sys.exit(f"failed: {' '.join(cmd)}\n{err.decode()}")
    peak_kib = int(err.decode().strip().splitlines()[-1])
    return {"wall": wall, "rss": peak_kib * 1024, "rchar": io["rchar"], "read_bytes": io["read_bytes"],
            "wchar": io["wchar"], "write_bytes": io["write_bytes"], "out": out.decode()}


def du(path):
    return int(subprocess.run(["du", "-sb", path], check=True, capture_output=True, text=True).stdout.split()[0])


def used_bytes(path):
    s = os.statvfs(path)
    return (s.f_blocks - s.f_bfree) * s.f_frsize


def write_horizon(root, ni, nx, points):
    """A Petrel horizon point export on the survey's grid (the SEG-Y's trace
    coordinates: 600000 + 25 j, 6000000 + 25 i)."""
    folder = os.path.join(root, "horizons", "Seismic Interpretation (time)")
    os.makedirs(folder, exist_ok=True)
    lines = ["# Petrel Points with attributes", "# Unit in X and Y direction: m", "# Unit in depth: ms", "VERSION 1"]
    for k in range(min(points, ni * nx)):
        i, j = divmod(k, nx)
        lines.append(f"{600000 + 25 * j:.2f} {6000000 + 25 * i:.2f} {40 + 0.01 * i + 0.005 * j:.3f}")
    with open(os.path.join(folder, "Top.dat"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return os.path.join(folder, "Top.dat")


class Survey:
    def __init__(self, quarvel, work, ni, nx, ns, env):
        self.quarvel, self.ni, self.nx, self.ns, self.env = quarvel, ni, nx, ns, env
        self.traces = ni * nx
        self.name = f"{ni}x{nx}x{ns}"
        self.root = os.path.join(work, self.name)
        os.makedirs(self.root, exist_ok=True)
        self.segy = write_survey(os.path.join(self.root, "Survey"), ni, nx, ns, writer=write_segy_fast)
        self.horizon = write_horizon(self.root, ni, nx, 30000)
        self.project = os.path.join(self.root, "project")
        shutil.rmtree(self.project, ignore_errors=True)
        subprocess.run([quarvel, "create-project", self.project], check=True, stdout=subprocess.DEVNULL)
        plan = self.vendor("vendor-plan", {"vendor": "opendtect", "projectRoot": "Survey",
                                           "selectedVendorObjectIds": ["seismic-segy:Seismic_data"]})
        binding = {"well_name": "Bench", "wellbore_name": "Bench survey", "uwi": None, "api": None,
                   "operator_aliases": []}
        self.commit_doc = json.dumps({"plan": plan, "targetProjectRoot": "project", "binding": binding,
                                      "dryRun": False})
        before = du(self.project)
        self.commit = self.run(["vendor-commit", "-"], self.commit_doc)
        self.commit["du_added"] = du(self.project) - before
        self.asset = json.loads(self.commit["out"])["importedAssets"][0]["assetId"]
        store = os.path.join(self.package(self.asset), "store")
        self.amplitude_bytes = os.path.getsize(os.path.join(store, "amplitude.bin"))
        self.header_bytes = os.path.getsize(os.path.join(store, "segy-export", "trace-headers.bin"))
        self.index_bytes = os.path.getsize(os.path.join(store, "segy-export", "trace-index.bin"))

    def vendor(self, word, doc):
        out = subprocess.run([self.quarvel, word, "-"], cwd=self.root, env=self.env, input=json.dumps(doc),
                             check=True, capture_output=True, text=True).stdout
        return json.loads(out)

    def run(self, args, stdin=None):
        return measured([self.quarvel] + args, self.root, self.env, stdin)

    def package(self, asset_id):
        return os.path.join(self.project, "assets", "seismic-trace-data", f"{asset_id}.quarvel-asset")

    def drop(self, asset_id):
        """The files of a derived version measured already (its rows stay)."""
        shutil.rmtree(self.package(asset_id), ignore_errors=True)
        shutil.rmtree(os.path.join(self.project, ".quarvel", "asset-revisions", asset_id), ignore_errors=True)

    def processing(self, word, pipeline, section=None, keep=False, collection=None):
        doc = {"source_asset_id": self.asset, "pipeline": pipeline}
        if section:
            doc["section"] = section
        if collection:
            doc["output_collection_name"] = collection
        before = du(self.project)
        r = self.run([word, "project", "-"], json.dumps(doc))
        r["du_added"] = du(self.project) - before
        if word.startswith("run-") and not keep:
            self.drop(json.loads(r["out"])["asset"]["id"])
        r["out"] = ""
        return r

    def bound(self):
        return 256 * 2**20 + 32 * self.traces


def fmt(r, survey=None):
    text = (f"{r['wall']:.3f} s, peak RSS {r['rss'] / 2**20:.0f} MiB, read {r['rchar'] / 1e6:.1f} MB "
            f"(storage {r['read_bytes'] / 1e6:.1f}), written {r['wchar'] / 1e6:.1f} MB")
    if "du_added" in r:
        text += f", disk added {r['du_added'] / 1e6:.1f} MB"
    if survey:
        bound = survey.bound()
        text += (f"; bound {bound / 2**20:.0f} MiB ({'within' if r['rss'] <= bound else 'ABOVE'}, "
                 f"{r['rss'] / survey.traces:.1f} bytes a trace)")
    return text


def median_of(runs):
    return {k: statistics.median(r[k] for r in runs) for k in runs[0] if k != "out"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("quarvel")
    ap.add_argument("--shapes", default="150x200,1500x2000,3000x4000")
    ap.add_argument("--samples", type=int, default=25)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--recommit", default="1500x2000")
    ap.add_argument("--horizon-copy", default="1500x2000")
    ap.add_argument("--dir", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "quarvel-processing-bench"))
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--crops-only", action="store_true")
    args = ap.parse_args()
    quarvel = os.path.abspath(args.quarvel)
    work = os.path.abspath(args.dir)
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp, exist_ok=True)
    env = dict(os.environ, TMPDIR=tmp)
    print(f"load before: {os.getloadavg()}", flush=True)
    surveys = []
    for shape in args.shapes.split(","):
        ni, nx = (int(v) for v in shape.split("x"))
        s = Survey(quarvel, work, ni, nx, args.samples, env)
        surveys.append(s)
        print(f"{s.name}: {s.traces} traces, SEG-Y {os.path.getsize(s.segy) / 1e9:.3f} GB, amplitudes "
              f"{s.amplitude_bytes / 1e6:.1f} MB, trace headers {s.header_bytes / 1e6:.1f} MB, index "
              f"{s.index_bytes / 1e6:.1f} MB", flush=True)
        print(f"  commit: {fmt(s.commit, s)}", flush=True)
        for label, word, pipeline, section in (
                ("trace-local run", "run-project-trace-local-processing", BAND_PASS_AGC, None),
                ("neighbourhood run", "run-project-post-stack-neighborhood-processing", SIMILARITY, None),
                ("subvolume run", "run-project-subvolume-processing", CROP_PIPELINE, None),
                ("subvolume preview", "preview-project-subvolume-processing", CROP_PIPELINE, PREVIEW_SECTION)):
            if args.crops_only and pipeline is not CROP_PIPELINE:
                continue
            r = s.processing(word, pipeline, section, keep=args.keep)
            print(f"  {label}: {fmt(r, s)}", flush=True)

    base = surveys[0]
    print(f"\nThe crop beside the same crop on {base.name}, alternating, medians of {args.rounds}:", flush=True)
    for s in surveys[1:]:
        for label, word, section in (("run", "run-project-subvolume-processing", None),
                                     ("preview", "preview-project-subvolume-processing", PREVIEW_SECTION)):
            own, peer = [], []
            for _ in range(args.rounds):
                peer.append(base.processing(word, CROP_PIPELINE, section, keep=args.keep))
                own.append(s.processing(word, CROP_PIPELINE, section, keep=args.keep))
            m, p = median_of(own), median_of(peer)
            print(f"  {s.name} crop {label}: {fmt(m)}", flush=True)
            print(f"    {base.name}: {fmt(p)}", flush=True)
            pairs = " ".join(f"{a['wall'] / b['wall']:.2f}" for a, b in zip(own, peer))
            fastest = min(r["wall"] for r in own) / min(r["wall"] for r in peer)
            print(f"    time ratio {m['wall'] / p['wall']:.2f} of the medians, {fastest:.2f} of the fastest "
                  f"(pairs {pairs}; goal <= 1.25 at 12 M traces), peak RSS {m['rss'] / 2**20:.0f} MiB "
                  f"(goal < 64 MiB)", flush=True)

    if args.crops_only:
        print(f"load after: {os.getloadavg()}")
        return
    for s in surveys:
        if s.name.startswith(args.recommit + "x"):
            before_used = used_bytes(s.project)
            before = du(s.project)
            r = s.run(["vendor-commit", "-"], s.commit_doc)
            # The new version is the survey from now on.
            s.asset = json.loads(r["out"])["importedAssets"][0]["assetId"]
            added = du(s.project) - before
            used = used_bytes(s.project) - before_used
            goal = 1.1 * s.amplitude_bytes + s.header_bytes
            print(f"\n{s.name} committed again, unchanged: {fmt(r, s)}; disk added {added / 1e6:.1f} MB by du "
                  f"(which counts a file of two names once; the file system's used blocks grew by "
                  f"{used / 1e6:.1f} MB, other writers on it included), against 1.1 x amplitudes + trace headers "
                  f"= {goal / 1e6:.1f} MB ({'within' if added <= goal else 'ABOVE'}); the first commit added "
                  f"{s.commit['du_added'] / 1e6:.1f} MB", flush=True)

    s = next(s for s in surveys if s.name.startswith(args.horizon_copy + "x"))
    copy = s.project + "-copy"
    shutil.rmtree(copy, ignore_errors=True)
    subprocess.run(["cp", "-a", s.project, copy], check=True)

    def import_horizon(project):
        root = os.path.basename(project)
        hplan = s.vendor("vendor-plan", {"vendor": "petrel", "projectRoot": "horizons",
                                         "selectedVendorObjectIds": ["petrel-horizon-points:Top.dat"],
                                         "targetProjectRoot": root, "targetSurveyAssetId": s.asset})
        doc = json.dumps({"plan": hplan, "targetProjectRoot": root, "targetSurveyAssetId": s.asset, "dryRun": False})
        before_used = used_bytes(project)
        before = du(project)
        r = s.run(["vendor-commit", "-"], doc)
        return r, du(project) - before, used_bytes(project) - before_used

    r, added, used = import_horizon(copy)
    # The same import into the project it was copied from: what the horizon's
    # own files cost where the store's recorded identity still holds.
    r_in_place, added_in_place, _ = import_horizon(s.project)
    own = s.traces * 5 + os.path.getsize(s.horizon)
    print(f"\nhorizon import into a copy of the {s.name} project: {fmt(r, s)}; disk added {added / 1e6:.1f} MB by du, "
          f"{used / 1e6:.1f} MB of used blocks, storage writes {r['write_bytes'] / 1e6:.1f} MB, against the "
          f"horizon's own files ({own / 1e6:.1f} MB: 5 bytes a trace and the export) + 1 MB = "
          f"{(own + 1e6) / 1e6:.1f} MB, or {(2 * own + 1e6) / 1e6:.1f} MB with them in both the new revision and the "
          f"visible store", flush=True)
    goal = added_in_place + 1e6
    print(f"  the same import in place: {fmt(r_in_place, s)}, disk added {added_in_place / 1e6:.1f} MB by du; the copy's "
          f"{added / 1e6:.1f} MB against it + 1 MB = {goal / 1e6:.1f} MB ({'within' if added <= goal else 'ABOVE'}), "
          f"time {r['wall'] / r_in_place['wall']:.2f} x", flush=True)
    if not args.keep:
        shutil.rmtree(copy, ignore_errors=True)
    print(f"load after: {os.getloadavg()}")


if __name__ == "__main__":
    main()
