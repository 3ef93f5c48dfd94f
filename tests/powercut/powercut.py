#!/usr/bin/python3
"""What a power cut leaves, from the operation log of cutfs.

cutfs (cutfs.c beside this file) passes a folder through and logs each
operation that changes the tree or a file's bytes, and each flush, with the
inode numbers of the backing folder. A replay starts from a snapshot of the
folder taken when the log began, taken as wholly on stable storage, and
builds the state a power cut right after the operation k leaves, under one
of two models:

ordered (ext4's default, data=ordered)
  - Changes of the tree (create, mkdir, symlink, link, unlink, rmdir,
    rename, rename over an existing name, RENAME_EXCHANGE) persist in the
    order they were made, up to and including k: the tree is the live tree.
  - A file's bytes are those of its last fsync or fdatasync before the cut
    (a file never flushed since it was made is empty); writes after it are
    lost, also when the file was then renamed over another one. Changes of
    its size made after that flush (ftruncate, O_TRUNC, fallocate growing
    it, which reads as zeros) are metadata and persist in order: the flushed
    bytes cut or zero-extended to them.
  - Mode changes persist in order; times are those at the cut.
  - An unlinked file that was still open is gone.

strict (nothing persists that was not flushed)
  - A change of the tree persists only once the folders it makes a name in
    have been flushed (fsync of the folder) after it: a create, mkdir,
    symlink or link its folder; an unlink or rmdir the folder it removes
    from; a rename the folder of its new name, and then it persists whole
    (the old name goes with it), as a journaling file system commits it;
    RENAME_EXCHANGE both folders. Changes persist independently of each
    other, in the order they were made: a flushed folder can hold a file
    whose own creation's folder was not flushed, as long as the inode is
    named somewhere.
  - A file's bytes, size and mode are those of its last fsync or fdatasync
    (never flushed: empty); times too.
  - A flush of a file does not persist its name.

Both models: flushing one file persists nothing of another; a write is never
torn inside itself (the cut falls between operations); fsync on a folder
persists nothing of the files in it; syncfs flushes nothing (the mount does
not see it). Operation by operation:

  operation               ordered                        strict
  write, copy_file_range  lost unless a flush of the     the same
   (logged as the write     file follows
   of the bytes copied)
  fsync, fdatasync        the file's bytes, size and     the same, and its
                           mode as they stand             times
  create, mkdir, symlink  the name, in order             once its folder is flushed
  link (a second name)    the name, in order; one inode  once the folder of the
                           and bytes for both names       new name is flushed
  unlink, rmdir           the name goes, in order; an    once its folder is flushed;
                           open unlinked file is gone     until then the old name
                                                          and its flushed bytes stay
  rename                  in order                       whole (both names) once the
  rename over a name      in order: the replaced inode    folder of the new name is
                           loses the name, the new one    flushed; until then the
                           shows its last flushed bytes   replaced file keeps it
                           (empty when never flushed)
  RENAME_NOREPLACE        as rename                      as rename
  RENAME_EXCHANGE         in order                       whole once both folders
                                                          are flushed
  ftruncate, O_TRUNC      the size, in order (the        only by a flush of the file
                           flushed bytes cut or zero-
                           extended); bytes stay lost
  fallocate mode 0        as a truncation to the end     only by a flush of the file
   growing the file        it reaches (zeros)
  fallocate KEEP_SIZE     nothing                        nothing
  chmod                   in order                       only by a flush of the file
  other fallocate modes,  refused by the mount (EOPNOTSUPP): never occur
   FICLONE, O_TMPFILE      (the program takes its fallback: copy_file_range
   (and so its linkat)      for a clone, a named temporary for an unnamed file)
  OFD locks, flock,       nothing on disk (the kernel keeps them on the
   record locks            mount's inodes: they work between processes)

A third model, live, keeps everything: the state the log describes as the
folder stood at k (the check that the log holds every change).

A state keeps each inode's number as it was before the cut; materialize()
writes it into a fresh folder with a map that cutfs's "serve" command takes,
so that the programs run after the cut see those numbers (and times) on the
same mount, at the same paths.
"""

