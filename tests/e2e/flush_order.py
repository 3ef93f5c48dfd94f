#!/usr/bin/python3
"""Reads an `strace -f -y -tt` log of one command and checks that every
given file (and every given folder's entries) reached stable storage after
its last write and before the project catalog's commit.

usage: flush_order.py LOG CATALOG [--dir FOLDER]... [--entry ENTRY] PATH...

A PATH that is a folder stands for every file below it and for every folder
of that tree; a FOLDER stands for itself alone (the parent a package or a
revision was renamed into). Folders must be flushed after the last rename or
creation of an entry in them (the folder it is made in, followed through
later renames of that folder).

ENTRY is the publication's staging entry, the mark that a package may not
show its active revision yet: its creation must be flushed (its folder)
before the commit, and what changes after the commit (the entries of a
package revised in place) must be flushed before the entry is removed.
Without it every change must be flushed before the commit. A write counts for the file it lands in at the end: the
renames after it in the log (of the file or of a folder above it) are
applied to the path the trace shows. Relative paths in the trace are taken
from the checker's own working folder, which must be the command's. The commit is the first flush of the
catalog file after the last write to any of the files. Prints the faults,
one a line, and exits 1 when there are any.
"""
import os
import re
import sys

WRITES = {"write", "pwrite64", "writev", "pwritev", "pwritev2", "fallocate", "ftruncate"}
FLUSHES = {"fsync", "fdatasync"}
# One traced call: pid, time, name, arguments (resumed calls are joined first).
LINE = re.compile(r"^(?:\[pid\s+)?(\d+)\]?\s+(\d+:\d+:\d+\.\d+)\s+(\w+)\((.*)$")
FD = re.compile(r"^(-?\d+)<(.*?)>")


def joined(lines):
    pending = {}
    for raw in lines:
        raw = raw.rstrip("\n")
        m = re.match(r"^(?:\[pid\s+)?(\d+)\]?\s+(\d+:\d+:\d+\.\d+)\s+(.*)$", raw)
        if not m:
            continue
        pid, stamp, rest = m.groups()
        if rest.endswith("<unfinished ...>"):
            pending[pid] = (stamp, rest[: -len("<unfinished ...>")])
            continue
        r = re.match(r"^<\.\.\. (\w+) resumed>(.*)$", rest)
        if r and pid in pending:
            stamp0, head = pending.pop(pid)
            rest = head + r.group(2)
        yield f"{pid} {stamp} {rest}"


def absolute(path, base):
    return os.path.normpath(path if path.startswith("/") else os.path.join(base, path))


def resolved_parent(path):
    """The path with its folder's links resolved (the path itself may be gone)."""
    path = os.path.abspath(path)
    return os.path.join(os.path.realpath(os.path.dirname(path)), os.path.basename(path))


def quoted(args):
    return re.findall(r'"((?:[^"\\]|\\.)*)"', args)


