#!/usr/bin/python3
"""Power cuts on the publishing roads.

usage: roads.py CUTFS QUARVEL ROAD[:VARIANT]...

ROAD is one of las, tops, compute, survey, horizon, processing, wells;
VARIANT is alone (the road's command by itself) or beside (a second writer
of the same asset or collection started while the first holds the catalog's
write lock, and let go once it waits for the first: QUARVEL_TEST_STOP_AT
stages, no sleeps); without one both run.

Each variant runs its commands once on a cutfs mount (the project, and
$TMPDIR, on it), with the log on. Then for each cut point (every logged
operation, or an even spread of POWERCUT_CUTS of them for the large roads)
and each model of powercut.py, the state the cut leaves is built, served
on the same mount (same paths, same inode numbers) and, once per distinct
state:
  - the commands that had reported success before the cut have their
    catalog rows on stable storage;
  - a reading command runs (it settles what the cut left) and must
    succeed; then the catalog passes its integrity check, no row the cut
    left committed is lost, every asset's visible package equals its newest
    revision (files, bytes and the catalog's manifest), and every revision
    row's folder is whole (as built, byte for byte);
  - a writing command of the same road runs and must succeed; then the same
    checks, plus: staging empty, no package or revision folder without its
    row, every collection's versions in one line, and for an in-place update
    the new revision carries the files of the revision that was active
    before it (nothing of a cut publication, no lost update).

VARIANT steps kills the road's command at each step of the publication's
fault hook in turn (QUARVEL_FAULT_KILL_AT_STEP=1, 2, ... until a run
completes) and cuts the power right there: it tells which steps a power cut
leaves bad. That is the check that the test sees a flush missing: build
with one taken out (the staging folder's flush after an entry is made, the
catalog folder's after a commit, or any a publication's repair relies on)
and the steps after it, and the roads, go bad under the model it matters to.

Prints the counts and the bad cuts grouped by kind; every bad cut (road,
variant, model, the operation after which the power was cut, what was
wrong) goes to the file POWERCUT_FINDINGS when it is set. Exits 1 when there
is any. Also read: POWERCUT_MODELS (a comma-separated subset of ordered,
strict; both by default), POWERCUT_CUTS (the spread of a large road, 200),
POWERCUT_SCRATCH (where the mounts and states go; /dev/shm when writable),
and, to look into one state, POWERCUT_KEEP=MODEL:CUT (copies that state as
cut and after the commands to /tmp/powercut-kept-ROAD), POWERCUT_SHOW_OPS=1
(lists the logged operations) and POWERCUT_PROFILE=1 (seconds by phase).
"""

import contextlib
import hashlib
import json
import os
import queue
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import powercut  # noqa: E402

SOURCE = os.environ.get("QUARVEL_SOURCE_ROOT", os.path.dirname(os.path.dirname(HERE)))
PY = "/usr/bin/python3"
DEFAULT_CUTS = 200


class SetupError(Exception):
    pass


# ---------------------------------------------------------------- inputs

def vary(path, out, old, new):
    text = open(path).read()
    if old not in text:
        raise SetupError(f"{path}: {old!r} not found to vary")
    with open(out, "w") as f:
        f.write(text.replace(old, new, 1))