import ctypes
import hashlib
import os
import stat
import struct
import sys

R_CREATE, R_MKDIR, R_SYMLINK, R_LINK, R_UNLINK, R_RMDIR, R_RENAME = 1, 2, 3, 4, 5, 6, 7
R_WRITE, R_TRUNCATE, R_FALLOCATE, R_FSYNC, R_FSYNCDIR, R_CHMOD, R_MARK, R_TIMES = 8, 9, 10, 11, 12, 13, 14, 15
RENAME_NOREPLACE, RENAME_EXCHANGE = 1, 2
KIND_NAMES = {R_CREATE: "create", R_MKDIR: "mkdir", R_SYMLINK: "symlink", R_LINK: "link", R_UNLINK: "unlink",
              R_RMDIR: "rmdir", R_RENAME: "rename", R_WRITE: "write", R_TRUNCATE: "truncate",
              R_FALLOCATE: "fallocate", R_FSYNC: "fsync", R_FSYNCDIR: "fsyncdir", R_CHMOD: "chmod"}
TREE_OPS = {R_CREATE, R_MKDIR, R_SYMLINK, R_LINK, R_UNLINK, R_RMDIR, R_RENAME}
MODELS = ("ordered", "strict")


# ---------------------------------------------------------------- the log

def read_log(path):
    """The records of a log: (kind, fields) tuples."""
    data = open(path, "rb").read()
    out, at = [], 0
    while at < len(data):
        (length,) = struct.unpack_from("<I", data, at)
        kind = data[at + 4]
        body = memoryview(data)[at + 5: at + length]
        out.append((kind, _fields(kind, body)))
        at += length
    return out


def _fields(kind, b):
    pos = 0

    def u32():
        nonlocal pos
        (v,) = struct.unpack_from("<I", b, pos)
        pos += 4
        return v

    def u64():
        nonlocal pos
        (v,) = struct.unpack_from("<Q", b, pos)
        pos += 8
        return v

    def s():
        nonlocal pos
        n = u32()
        v = bytes(b[pos: pos + n])
        pos += n
        return v

    if kind in (R_CREATE, R_MKDIR):
        return {"parent": u64(), "ino": u64(), "mode": u32(), "name": s()}
    if kind == R_SYMLINK:
        return {"parent": u64(), "ino": u64(), "name": s(), "target": s()}
    if kind == R_LINK:
        return {"ino": u64(), "parent": u64(), "name": s()}
    if kind in (R_UNLINK, R_RMDIR):
        return {"parent": u64(), "ino": u64(), "name": s()}
    if kind == R_RENAME:
        return {"parent": u64(), "newparent": u64(), "flags": u32(), "ino": u64(), "replaced": u64(),
                "name": s(), "newname": s()}
    if kind == R_WRITE:
        return {"ino": u64(), "offset": u64(), "data": s()}
    if kind == R_TRUNCATE:
        return {"ino": u64(), "size": u64()}
    if kind == R_FALLOCATE:
        return {"ino": u64(), "mode": u32(), "offset": u64(), "length": u64()}
    if kind == R_FSYNC:
        return {"ino": u64(), "datasync": u32()}
    if kind == R_FSYNCDIR:
        return {"ino": u64()}
    if kind == R_CHMOD:
        return {"ino": u64(), "mode": u32()}
    if kind == R_MARK:
        return {"text": s().decode()}
    if kind == R_TIMES:
        return {"ino": u64(), "mtime": u64(), "ctime": u64(), "size": u64()}
    raise ValueError(f"unknown log record {kind}")


# ---------------------------------------------------------------- the snapshot