def main():
    log, catalog = sys.argv[1], os.path.realpath(sys.argv[2])
    wanted_files, wanted_dirs = set(), set()
    entry = None
    args = sys.argv[3:]
    while args:
        p = args.pop(0)
        if p == "--dir":
            wanted_dirs.add(os.path.realpath(args.pop(0)))
            continue
        if p == "--entry":
            entry = resolved_parent(args.pop(0))
            continue
        p = os.path.realpath(p)
        if os.path.isdir(p):
            for base, dirs, files in os.walk(p):
                wanted_dirs.add(base)
                for f in files:
                    full = os.path.join(base, f)
                    if not os.path.islink(full):
                        wanted_files.add(full)
        else:
            wanted_files.add(p)

    events = []  # (index, kind, path) with kind in write, flush, rename, entry, syncfs
    with open(log, errors="replace") as f:
        for i, line in enumerate(joined(f)):
            m = LINE.match(line)
            if not m:
                continue
            _, _, name, args = m.groups()
            if re.search(r"= -1 ", args):
                continue
            fds = [m.group(1) for m in re.finditer(r"(?:AT_FDCWD|\b\d+)<([^>]*)>", args)]
            if name in WRITES and fds:
                events.append((i, "write", fds[0]))
            elif name == "copy_file_range" and len(fds) >= 2:
                events.append((i, "write", fds[1]))
            elif name == "sendfile" and fds:
                events.append((i, "write", fds[0]))
            elif name == "ioctl" and fds and "FICLONE" in args:
                events.append((i, "write", fds[0]))
            elif name in FLUSHES and fds:
                events.append((i, "flush", fds[0]))
            elif name == "syncfs":
                events.append((i, "syncfs", fds[0] if fds else ""))
            elif name in ("rename", "renameat", "renameat2"):
                # rename("old", "new"); renameat(olddirfd<dir>, "old", newdirfd<dir>, "new", ...)
                names = quoted(args)
                if len(names) < 2:
                    continue
                if name == "rename":
                    src, dst = (absolute(n, os.getcwd()) for n in names[:2])
                elif len(fds) >= 2:
                    src, dst = absolute(names[0], fds[0]), absolute(names[1], fds[1])
                else:
                    continue
                events.append((i, "rename", (src, dst)))
            elif name == "openat" and "O_CREAT" in args:
                made = re.search(r"= \d+<([^>]*)>\s*$", args)
                if made:
                    events.append((i, "entry", made.group(1)))
            elif name in ("mkdir", "link", "symlink", "unlink", "rmdir"):
                names = quoted(args)
                if names:
                    target = absolute(names[-1] if "link" in name[:4] else names[0], os.getcwd())
                    events.append((i, "entry", target))
                    if name in ("mkdir", "rmdir"):
                        events.append((i, name, target))
            elif name in ("mkdirat", "linkat", "symlinkat", "unlinkat"):
                names = quoted(args)
                if names and fds:
                    target = names[-1] if name in ("linkat", "symlinkat") else names[0]
                    target = absolute(target, fds[-1] if name == "linkat" else fds[0])
                    events.append((i, "entry", target))
                    if name == "mkdirat":
                        events.append((i, "mkdir", target))
                    elif name == "unlinkat" and "AT_REMOVEDIR" in args:
                        events.append((i, "rmdir", target))

    # Each path as it ends up: the renames after an event applied in order.
    renames = [(i, s, d) for i, k, v in events if k == "rename" for s, d in [v]]

    def final(path, after):
        for i, src, dst in renames:
            if i <= after:
                continue
            if path == src:
                path = dst
            elif path.startswith(src + "/"):
                path = dst + path[len(src):]
        return os.path.realpath(path) if os.path.exists(path) else path

    last_write, flushed = {}, {}
    dir_changed, dir_flushed = {}, {}
    all_flushes = {}  # every flushed path, wanted or not
    syncfs_at = []
    for i, kind, value in events:
        if kind == "write":
            p = final(value, i)
            if p in wanted_files:
                last_write[p] = i
        elif kind == "flush":
            p = final(value, i)
            all_flushes.setdefault(os.path.realpath(value), []).append(i)
            if p in wanted_files:
                flushed.setdefault(p, []).append(i)
            if p in wanted_dirs:
                dir_flushed.setdefault(p, []).append(i)
        elif kind == "syncfs":
            syncfs_at.append(i)
        elif kind in ("rename", "entry"):
            targets = [value[1]] if kind == "rename" else [value]
            for t in targets:
                # The folder the entry is made in, as that folder ends up
                # (a tree renamed later takes its folders along; an entry
                # renamed out of its folder later does not take the folder).
                parent = final(os.path.dirname(t), i)
                if parent in wanted_dirs:
                    dir_changed.setdefault(parent, []).append(i)
    last = max(last_write.values(), default=-1)
    commits = [i for i, k, v in events if k == "flush" and os.path.realpath(v) == catalog and i > last]
    faults = []
    if not commits:
        faults.append("no catalog flush after the last write")
        commit = float("inf")
    else:
        commit = commits[0]

    def flushed_between(marks, lo, hi):
        return any(lo < m < hi for m in marks) or any(lo < m < hi for m in syncfs_at)

    # The staging entry: made before the commit, its folder flushed before
    # it; removed after the commit, what changed after the commit flushed
    # before that.
    settled = float("inf")
    if entry is not None:
        made = [i for i, k, v in events if k == "mkdir" and resolved_parent(v) == entry and i < commit]
        gone = [i for i, k, v in events if k == "rmdir" and resolved_parent(v) == entry and i > commit]
        if not made:
            faults.append(f"staging entry not made before the commit: {entry}")
        elif not flushed_between(all_flushes.get(os.path.dirname(entry), []), made[-1], commit):
            faults.append(f"staging entry not flushed between its making and the commit: {entry}")
        if not gone:
            faults.append(f"staging entry not removed after the commit: {entry}")
        else:
            settled = gone[0]

    for p in sorted(wanted_files):
        w = last_write.get(p, -1)
        if not flushed_between(flushed.get(p, []), w, commit):
            faults.append(f"file not flushed between its last write and the commit: {p}")
    for d in sorted(wanted_dirs):
        changes = dir_changed.get(d, [])
        before = [c for c in changes if c < commit]
        after = [c for c in changes if c > commit]
        if before and not flushed_between(dir_flushed.get(d, []), before[-1], commit):
            faults.append(f"folder not flushed between its last change and the commit: {d}")
        if after and entry is None:
            faults.append(f"folder changed after the commit: {d}")
        elif after and not flushed_between(dir_flushed.get(d, []), after[-1], settled):
            faults.append(f"folder changed after the commit not flushed before its staging entry went: {d}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