def prepare_inputs(folder, project, sample):
    """The source files and requests every road reads, outside the mount;
    the seismic sample is written once into `sample` (it is the same every
    time) and copied."""
    if not os.path.isdir(sample):
        subprocess.run([PY, os.path.join(SOURCE, "examples", "make_seismic_sample.py"), sample], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.copytree(sample, folder, symlinks=True)
    ex = os.path.join(SOURCE, "examples", "requests")
    j = lambda name: os.path.join(folder, name)  # noqa: E731
    las = os.path.join(SOURCE, "examples", "sample.las")
    shutil.copy(las, j("a.las"))
    vary(las, j("b.las"), " 78.5312", " 79.5312")
    vary(las, j("c.las"), " 78.5312", " 80.5312")
    tops = j("tops/Well_A_lithostratigraphy.txt")
    shutil.copy(tops, j("tops-a.txt"))
    vary(tops, j("tops-b.txt"), "292.0\t", "293.0\t")
    vary(tops, j("tops-c.txt"), "292.0\t", "294.0\t")
    shutil.copy(os.path.join(ex, "import-tops-source-with-binding.json"), j("binding.json"))
    for name in ("vendor-commit", "vendor-commit.wells", "vendor-commit.horizons"):
        doc = json.load(open(os.path.join(ex, name + ".json")))
        doc["targetProjectRoot"] = project
        if name == "vendor-commit.wells":
            # Two of the well's objects: a command that publishes more than
            # one asset, at half the cost of all four.
            doc["plan"]["plannedImports"] = [o for o in doc["plan"]["plannedImports"]
                                             if o["vendorObjectId"] in ("well:Well_A", "well-markers:Well_A")]
        json.dump(doc, open(j(name + ".json"), "w"))
    # Horizon exports: the anticline again with other times, a deeper and a
    # shallower horizon, each in its own export folder.
    anticline = j("horizons/Seismic Interpretation (time)/Anticline.dat")
    for export, name, shift in (("horizons_b", "Anticline", 1.5), ("horizons_d", "Deeper", 60.0),
                                ("horizons_s", "Syncline", -40.0)):
        os.makedirs(j(f"{export}/Seismic Interpretation (time)"))
        with open(anticline) as src, open(j(f"{export}/Seismic Interpretation (time)/{name}.dat"), "w") as out:
            for line in src:
                parts = line.split()
                if len(parts) == 3 and parts[0][0].isdigit():
                    line = f"{parts[0]} {parts[1]} {float(parts[2]) + shift:.3f}\n"
                out.write(line)
        text = open(j("vendor-commit.horizons.json")).read()
        text = text.replace('"horizons/', f'"{export}/').replace('"horizons"', f'"{export}"')
        text = text.replace("Anticline.dat", f"{name}.dat")
        with open(j(f"horizon-{name.lower()}{'-b' if export == 'horizons_b' else ''}.json"), "w") as f:
            f.write(text)
    for name in ("run-project-trace-local-processing", "preview-project-trace-local-processing",
                 "run-project-compute"):
        shutil.copy(os.path.join(ex, name + ".json"), j(name + ".json"))


def with_survey(inputs, name, survey, out, edit=None):
    text = open(os.path.join(inputs, name)).read().replace("@SURVEY@", survey).replace("@LOG@", survey)
    doc = json.loads(text)
    if edit:
        edit(doc)
    path = os.path.join(inputs, out)
    json.dump(doc, open(path, "w"))
    return path


# ---------------------------------------------------------------- the mount and the commands

class Mount:
    def __init__(self, cutfs, quarvel, work, inputs):
        self.cutfs, self.quarvel, self.work, self.inputs = cutfs, quarvel, work, inputs
        self.backing = os.path.join(work, "backing")
        self.mnt = os.path.join(work, "mnt")
        self.project = os.path.join(self.mnt, "project")
        os.makedirs(self.backing)
        os.makedirs(self.mnt)
        subprocess.run([cutfs, self.backing, self.mnt], check=True)
        self.served = self.backing
        os.mkdir(os.path.join(self.mnt, "tmp"))
        self.env = dict(os.environ, TMPDIR=os.path.join(self.mnt, "tmp"))
        self.env.pop("QUARVEL_TEST_STOP_AT", None)
        self.env.pop("QUARVEL_FAULT_KILL_AT_STEP", None)

    def control(self, text):
        # What the kernel holds is written back first: the log gets it
        # before the command, and the backing folder holds it.
        powercut.syncfs(self.mnt)
        with open(os.path.join(self.mnt, ".cutfs-control"), "w") as c:
            c.write(text + "\n")

    def unmount(self):
        if subprocess.run(["fusermount3", "-u", self.mnt], check=False).returncode != 0:
            subprocess.run(["fusermount3", "-uz", self.mnt], check=False)

    def run(self, args, check=True):
        p = subprocess.run([self.quarvel] + args, cwd=self.inputs, env=self.env, capture_output=True, text=True,
                           timeout=600)
        powercut.syncfs(self.mnt)
        if check and p.returncode != 0:
            raise SetupError(f"{' '.join(args)}: status {p.returncode}: {p.stderr.strip()}")
        return p

    def start(self, args, stop_at=None, kill_at=None):
        env = dict(self.env)
        if stop_at:
            env["QUARVEL_TEST_STOP_AT"] = stop_at
        if kill_at:
            env["QUARVEL_FAULT_KILL_AT_STEP"] = str(kill_at)
        return subprocess.Popen([self.quarvel] + args, cwd=self.inputs, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)

    def changes(self):
        powercut.syncfs(self.mnt)
        with open(os.path.join(self.mnt, ".cutfs-control")) as c:
            return int(c.read().split()[1])

    def serve(self, folder, mapping):
        self.control(f"serve {folder} {mapping}")
        self.served = folder


def proc_state(pid):
    try:
        stat = open(f"/proc/{pid}/stat").read()
    except OSError:
        return ""
    return stat.rsplit(")", 1)[1].split()[0]


def blocked_on_lock(pid):
    try:
        lines = open("/proc/locks").read().splitlines()
    except OSError:
        return False
    return any("->" in line and line.split("->", 1)[1].split()[3] == str(pid) for line in lines)


def await_condition(what, cond, proc):
    deadline = time.monotonic() + 600
    while True:
        got = cond()
        if got:
            return got
        if proc.poll() is not None:
            raise SetupError(f"{what}: the command ended first: {proc.stderr.read().strip()}")
        if time.monotonic() > deadline:
            raise SetupError(f"{what}: not within 600 s")
        time.sleep(0.002)


def committed_rows(catalog, uri_mode="ro"):
    """Asset and revision ids of a catalog (read only)."""
    con = sqlite3.connect(f"file:{catalog}?mode={uri_mode}", uri=True, timeout=60)
    try:
        assets = {r[0] for r in con.execute("SELECT id FROM assets")}
        revisions = {r[0] for r in con.execute("SELECT id FROM asset_revisions")}
    finally:
        con.close()
    return assets, revisions


# ---------------------------------------------------------------- roads

class Road:
    """setup(m) runs before the log; first(m)/second(m) are the logged
    commands; reader(m)/writer(m) run after each cut."""
    large = False
    in_place = False

    def __init__(self, m):
        self.m = m
        self.facts = {}

    def setup(self):
        pass

    def reader(self):
        return ["project-summary", self.m.project]


class LasRoad(Road):
    def first(self):
        return ["import-las-asset", self.m.project, "a.las", "GR run"]

    def second(self):
        return ["import-las-asset", self.m.project, "b.las", "GR run"]

    def writer(self):
        return ["import-las-asset", self.m.project, "c.las", "GR run"]


class TopsRoad(Road):
    def _tops(self, f):
        return ["import-tops-source-with-binding", self.m.project, f, "binding.json", "Tops", "kb"]

    def first(self):
        return self._tops("tops-a.txt")

    def second(self):
        return self._tops("tops-b.txt")

    def writer(self):
        return self._tops("tops-c.txt")


class ComputeRoad(Road):
    def setup(self):
        out = json.loads(self.m.run(["import-las-asset", self.m.project, "a.las", "GR run"]).stdout)
        log = out["asset"]["id"]
        for window, name in ((5, "ma-5.json"), (3, "ma-3.json"), (7, "ma-7.json")):
            def edit(doc, window=window):
                doc["parameters"]["window"]["Number"] = window
            self.facts[window] = with_survey(self.m.inputs, "run-project-compute.json", log, name, edit)

    def first(self):
        return ["run-project-compute", self.m.project, self.facts[5]]

    def second(self):
        return ["run-project-compute", self.m.project, self.facts[3]]

    def writer(self):
        return ["run-project-compute", self.m.project, self.facts[7]]


class SurveyRoad(Road):
    large = True

    def first(self):
        return ["vendor-commit", "vendor-commit.json"]

    second = writer = first


class WellsRoad(Road):
    large = True

    def first(self):
        return ["vendor-commit", "vendor-commit.wells.json"]

    second = writer = first


class SeismicRoad(Road):
    large = True

    def setup(self):
        out = json.loads(self.m.run(["vendor-commit", "vendor-commit.json"]).stdout)
        self.survey = out["importedAssets"][0]["assetId"]
        self.preview = with_survey(self.m.inputs, "preview-project-trace-local-processing.json", self.survey,
                                   "preview.json")

    def reader(self):
        return ["preview-project-trace-local-processing", self.m.project, self.preview]


class ProcessingRoad(SeismicRoad):
    def setup(self):
        super().setup()

        def agc(window):
            def edit(doc):
                doc["pipeline"]["steps"][1]["operation"]["agc_rms"]["window_ms"] = window
            return edit
        self.run_a = with_survey(self.m.inputs, "run-project-trace-local-processing.json", self.survey, "run-a.json")
        self.run_c = with_survey(self.m.inputs, "run-project-trace-local-processing.json", self.survey, "run-c.json",
                                 agc(150))

    def first(self):
        return ["run-project-trace-local-processing", self.m.project, self.run_a]

    second = first

    def writer(self):
        return ["run-project-trace-local-processing", self.m.project, self.run_c]


class HorizonRoad(SeismicRoad):
    in_place = True
    # What a horizon import rewrites besides the grids of the horizon it imports.
    rewritten = {"asset_manifest.json", "metadata.json", "store/manifest.json", "store/horizons/manifest.json"}

    def setup(self):
        super().setup()
        self.requests = {}
        for name in ("horizon-anticline", "horizon-anticline-b", "horizon-deeper", "horizon-syncline"):
            src = "vendor-commit.horizons.json" if name == "horizon-anticline" else name + ".json"
            self.requests[name] = with_survey(self.m.inputs, src, self.survey, name + ".survey.json")
        self.m.run(["vendor-commit", self.requests["horizon-anticline"]])

    def first(self):
        return ["vendor-commit", self.requests["horizon-anticline-b"]]

    def second(self):
        return ["vendor-commit", self.requests["horizon-deeper"]]

    def writer(self):
        return ["vendor-commit", self.requests["horizon-syncline"]]

    # The files the writer's import may change: its own horizon's, and the documents.
    def may_change(self, rel):
        return rel in self.rewritten or rel.startswith("store/horizons/syncline") or rel == "sources/Syncline.dat"


ROADS = {"las": LasRoad, "tops": TopsRoad, "compute": ComputeRoad, "survey": SurveyRoad, "wells": WellsRoad,
         "processing": ProcessingRoad, "horizon": HorizonRoad}


# ---------------------------------------------------------------- the logged run

def run_logged(m, road, variant, log, kill_at=None):
    """The road's commands with the log on; returns [(mark, committed rows)]
    for those that reported success (a command killed at `kill_at` did not)."""
    catalog = os.path.join(m.project, "catalog.sqlite")
    done = []
    m.control("log " + log)
    try:
        if variant == "alone":
            p = m.start(road.first(), kill_at=kill_at)
            out, err = p.communicate()
            if kill_at and p.returncode == -signal.SIGKILL:
                return done
            if p.returncode != 0:
                raise SetupError(f"{' '.join(road.first())}: status {p.returncode}: {err.strip()}")
            # Read before the mark: a row read is committed before it.
            done.append(("end first", committed_rows(catalog)))
            m.control("mark end first")
        else:
            started = []
            try:
                run_beside(m, road, catalog, done, started)
            finally:
                # A set-up that failed half way leaves no writer stopped on the mount.
                for p in started:
                    if p.poll() is None:
                        p.kill()
                        p.wait()
    finally:
        m.control("nolog")
    return done


def run_beside(m, road, catalog, done, started):
    """The first writer stopped holding the catalog's write lock, the second
    started and let go once it waits for the first, then the first let go."""
    first = m.start(road.first(), stop_at="catalog-write-locked:1")
    started.append(first)
    await_condition("the first writer's catalog write lock", lambda: proc_state(first.pid) == "T", first)
    second = m.start(road.second(), stop_at="staging-entry-wait:1")
    started.append(second)

    def waiting():
        if proc_state(second.pid) == "T":
            return "staging entry"
        return "catalog write lock" if blocked_on_lock(second.pid) else None
    road.facts["second waits for"] = await_condition("the second writer waits", waiting, second)
    if proc_state(second.pid) == "T":
        os.kill(second.pid, signal.SIGCONT)
    os.kill(first.pid, signal.SIGCONT)
    ended = queue.Queue()
    for label, p in (("first", first), ("second", second)):
        threading.Thread(target=lambda label=label, p=p: ended.put((label, p, p.communicate())), daemon=True).start()
    for _ in range(2):
        label, p, (out, err) = ended.get()
        if p.returncode != 0:
            raise SetupError(f"the {label} writer: status {p.returncode}: {err.strip()}")
        done.append(("end " + label, committed_rows(catalog)))
        m.control("mark end " + label)


# ---------------------------------------------------------------- checks

_digests = {}


def file_digest(path):
    """The digest of a file's bytes (a link: of its target), kept while the
    file is unchanged: its inode, size and times key it."""
    st = os.lstat(path)
    key = (st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns)
    d = _digests.get(key)
    if d is None:
        if os.path.islink(path):
            d = "link:" + os.readlink(path)
        else:
            with open(path, "rb") as f:
                d = hashlib.sha256(f.read()).hexdigest()
        _digests[key] = d
    return d


def tree_files(path):
    """{relative path: digest} of a file or folder (a file: its own at "";
    an empty folder: its path with a slash)."""
    if os.path.islink(path) or os.path.isfile(path):
        return {"": file_digest(path)}
    out = {}
    for base, dirs, files in os.walk(path):
        for name in files:
            full = os.path.join(base, name)
            out[full[len(path) + 1:]] = file_digest(full)
        for name in dirs:
            full = os.path.join(base, name)
            if os.path.islink(full):
                out[full[len(path) + 1:]] = file_digest(full)
            elif not os.listdir(full):
                out[full[len(path) + 1:] + "/"] = ""
    return out


def tree_size(path):
    if os.path.isfile(path):
        return os.path.getsize(path)
    return sum(os.path.getsize(os.path.join(b, f)) for b, _, fs in os.walk(path) for f in fs)


def differences(a, b, shown):
    if not os.path.lexists(a) and not os.path.lexists(b):
        return [f"{shown}: missing from both"]
    if not os.path.lexists(a):
        return [f"{shown}: missing from the visible package"]
    if not os.path.lexists(b):
        return [f"{shown}: missing from the revision"]
    ta, tb = tree_files(a), tree_files(b)
    out = []
    for rel in sorted(set(ta) | set(tb)):
        name = f"{shown}/{rel}" if rel else shown
        if rel not in ta:
            out.append(f"{name}: only in the revision")
        elif rel not in tb:
            out.append(f"{name}: only in the visible package")
        elif ta[rel] != tb[rel]:
            out.append(f"{name}: bytes differ from the revision")
    return out


VERSIONS_OUT_OF_LINE = """
    WITH v AS (SELECT id, collection_id, status, json_extract(manifest_json, '$.supersedes') AS supersedes,
                      row_number() OVER (PARTITION BY collection_id ORDER BY created_at_unix_seconds, rowid) AS n,
                      count(*) OVER (PARTITION BY collection_id) AS total
               FROM assets)
    SELECT v.id FROM v LEFT JOIN v AS before ON before.collection_id = v.collection_id AND before.n = v.n - 1
    WHERE v.supersedes IS NOT before.id OR (v.n = v.total) != (v.status != 'superseded')"""


class Catalog:
    """What a project's catalog holds (opened in place: no command is running)."""

    def __init__(self, root, copy_to=None):
        path = os.path.join(root, "catalog.sqlite")
        self.ok, self.error = True, None
        if copy_to:
            # The state a cut left, read without changing it: a hot journal
            # is rolled back in the copy.
            os.makedirs(copy_to)
            for suffix in ("", "-journal"):
                if os.path.exists(path + suffix):
                    shutil.copy(path + suffix, os.path.join(copy_to, "catalog.sqlite" + suffix))
            path = os.path.join(copy_to, "catalog.sqlite")
        self.assets, self.revisions, self.integrity, self.out_of_line = {}, {}, None, []
        if not os.path.exists(path):
            self.ok, self.error = False, "no catalog file"
            return
        try:
            con = sqlite3.connect(path, timeout=5)
            self.integrity = con.execute("PRAGMA integrity_check").fetchone()[0]
            for id_, status, coll, pkg, manifest in con.execute(
                    "SELECT id, status, collection_id, package_rel_path, manifest_json FROM assets"):
                self.assets[id_] = {"status": status, "collection": coll, "package": pkg, "manifest": manifest}
            for id_, asset, parent, rev in con.execute(
                    "SELECT id, asset_id, parent_revision_id, revision_json FROM asset_revisions "
                    "ORDER BY created_at_unix_seconds, rowid"):
                self.revisions[id_] = {"asset": asset, "parent": parent, "json": json.loads(rev)}
            self.out_of_line = [r[0] for r in con.execute(VERSIONS_OUT_OF_LINE)]
            con.close()
        except sqlite3.Error as e:
            self.ok, self.error = False, f"catalog unreadable: {e}"

    def newest_revision(self, asset):
        newest = None
        for id_, r in self.revisions.items():
            if r["asset"] == asset:
                newest = id_
        return newest


def visible_paths(manifest):
    paths = ["metadata.json", "asset_manifest.json"]
    for d in manifest.get("bulk_data_descriptors") or []:
        if d["relative_path"] not in paths:
            paths.append(d["relative_path"])
    return paths


def check_project(root, cat, built, label):
    """The checks after a command: integrity, packages against revisions,
    whole revision folders."""
    faults = []
    if not cat.ok:
        return [f"{label}: {cat.error}"]
    if cat.integrity != "ok":
        faults.append(f"{label}: integrity_check: {cat.integrity}")
    for asset, a in sorted(cat.assets.items()):
        rev = cat.newest_revision(asset)
        if rev is None:
            faults.append(f"{label}: asset {asset} has no revision row")
            continue
        snap = os.path.join(root, cat.revisions[rev]["json"]["package_snapshot_rel_path"])
        pkg = os.path.join(root, a["package"])
        manifest = json.loads(a["manifest"])
        for rel in visible_paths(manifest):
            for d in differences(os.path.join(pkg, rel), os.path.join(snap, rel), rel):
                faults.append(f"{label}: asset {asset} ({a['status']}), visible {d} {rev}")
        try:
            shown = json.load(open(os.path.join(pkg, "asset_manifest.json")))
            if shown != manifest:
                faults.append(f"{label}: asset {asset}: visible asset_manifest.json is not the catalog's manifest")
        except (OSError, ValueError) as e:
            faults.append(f"{label}: asset {asset}: visible asset_manifest.json unreadable: {e}")
    for rev, r in cat.revisions.items():
        rel = r["json"]["package_snapshot_rel_path"]
        folder = os.path.join(root, rel)
        if not os.path.isdir(folder):
            faults.append(f"{label}: revision {rev}: folder missing")
            continue
        if rev in built:
            for d in differences(folder, built[rev], "revision"):
                faults.append(f"{label}: revision {rev}: {d.replace('the visible package', 'the cut state')}")
        for blob in ("data_blob", "metadata_blob"):
            b = r["json"].get(blob)
            if b and os.path.lexists(os.path.join(folder, b["relative_path"])):
                size = tree_size(os.path.join(folder, b["relative_path"]))
                if b.get("byte_count") is not None and size != b["byte_count"]:
                    faults.append(f"{label}: revision {rev}: {b['relative_path']} holds {size} bytes, "
                                  f"its row says {b['byte_count']}")
            elif b:
                faults.append(f"{label}: revision {rev}: {b['relative_path']} missing")
    return faults


def check_clean(root, cat, label):
    faults = []
    staging = os.path.join(root, ".quarvel", "staging")
    if os.path.isdir(staging) and os.listdir(staging):
        faults.append(f"{label}: staging not empty: {sorted(os.listdir(staging))}")
    packages = {a["package"] for a in cat.assets.values()}
    assets_dir = os.path.join(root, "assets")
    for kind in sorted(os.listdir(assets_dir)) if os.path.isdir(assets_dir) else []:
        for name in sorted(os.listdir(os.path.join(assets_dir, kind))):
            if f"assets/{kind}/{name}" not in packages:
                faults.append(f"{label}: package folder assets/{kind}/{name} has no asset row")
    revs = {r["json"]["package_snapshot_rel_path"] for r in cat.revisions.values()}
    store = os.path.join(root, ".quarvel", "asset-revisions")
    for asset in sorted(os.listdir(store)) if os.path.isdir(store) else []:
        for rev in sorted(os.listdir(os.path.join(store, asset))):
            if f".quarvel/asset-revisions/{asset}/{rev}" not in revs:
                faults.append(f"{label}: revision folder {asset}/{rev} has no revision row")
    if cat.out_of_line:
        faults.append(f"{label}: versions out of line: {cat.out_of_line}")
    return faults


def check_kept(before, after, label):
    """No committed row lost: the asset rows, and the revision rows of
    committed assets, that `before` holds."""
    faults = []
    for asset in sorted(set(before.assets) - set(after.assets)):
        faults.append(f"{label}: committed asset row {asset} lost")
    for rev, r in sorted(before.revisions.items()):
        if r["asset"] in before.assets and rev not in after.revisions:
            faults.append(f"{label}: committed revision row {rev} of {r['asset']} lost")
    return faults


def check_in_place(road, root, s1, s2, label):
    """The writer's new revision of the updated asset carries every file of
    the revision active before it, but those the writer rewrites."""
    faults = []
    for asset in s1.assets:
        old, new = s1.newest_revision(asset), s2.newest_revision(asset)
        if old == new or old is None or new is None:
            continue
        if s2.revisions[new]["parent"] != old:
            faults.append(f"{label}: asset {asset}: new revision {new} has parent {s2.revisions[new]['parent']}, "
                          f"not the active {old}")
        a = tree_files(os.path.join(root, s1.revisions[old]["json"]["package_snapshot_rel_path"]))
        b = tree_files(os.path.join(root, s2.revisions[new]["json"]["package_snapshot_rel_path"]))
        for rel in sorted(a):
            if road.may_change(rel) or rel.startswith(".quarvel/"):
                continue
            if rel not in b:
                faults.append(f"{label}: asset {asset}: {rel} of the active revision is gone from the next one")
            elif a[rel] != b[rel]:
                faults.append(f"{label}: asset {asset}: {rel} differs between the active revision and the next")
    return faults


def state_digest(folder, mapping):
    """Names, kinds, bytes and reported inode numbers of a folder as served."""
    reported = {}
    for line in open(mapping):
        b, r, _, _ = line.split()
        reported[int(b)] = int(r)
    h = hashlib.sha256()
    for base, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(dirs) + sorted(files):
            full = os.path.join(base, name)
            st = os.lstat(full)
            ino = reported.get(st.st_ino, st.st_ino | (1 << 40))
            h.update(f"{full[len(folder):]}\0{st.st_mode:o}\0{ino}\0".encode())
            if name in files:
                h.update(file_digest(full).encode())
    return h.hexdigest()


# ---------------------------------------------------------------- one variant

class Outcome:
    def __init__(self, road, variant, models):
        self.road, self.variant = road, variant
        self.ops = 0
        self.cuts = 0
        self.states = {m: 0 for m in models}
        self.distinct = {m: 0 for m in models}
        self.bad = {m: 0 for m in models}
        self.findings = []  # (model, cut text, faults)
        self.writer_runs = 0
        self.seconds = 0.0
        self.second_waits = None


@contextlib.contextmanager
def road_on_mount(cutfs, quarvel, road_name, work, scratch):
    """A cutfs mount in `work` with the road's project set up on it; gone
    with `work` afterwards."""
    m = None
    try:
        m = Mount(cutfs, quarvel, work, os.path.join(work, "inputs"))
        prepare_inputs(m.inputs, m.project, os.path.join(scratch, "sample"))
        road = ROADS[road_name](m)
        m.run(["create-project", m.project])
        road.setup()
        yield m, road
    finally:
        if m:
            m.unmount()
        shutil.rmtree(work, ignore_errors=True)


def exercise(cutfs, quarvel, road_name, variant, scratch, max_cuts, models):
    started = time.monotonic()
    out = Outcome(road_name, variant, models)
    work = tempfile.mkdtemp(prefix=f"powercut-{road_name}-{variant}.", dir=scratch)
    with road_on_mount(cutfs, quarvel, road_name, work, scratch) as (m, road):
        rp, done, built = logged_run(m, road, variant, work)
        out.second_waits = road.facts.get("second waits for")
        points = rp.cut_points()
        if road.large and len(points) > max_cuts:
            points = powercut.spread(points, max_cuts)
        judge(m, road, rp, done, built, [-1] + points, models, out, work)
    out.seconds = time.monotonic() - started
    return out


def exercise_steps(cutfs, quarvel, road_name, scratch, models):
    """The road's command killed at each step of the publication's fault
    hook (QUARVEL_FAULT_KILL_AT_STEP=N) until one completes, and the power
    cut right there: the state after the last operation of the killed run.
    Prints which steps leave a bad state under which model."""
    started = time.monotonic()
    outcomes = []
    base = tempfile.mkdtemp(prefix=f"powercut-{road_name}-steps.", dir=scratch)
    try:
        step = 1
        while True:
            out = Outcome(road_name, f"killed at step {step}", models)
            work = os.path.join(base, f"step-{step}")
            os.mkdir(work)
            with road_on_mount(cutfs, quarvel, road_name, work, scratch) as (m, road):
                rp, done, built = logged_run(m, road, "alone", work, kill_at=step)
                judge(m, road, rp, done, built, [len(rp.ops) - 1], models, out, work)
            outcomes.append(out)
            if done:  # the run completed: no step left to kill at
                break
            step += 1
            if step > 400:
                raise SetupError("no run completed within 400 steps")
    finally:
        shutil.rmtree(base, ignore_errors=True)
    bad = {mdl: [o.variant.rsplit(" ", 1)[1] for o in outcomes if o.bad[mdl]] for mdl in models}
    print(f"powercut {road_name} steps: {len(outcomes) - 1} steps killed, then the power cut "
          + "; ".join(f"{mdl}: bad after steps {' '.join(bad[mdl]) or 'none'}" for mdl in models)
          + f" ({time.monotonic() - started:.1f} s)")
    return outcomes


def logged_run(m, road, variant, work, kill_at=None):
    """The road's commands once, logged; the replay, the commands that
    reported success (with the rows committed by then) and the revision
    folders as built."""
    powercut.syncfs(m.mnt)
    snapshot = powercut.Snapshot(m.backing)
    log = os.path.join(work, "ops.log")
    done = run_logged(m, road, variant, log, kill_at)
    rp = powercut.Replay(snapshot, powercut.read_log(log))
    if os.environ.get("POWERCUT_SHOW_OPS"):
        marks_at = {}
        for at, text in rp.marks:
            marks_at.setdefault(at, []).append(text)
        for i in range(len(rp.ops) + 1):
            for text in marks_at.get(i, []):
                print(f"  -- mark {text}", file=sys.stderr)
            if i < len(rp.ops):
                print("  " + rp.describe(i), file=sys.stderr)
    # The log holds every change: replayed whole, it gives the folder.
    (_, _, live), = rp.states([len(rp.ops) - 1], models=("live",))
    mismatch = live_mismatch(live, m.backing)
    if mismatch:
        raise SetupError(f"the log does not replay to the folder: {mismatch}")
    built_folder = os.path.join(work, "built")
    subprocess.run(["cp", "-a", m.backing, built_folder], check=True)
    final = Catalog(os.path.join(built_folder, "project"))
    built = {rev: os.path.join(built_folder, "project", r["json"]["package_snapshot_rel_path"])
             for rev, r in final.revisions.items()}
    return rp, done, built


def judge(m, road, rp, done, built, cuts, models, out, work):
    out.ops = len(rp.ops)
    out.cuts = len(cuts)
    marks = [(at, text, rows) for (at, text), (_, rows) in zip(rp.marks, done)]
    seen, seen_after_reader = {}, {}
    n = 0
    for cut, model, state in rp.states(cuts, models):
        out.states[model] += 1
        digest = state.digest()
        keep = os.environ.get("POWERCUT_KEEP") == f"{model}:{cut}"
        if digest in seen and not keep:
            rows, faults = seen[digest]
        else:
            out.distinct[model] += 1
            n += 1
            rows, faults = evaluate(m, road, state, built, work, n, {} if keep else seen_after_reader, out, keep)
            seen[digest] = rows, faults
        faults = promised(cut, marks, rows) + faults
        if faults:
            out.bad[model] += 1
            out.findings.append((model, rp.describe(cut), faults))


def live_mismatch(live, folder):
    want, have = live.listing(), powercut.folder_state(folder).listing()
    if want == have:
        return None
    short = lambda lines: [line[:160] for line in sorted(lines)[:3]]  # noqa: E731
    return f"folder has {short(set(have) - set(want))}, replay has {short(set(want) - set(have))}"


PHASES = {}


def phase(name, since):
    now = time.perf_counter()
    PHASES[name] = PHASES.get(name, 0.0) + now - since
    return now


def evaluate(m, road, state, built, work, n, seen_after_reader, out, keep=False):
    t = time.perf_counter()
    folder = os.path.join(work, f"state-{n}")
    mapping = folder + ".map"
    powercut.materialize(state, folder, mapping)
    t = phase("materialize", t)
    kept = f"/tmp/powercut-kept-{road.__class__.__name__}"
    if keep:
        # POWERCUT_KEEP=MODEL:CUT keeps that state, as the cut left it and
        # after the commands, for a look by hand.
        shutil.rmtree(kept, ignore_errors=True)
        shutil.copytree(folder, kept + "/cut", symlinks=True)
    previous = m.served
    m.serve(folder, mapping)
    t = phase("serve", t)
    if previous != m.backing:
        shutil.rmtree(previous, ignore_errors=True)
        os.unlink(previous + ".map")
    t = phase("remove", t)
    root = os.path.join(folder, "project")
    faults = []
    s0 = Catalog(root, copy_to=os.path.join(work, f"s0-{n}"))
    shutil.rmtree(os.path.join(work, f"s0-{n}"), ignore_errors=True)
    rows = (set(s0.assets), set(s0.revisions))
    changes = m.changes()
    t = phase("s0", t)
    reader = m.run(road.reader(), check=False)
    t = phase("reader", t)
    if reader.returncode != 0:
        faults.append(f"the reading command failed: {reader.stderr.strip()}")
        return rows, faults
    s1 = Catalog(root)
    faults += check_project(root, s1, built, "after the reading command")
    if s0.ok and s1.ok:
        faults += check_kept(s0, s1, "after the reading command")
    t = phase("check1", t)
    # The state the writer meets: seen already, its outcome is known.
    key = state.digest() if m.changes() == changes else state_digest(folder, mapping)
    t = phase("digest", t)
    if key in seen_after_reader:
        return rows, faults + seen_after_reader[key]
    out.writer_runs += 1
    later = []
    writer = m.run(road.writer(), check=False)
    t = phase("writer", t)
    if writer.returncode != 0:
        later.append(f"the writing command failed: {writer.stderr.strip()}")
    else:
        s2 = Catalog(root)
        later += check_project(root, s2, built, "after the writing command")
        if s0.ok and s2.ok:
            later += check_kept(s0, s2, "after the writing command")
        if s2.ok:
            later += check_clean(root, s2, "after the writing command")
        if road.in_place and s1.ok and s2.ok:
            later += check_in_place(road, root, s1, s2, "after the writing command")
    t = phase("check2", t)
    seen_after_reader[key] = later
    if keep:
        shutil.copytree(folder, kept + "/after", symlinks=True)
    return rows, faults + later


def promised(cut, marks, rows):
    """What commands had reported done before the cut is on stable storage.
    A mark logged after `at` operations: a cut after the operation at - 1
    or later comes after it."""
    assets, revisions = rows
    faults = []
    for at, text, (done_assets, done_revisions) in marks:
        if cut >= at - 1:
            lost = sorted((done_assets - assets) | (done_revisions - revisions))
            if lost:
                faults.append(f"after the cut: rows committed before '{text}' reported success are gone: {lost}")
    return faults


# ---------------------------------------------------------------- main

def kind_of(fault):
    """A fault with its identifiers taken out, to group the cuts it follows."""
    fault = re.sub(r"asset_\d+_\d+", "ASSET", fault)
    fault = re.sub(r"asset-revision-[0-9a-f]+", "REVISION", fault)
    fault = re.sub(r"[0-9a-f]{12,}", "HEX", fault)
    fault = re.sub(r"/\S*/mnt/", "MOUNT/", fault)
    return re.sub(r"\[[^]]*\]", "[...]", fault)


def report(outcomes, findings_path):
    lines, summary = [], []
    total_bad = 0
    for o in outcomes:
        bad = sum(o.bad.values())
        total_bad += bad
        waits = f", second waits on the {o.second_waits}" if o.second_waits else ""
        print(f"powercut {o.road} {o.variant}: {o.ops} operations, {o.cuts} cut points; distinct states "
              + ", ".join(f"{mdl} {o.distinct[mdl]}" for mdl in o.distinct)
              + f"; writer runs {o.writer_runs}; bad cuts "
              + ", ".join(f"{mdl} {o.bad[mdl]}" for mdl in o.bad)
              + f" ({o.seconds:.1f} s{waits})")
        kinds = {}
        for model, where, faults in o.findings:
            lines.append(f"- {o.road} {o.variant}, {model}, cut after operation {where}:")
            lines += [f"    - {f}" for f in faults]
            for f in faults:
                k = kinds.setdefault((model, kind_of(f)), [0, where, where])
                k[0] += 1
                k[2] = where
        for (model, kind), (count, first, last) in sorted(kinds.items()):
            summary.append(f"  {o.road} {o.variant}, {model}: {count} cuts, from {first} to {last}:\n    {kind}")
    if summary:
        print("bad states, by kind:\n" + "\n".join(summary), file=sys.stderr)
    if findings_path:
        with open(findings_path, "a") as f:
            f.write("\n".join(lines) + ("\n" if lines else ""))
    return total_bad


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    cutfs, quarvel = sys.argv[1], os.path.abspath(sys.argv[2])
    if not os.access(cutfs, os.X_OK):
        print(f"powercut: no cutfs at {cutfs!r} (libfuse3-dev and fuse3 missing? scripts/setup installs them)",
              file=sys.stderr)
        return 1
    max_cuts = int(os.environ.get("POWERCUT_CUTS", DEFAULT_CUTS))
    models = tuple(os.environ.get("POWERCUT_MODELS", ",".join(powercut.MODELS)).split(","))
    if not set(models) <= set(powercut.MODELS):
        print(f"powercut: unknown model in {models}", file=sys.stderr)
        return 2
    # The states are many small trees made and removed: a memory file
    # system when there is one.
    scratch = os.environ.get("POWERCUT_SCRATCH") or ("/dev/shm" if os.access("/dev/shm", os.W_OK) else None)
    scratch = tempfile.mkdtemp(prefix="powercut.", dir=scratch)
    try:
        return run_all(cutfs, quarvel, scratch, max_cuts, models)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def run_all(cutfs, quarvel, scratch, max_cuts, models):
    outcomes = []
    for spec in sys.argv[3:]:
        road, _, variant = spec.partition(":")
        if road not in ROADS or variant not in ("", "alone", "beside", "steps"):
            print(f"powercut: unknown road {spec!r}", file=sys.stderr)
            return 2
        for v in [variant] if variant else ["alone", "beside"]:
            try:
                if v == "steps":
                    outcomes += exercise_steps(cutfs, quarvel, road, scratch, models)
                else:
                    outcomes.append(exercise(cutfs, quarvel, road, v, scratch, max_cuts, models))
            except SetupError as e:
                print(f"powercut {road} {v}: set-up failed: {e}", file=sys.stderr)
                return 1
    if os.environ.get("POWERCUT_PROFILE"):
        print("seconds by phase: " + ", ".join(f"{k} {v:.2f}" for k, v in PHASES.items()), file=sys.stderr)
    return 1 if report(outcomes, os.environ.get("POWERCUT_FINDINGS")) else 0


if __name__ == "__main__":
    sys.exit(main())