class Snapshot:
    """A folder as it stood when the log began: every inode and name."""

    def __init__(self, root):
        self.root_ino = os.lstat(root).st_ino
        self.inodes = {}   # ino -> dict(kind, mode, data, target, mtime, ctime)
        self.entries = {}  # dir ino -> {name: ino}
        self._walk(root, os.lstat(root))

    def _walk(self, path, st):
        self.inodes[st.st_ino] = {"kind": "d", "mode": stat.S_IMODE(st.st_mode), "data": b"", "target": b"",
                                  "mtime": st.st_mtime_ns, "ctime": st.st_ctime_ns}
        names = {}
        for name in sorted(os.listdir(path)):
            full = os.path.join(path, name)
            est = os.lstat(full)
            names[os.fsencode(name)] = est.st_ino
            if stat.S_ISDIR(est.st_mode):
                self._walk(full, est)
            elif est.st_ino not in self.inodes:
                kind = "l" if stat.S_ISLNK(est.st_mode) else "f"
                self.inodes[est.st_ino] = {
                    "kind": kind, "mode": stat.S_IMODE(est.st_mode),
                    "data": open(full, "rb").read() if kind == "f" else b"",
                    "target": os.fsencode(os.readlink(full)) if kind == "l" else b"",
                    "mtime": est.st_mtime_ns, "ctime": est.st_ctime_ns}
        self.entries[st.st_ino] = names


# ---------------------------------------------------------------- the replay

class Inode:
    __slots__ = ("id", "ino", "kind", "mode", "target", "live", "mtime", "ctime", "flushed", "flushed_mode",
                 "flushed_times", "flushed_key", "sizes", "created_mode")

    def __init__(self, id_, ino, kind, mode, target=b"", data=b"", times=(0, 0), durable=False):
        self.id, self.ino, self.kind, self.mode, self.target = id_, ino, kind, mode, target
        self.created_mode = mode
        self.live = bytearray(data)
        self.mtime, self.ctime = times
        # What the last flush (or the snapshot) put on stable storage.
        self.flushed = bytes(data) if durable else b""
        self.flushed_mode = mode
        self.flushed_times = times
        self.flushed_key = None
        # Size changes since that flush, in order (the ordered model keeps them).
        self.sizes = []


class Op:
    """One logged operation, with its inodes named by replay id."""
    __slots__ = ("index", "kind", "f", "ids", "dirs")

    def __init__(self, index, kind, f):
        self.index, self.kind, self.f = index, kind, f
        self.ids = {}
        self.dirs = ()  # folders whose flush a strict replay waits for


class Content:
    """A file's bytes in a state, made on demand: `base` cut or zero-extended
    to each of `sizes` in turn; `key` tells contents apart."""
    __slots__ = ("base", "sizes", "key")

    def __init__(self, base, sizes=(), key=None):
        self.base, self.sizes = base, tuple(sizes)
        self.key = key if key is not None else hashlib.sha256(base).hexdigest()

    def bytes(self):
        data = self.base
        for size in self.sizes:
            data = data[:size] if size <= len(data) else data + b"\0" * (size - len(data))
        return bytes(data)


def content_bytes(data):
    return data.bytes() if isinstance(data, Content) else data


def content_key(data):
    if isinstance(data, Content):
        return f"{data.key}{data.sizes}"
    return hashlib.sha256(data).hexdigest()


class State:
    """A tree after a cut: paths with their inode's kind, bytes, mode, times
    and the number the inode had."""

    def __init__(self, model, cut):
        self.model, self.cut = model, cut
        self.paths = []   # (relative path bytes, id), parents before children, b"" the root
        self.inodes = {}  # id -> (kind, data, target, mode, mtime, ctime, ino)
        self.notes = []

    def digest(self):
        h = hashlib.sha256()
        for path, id_ in self.paths:
            kind, data, target, mode, _, _, ino = self.inodes[id_]
            h.update(b"%s\0%s\0%d\0%o\0%d\0" % (path, kind.encode(), id_, mode, ino))
            h.update(content_key(data).encode() + b"\0" + target + b"\1")
        return h.hexdigest()

    def listing(self):
        """path kind bytes lines, for tests: files show their bytes, links
        their target, and names of one inode share its first path."""
        first, lines = {}, []
        for path, id_ in self.paths:
            kind, data, target, *_ = self.inodes[id_]
            data = content_bytes(data)
            shown = path.decode(errors="replace") or "."
            if id_ in first and kind != "d":
                lines.append(f"{shown} = {first[id_]}")
                continue
            first[id_] = shown
            if kind == "f":
                lines.append(f"{shown} f {data.decode(errors='replace')!r}")
            elif kind == "l":
                lines.append(f"{shown} l {target.decode(errors='replace')}")
            else:
                lines.append(f"{shown} d")
        return lines


def folder_state(root):
    """A folder as it stands, as a State (for comparing with a replay)."""
    st = State("folder", 0)
    ids = {}

    def add(path, full):
        s = os.lstat(full)
        node = ids.setdefault(s.st_ino, len(ids))
        kind = "l" if stat.S_ISLNK(s.st_mode) else "d" if stat.S_ISDIR(s.st_mode) else "f"
        if node not in st.inodes:
            data = b""
            if kind == "f":
                with open(full, "rb") as f:
                    data = f.read()
            st.inodes[node] = (kind, data, os.fsencode(os.readlink(full)) if kind == "l" else b"",
                               stat.S_IMODE(s.st_mode), s.st_mtime_ns, s.st_ctime_ns, s.st_ino)
        st.paths.append((path, node))
        if kind == "d":
            for name in sorted(os.listdir(full)):
                add(path + b"/" + os.fsencode(name) if path else os.fsencode(name), os.path.join(full, name))

    add(b"", root)
    return st


class Replay:
    def __init__(self, snapshot, records):
        self.snapshot = snapshot
        self.next_id = 0
        self.inodes = {}
        self.by_ino = {}
        self.entries = {}
        for ino, info in snapshot.inodes.items():
            node = self._new(ino, info["kind"], info["mode"], info["target"], info["data"],
                             (info["mtime"], info["ctime"]), durable=True)
            if info["kind"] == "d":
                self.entries[node.id] = {}
        for dino, names in snapshot.entries.items():
            self.entries[self.by_ino[dino]] = {n: self.by_ino[i] for n, i in names.items()}
        self.root = self.by_ino[snapshot.root_ino]
        self.initial_entries = {d: dict(n) for d, n in self.entries.items()}
        self.initial = {i: (n.flushed, n.flushed_mode, n.flushed_times) for i, n in self.inodes.items()}
        self.ops = []
        self.marks = []  # (number of operations before the mark, text)
        self._resolve(records)
        self._cover()

    def _new(self, ino, kind, mode, target=b"", data=b"", times=(0, 0), durable=False):
        self.next_id += 1
        node = Inode(self.next_id, ino, kind, mode, target, data, times, durable)
        self.inodes[node.id] = node
        self.by_ino[ino] = node.id
        return node

    def _id(self, ino):
        if ino not in self.by_ino:
            raise ValueError(f"log names inode {ino}, unknown to the snapshot and the log")
        return self.by_ino[ino]

    # Pass 1: each record's inodes as replay ids, the live tree followed to
    # tell them apart (a number the backing folder reuses is a new inode).
    def _resolve(self, records):
        live = self.entries
        for kind, f in records:
            if kind == R_MARK:
                self.marks.append((len(self.ops), f["text"]))
                continue
            if kind == R_TIMES:
                if self.ops and f["ino"] in self.by_ino:
                    self.ops[-1].ids.setdefault("times", []).append((self.by_ino[f["ino"]], f["mtime"], f["ctime"]))
                continue
            op = Op(len(self.ops), kind, f)
            if kind in (R_CREATE, R_MKDIR, R_SYMLINK):
                parent = self._id(f["parent"])
                node = self._new(f["ino"], {R_CREATE: "f", R_MKDIR: "d", R_SYMLINK: "l"}[kind],
                                 f.get("mode", 0o777) & 0o7777, f.get("target", b""))
                if kind == R_MKDIR:
                    live[node.id] = {}
                live[parent][f["name"]] = node.id
                op.ids = {"parent": parent, "node": node.id}
                op.dirs = (parent,)
            elif kind == R_LINK:
                parent = self._id(f["parent"])
                node = self._id(f["ino"])
                live[parent][f["name"]] = node
                op.ids = {"parent": parent, "node": node}
                op.dirs = (parent,)
            elif kind in (R_UNLINK, R_RMDIR):
                parent = self._id(f["parent"])
                node = live[parent].pop(f["name"], None)
                op.ids = {"parent": parent, "node": node}
                op.dirs = (parent,)
            elif kind == R_RENAME:
                parent, newparent = self._id(f["parent"]), self._id(f["newparent"])
                moved = live[parent].get(f["name"])
                other = live[newparent].get(f["newname"])
                if f["flags"] & RENAME_EXCHANGE:
                    live[parent][f["name"]], live[newparent][f["newname"]] = other, moved
                    op.dirs = tuple({parent, newparent})
                else:
                    live[parent].pop(f["name"], None)
                    live[newparent][f["newname"]] = moved
                    op.dirs = (newparent,)
                op.ids = {"parent": parent, "newparent": newparent, "node": moved, "other": other}
            else:
                op.ids = {"node": self._id(f["ino"])}
            self.ops.append(op)
        self.final_live = live

    # When each change of the tree persists under the strict model: the
    # first index by which every folder it waits for was flushed after it.
    def _cover(self):
        flushes = {}
        for op in self.ops:
            if op.kind == R_FSYNCDIR:
                flushes.setdefault(op.ids["node"], []).append(op.index)
        import bisect
        self.covered_at = {}
        for op in self.ops:
            if op.kind not in TREE_OPS:
                continue
            at = -1
            for d in op.dirs:
                marks = flushes.get(d, [])
                k = bisect.bisect_right(marks, op.index)
                if k == len(marks):
                    at = None
                    break
                at = max(at, marks[k])
            self.covered_at[op.index] = at

    # ------------------------------------------------------------ states
    def states(self, cuts, models=MODELS):
        """The state after each cut (an operation index, -1 before the first)
        under each model: yields (cut, model, State), cuts in order."""
        cuts = sorted(set(cuts))
        self._reset()
        ci = 0
        if ci < len(cuts) and cuts[ci] == -1:
            for m in models:
                yield -1, m, self._state(m, -1)
            ci += 1
        for op in self.ops:
            if ci >= len(cuts):
                break
            self._apply(op)
            while ci < len(cuts) and cuts[ci] == op.index:
                for m in models:
                    yield op.index, m, self._state(m, op.index)
                ci += 1

    def _reset(self):
        self.entries = {d: dict(n) for d, n in self.initial_entries.items()}
        for node in self.inodes.values():
            data, mode, times = self.initial.get(node.id, (b"", node.created_mode, (0, 0)))
            node.live = bytearray(data)
            node.mode = node.flushed_mode = mode
            node.mtime, node.ctime = node.flushed_times = times
            node.flushed = data
            node.flushed_key = None
            node.sizes = []

    def _apply(self, op):
        f, ids, kind = op.f, op.ids, op.kind
        live = self.entries
        if kind in (R_CREATE, R_MKDIR, R_SYMLINK):
            node = self.inodes[ids["node"]]
            if kind == R_MKDIR:
                live[node.id] = {}
            live[ids["parent"]][f["name"]] = node.id
        elif kind == R_LINK:
            live[ids["parent"]][f["name"]] = ids["node"]
        elif kind in (R_UNLINK, R_RMDIR):
            live[ids["parent"]].pop(f["name"], None)
        elif kind == R_RENAME:
            if f["flags"] & RENAME_EXCHANGE:
                live[ids["parent"]][f["name"]], live[ids["newparent"]][f["newname"]] = ids["other"], ids["node"]
            else:
                live[ids["parent"]].pop(f["name"], None)
                live[ids["newparent"]][f["newname"]] = ids["node"]
        elif kind == R_WRITE:
            node = self.inodes[ids["node"]]
            end = f["offset"] + len(f["data"])
            if len(node.live) < end:
                node.live.extend(b"\0" * (end - len(node.live)))
            node.live[f["offset"]:end] = f["data"]
        elif kind == R_TRUNCATE:
            node = self.inodes[ids["node"]]
            self._resize(node, f["size"])
            node.sizes.append(f["size"])
        elif kind == R_FALLOCATE:
            node = self.inodes[ids["node"]]
            if not f["mode"] & 1 and f["offset"] + f["length"] > len(node.live):
                self._resize(node, f["offset"] + f["length"])
                node.sizes.append(f["offset"] + f["length"])
        elif kind == R_FSYNC:
            node = self.inodes[ids["node"]]
            node.flushed = bytes(node.live)
            node.flushed_key = None
            node.flushed_mode = node.mode
            node.sizes = []
        elif kind == R_FSYNCDIR:
            node = self.inodes[ids["node"]]
            node.flushed_mode = node.mode
        elif kind == R_CHMOD:
            self.inodes[ids["node"]].mode = f["mode"] & 0o7777
        for node_id, mtime, ctime in ids.get("times", ()):
            node = self.inodes[node_id]
            node.mtime, node.ctime = mtime, ctime
        if kind in (R_FSYNC, R_FSYNCDIR):
            node = self.inodes[ids["node"]]
            node.flushed_times = (node.mtime, node.ctime)

    @staticmethod
    def _resize(node, size):
        if size < len(node.live):
            del node.live[size:]
        else:
            node.live.extend(b"\0" * (size - len(node.live)))

    def _content(self, node, model):
        if node.kind != "f":
            return b""
        if model == "live":
            return bytes(node.live)
        if node.flushed_key is None:
            node.flushed_key = hashlib.sha256(node.flushed).hexdigest()
        return Content(node.flushed, node.sizes if model == "ordered" else (), node.flushed_key)

    def _strict_entries(self, cut):
        entries = {d: dict(n) for d, n in self.initial_entries.items()}
        for op in self.ops[: cut + 1]:
            if op.kind not in TREE_OPS:
                continue
            at = self.covered_at[op.index]
            if at is None or at > cut:
                continue
            f, ids = op.f, op.ids
            if op.kind in (R_CREATE, R_MKDIR, R_SYMLINK, R_LINK):
                entries.setdefault(ids["parent"], {})[f["name"]] = ids["node"]
                if op.kind == R_MKDIR:
                    entries.setdefault(ids["node"], {})
            elif op.kind in (R_UNLINK, R_RMDIR):
                entries.setdefault(ids["parent"], {}).pop(f["name"], None)
            elif op.kind == R_RENAME:
                src = entries.setdefault(ids["parent"], {})
                dst = entries.setdefault(ids["newparent"], {})
                if f["flags"] & RENAME_EXCHANGE:
                    src[f["name"]], dst[f["newname"]] = ids["other"], ids["node"]
                else:
                    if src.get(f["name"]) == ids["node"]:
                        del src[f["name"]]
                    dst[f["newname"]] = ids["node"]
        return entries

    def _state(self, model, cut):
        st = State(model, cut)
        entries = self._strict_entries(cut) if model == "strict" else self.entries
        numbers = {}
        seen_dirs = set()

        def add(path, node_id):
            node = self.inodes[node_id]
            if model == "strict":
                mode, (mtime, ctime) = node.flushed_mode, node.flushed_times
            else:
                mode, mtime, ctime = node.mode, node.mtime, node.ctime
            if node_id not in st.inodes:
                ino = node.ino
                if ino in numbers:  # a number two live inodes share here: told apart
                    st.notes.append(f"inode number {ino} of two inodes")
                    ino = ino | (1 << 41) | (node_id << 42)
                numbers[ino] = node_id
                st.inodes[node_id] = (node.kind, self._content(node, model), node.target, mode, mtime, ctime, ino)
            st.paths.append((path, node_id))

        def walk(path, dir_id):
            seen_dirs.add(dir_id)
            for name in sorted(entries.get(dir_id, {})):
                child = entries[dir_id][name]
                if child is None:
                    continue
                sub = path + b"/" + name if path else name
                if self.inodes[child].kind == "d":
                    if child in seen_dirs:
                        st.notes.append(f"folder {sub!r} named twice, kept once")
                        continue
                    add(sub, child)
                    walk(sub, child)
                else:
                    add(sub, child)

        add(b"", self.root)
        walk(b"", self.root)
        return st

    def cut_points(self):
        """Every operation that changes the tree or bytes, and every flush."""
        return [op.index for op in self.ops]

    def describe(self, index):
        if index < 0:
            return "before the first operation"
        op = self.ops[index]
        f = op.f
        name = KIND_NAMES[op.kind]
        path = self.path_of(op.ids.get("node"))
        if op.kind == R_RENAME:
            return f"{index} rename {f['name'].decode(errors='replace')} -> {path}" + \
                   (" (exchange)" if f["flags"] & RENAME_EXCHANGE else "")
        if op.kind == R_WRITE:
            return f"{index} write {path} at {f['offset']} ({len(f['data'])} bytes)"
        if op.kind in (R_UNLINK, R_RMDIR):
            return f"{index} {name} {self.path_of(op.ids['parent'])}/{f['name'].decode(errors='replace')}"
        return f"{index} {name} {path}"

    def path_of(self, node_id):
        """A path of the inode in the final live tree (or its last known parent)."""
        if node_id is None:
            return "?"
        if not hasattr(self, "_paths"):
            self._paths = {}
            stack = [(b"", self.root)]
            while stack:
                path, d = stack.pop()
                for name, child in self.final_live.get(d, {}).items():
                    if child is None:
                        continue
                    sub = path + b"/" + name if path else name
                    self._paths.setdefault(child, sub)
                    if self.inodes[child].kind == "d":
                        stack.append((sub, child))
            for op in self.ops:
                if op.kind in TREE_OPS and op.ids.get("node") not in self._paths and op.ids.get("node"):
                    parent = self._paths.get(op.ids.get("newparent", op.ids.get("parent")), b"")
                    nm = op.f.get("newname", op.f.get("name", b""))
                    self._paths[op.ids["node"]] = parent + b"/" + nm + b" (gone)"
        return self._paths.get(node_id, b"?").decode(errors="replace")


# ---------------------------------------------------------------- materializing

def materialize(state, folder, map_path):
    """Writes the state into `folder` (which must not exist) and the inode map
    for cutfs's serve command into `map_path`."""
    os.mkdir(folder)
    made = {}  # id -> path written
    lines = []
    dirs = []
    for path, node_id in state.paths:
        kind, data, target, mode, mtime, ctime, ino = state.inodes[node_id]
        full = os.path.join(folder, os.fsdecode(path)) if path else folder
        if node_id in made:
            if kind != "d":
                os.link(made[node_id], full)
            continue
        if path:
            if kind == "d":
                os.mkdir(full)
            elif kind == "l":
                os.symlink(target, full)
            else:
                with open(full, "wb") as out:
                    out.write(content_bytes(data))
        made[node_id] = full
        if kind != "l":
            os.chmod(full, mode | (0o700 if kind == "d" else 0o600))
        if kind == "d":
            dirs.append((full, mtime))
        elif kind == "f":
            os.utime(full, ns=(mtime, mtime))
        lines.append(f"{os.lstat(full).st_ino} {ino} {mtime} {ctime}\n")
    for full, mtime in reversed(dirs):
        os.utime(full, ns=(mtime, mtime))
    with open(map_path, "w") as out:
        out.writelines(lines)


_libc = ctypes.CDLL(None, use_errno=True)


def syncfs(path):
    """Writes back what the kernel holds for the file system of `path` (a
    cutfs mount keeps written bytes in its cache): before its backing
    folder is read directly."""
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        if _libc.syncfs(fd) != 0:
            e = ctypes.get_errno()
            raise OSError(e, os.strerror(e), path)
    finally:
        os.close(fd)


def spread(points, count):
    """At most `count` of the points, evenly spread, first and last kept."""
    if len(points) <= count:
        return list(points)
    step = (len(points) - 1) / (count - 1)
    return sorted({points[round(i * step)] for i in range(count)})


if __name__ == "__main__":
    # powercut.py SNAPSHOT_FOLDER LOG: the distinct states of every cut, listed.
    snap_dir, log = sys.argv[1], sys.argv[2]
    rp = Replay(Snapshot(snap_dir), read_log(log))
    seen = set()
    for cut, model, st in rp.states([-1] + rp.cut_points()):
        d = st.digest()
        if (model, d) in seen:
            continue
        seen.add((model, d))
        print(f"== {model} after {rp.describe(cut)}")
        for line in st.listing():
            print("  " + line)
