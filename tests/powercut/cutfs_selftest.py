#!/usr/bin/python3
"""The power-cut file system against a known story.

usage: cutfs_selftest.py CUTFS

Mounts cutfs over a scratch folder and writes, renames, links, truncates,
exchanges and flushes in a known order; the replay of its log must give the
states written below after chosen operations under both models, and with
nothing lost the folder as it stands. Then a state is served back through
the same mount: its files keep the inode numbers they had. Last, what the
mount must do for the programs run on it: open file description locks,
flock and record locks between processes, RENAME_EXCHANGE and
RENAME_NOREPLACE, copy_file_range logged as a write, O_TMPFILE and FICLONE
refused.
"""

import ctypes
import errno
import fcntl
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import powercut  # noqa: E402

FAILURES = []


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what, file=sys.stderr)


def expect(actual, expected, what):
    if actual != expected:
        FAILURES.append(what)
        print(f"FAIL: {what}\n--- expected\n" + "\n".join(expected) + "\n--- actual\n" + "\n".join(actual),
              file=sys.stderr)


libc = ctypes.CDLL(None, use_errno=True)


def renameat2(a, b, flags):
    if libc.renameat2(-100, os.fsencode(a), -100, os.fsencode(b), flags) != 0:
        e = ctypes.get_errno()
        raise OSError(e, os.strerror(e))


def fsync_dir(path):
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    os.fsync(fd)
    os.close(fd)


def control(mnt, text):
    powercut.syncfs(mnt)
    with open(os.path.join(mnt, ".cutfs-control"), "w") as c:
        c.write(text + "\n")


def main():
    cutfs = sys.argv[1]
    if not os.access(cutfs, os.X_OK):
        print(f"cutfs self-test: no cutfs at {cutfs!r} (libfuse3-dev and fuse3 missing? scripts/setup installs them)",
              file=sys.stderr)
        return 1
    work = tempfile.mkdtemp(prefix="cutfs-selftest.")
    backing, mnt, log = os.path.join(work, "backing"), os.path.join(work, "mnt"), os.path.join(work, "log")
    os.mkdir(backing)
    os.mkdir(mnt)
    mounted = False
    try:
        subprocess.run([cutfs, backing, mnt], check=True)
        mounted = True
        story(work, backing, mnt, log)
        mount_duties(mnt, log)
    finally:
        if mounted:
            subprocess.run(["fusermount3", "-u", mnt], check=False)
        shutil.rmtree(work, ignore_errors=True)
    if FAILURES:
        print(f"cutfs self-test: {len(FAILURES)} failures", file=sys.stderr)
        return 1
    print("cutfs self-test: every state as expected")
    return 0


def story(work, backing, mnt, log):
    p = lambda *n: os.path.join(mnt, *n)  # noqa: E731
    # The state before the log: as if flushed long ago.
    with open(p("old"), "w") as f:
        f.write("old-bytes")
    os.mkdir(p("d"))
    for name, text in (("d/keep", "keep"), ("x", "x"), ("y", "y")):
        with open(p(name), "w") as f:
            f.write(text)
    powercut.syncfs(mnt)
    snap = powercut.Snapshot(backing)
    original = {n: os.lstat(p(n)).st_ino for n in ("old", "d/keep", "x", "y")}

    control(mnt, "log " + log)
    fd = os.open(p("new.tmp"), os.O_CREAT | os.O_WRONLY, 0o644)       # 0 create
    os.write(fd, b"new")                                               # 1 write
    os.fsync(fd)                                                       # 2 fsync
    os.close(fd)
    new_ino = os.lstat(p("new.tmp")).st_ino
    os.rename(p("new.tmp"), p("old"))                                  # 3 rename over
    fd = os.open(p("old"), os.O_WRONLY | os.O_APPEND)
    os.write(fd, b"++")                                                # 4 write, never flushed
    os.close(fd)
    fsync_dir(mnt)                                                     # 5 fsync /
    os.mkdir(p("e"))                                                   # 6 mkdir
    fd = os.open(p("e", "f"), os.O_CREAT | os.O_WRONLY, 0o644)         # 7 create
    os.write(fd, b"f")                                                 # 8 write
    os.fsync(fd)                                                       # 9 fsync
    os.close(fd)
    fsync_dir(p("e"))                                                  # 10 fsync e, not /
    os.link(p("old"), p("d", "hard"))                                  # 11 link
    os.unlink(p("d", "keep"))                                          # 12 unlink
    fsync_dir(p("d"))                                                  # 13 fsync d
    fd = os.open(p("old"), os.O_WRONLY)
    os.ftruncate(fd, 2)                                                # 14 truncate, never flushed
    os.close(fd)
    renameat2(p("x"), p("y"), powercut.RENAME_EXCHANGE)                # 15 exchange
    src = os.open(p("y"), os.O_RDONLY)
    dst = os.open(p("c"), os.O_CREAT | os.O_WRONLY, 0o644)             # 16 create
    check(os.copy_file_range(src, dst, 10) == 1, "copy_file_range copies")  # 17 write
    os.close(src)
    os.close(dst)
    fsync_dir(mnt)                                                     # 18 fsync /
    os.rename(p("c"), p("d", "c2"))                                    # 19 rename into d
    fsync_dir(p("d"))                                                  # 20 fsync d, not /
    os.rename(p("d", "c2"), p("e", "c3"))                              # 21 rename into e
    fsync_dir(p("d"))                                                  # 22 fsync d, not e
    os.symlink("old", p("l"))                                          # 23 symlink
    fd = os.open(p("x"), os.O_WRONLY | os.O_TRUNC)                     # 24 truncate (O_TRUNC)
    os.write(fd, b"X2")                                                # 25 write, never flushed
    os.close(fd)
    fd = os.open(p("e", "f"), os.O_WRONLY)
    os.posix_fallocate(fd, 0, 4)                                       # 26 fallocate, growing it
    os.close(fd)
    os.mkdir(p("g"))                                                   # 27 mkdir
    os.rmdir(p("g"))                                                   # 28 rmdir
    fsync_dir(mnt)                                                     # 29 fsync /
    control(mnt, "mark done")
    control(mnt, "nolog")

    rp = powercut.Replay(snap, powercut.read_log(log))
    kinds = [powercut.KIND_NAMES[op.kind] for op in rp.ops]
    expect(kinds, ["create", "write", "fsync", "rename", "write", "fsyncdir", "mkdir", "create", "write", "fsync",
                   "fsyncdir", "link", "unlink", "fsyncdir", "truncate", "rename", "create", "write", "fsyncdir",
                   "rename", "fsyncdir", "rename", "fsyncdir", "symlink", "truncate", "write", "fallocate", "mkdir",
                   "rmdir", "fsyncdir"],
           "the operations logged")
    check(rp.marks == [(30, "done")], f"the mark after the last operation: {rp.marks}")
    initial = [". d", "d d", "d/keep f 'keep'", "old f 'old-bytes'", "x f 'x'", "y f 'y'"]
    expected = {
        (-1, "ordered"): initial,
        (-1, "strict"): initial,
        # The new file is named, its bytes not yet flushed.
        (1, "ordered"): [". d", "d d", "d/keep f 'keep'", "new.tmp f ''", "old f 'old-bytes'", "x f 'x'", "y f 'y'"],
        (1, "strict"): initial,
        (3, "ordered"): [". d", "d d", "d/keep f 'keep'", "old f 'new'", "x f 'x'", "y f 'y'"],
        # Flushed file, folder not flushed: the rename is not there yet.
        (4, "strict"): initial,
        (5, "strict"): [". d", "d d", "d/keep f 'keep'", "old f 'new'", "x f 'x'", "y f 'y'"],
        # e's entry is flushed, e's own name in / is not.
        (10, "ordered"): [". d", "d d", "d/keep f 'keep'", "e d", "e/f f 'f'", "old f 'new'", "x f 'x'", "y f 'y'"],
        (10, "strict"): [". d", "d d", "d/keep f 'keep'", "old f 'new'", "x f 'x'", "y f 'y'"],
        (13, "strict"): [". d", "d d", "d/hard f 'new'", "old = d/hard", "x f 'x'", "y f 'y'"],
        # The truncation is metadata: kept in order, lost without a flush.
        (14, "ordered"): [". d", "d d", "d/hard f 'ne'", "e d", "e/f f 'f'", "old = d/hard", "x f 'x'", "y f 'y'"],
        (14, "strict"): [". d", "d d", "d/hard f 'new'", "old = d/hard", "x f 'x'", "y f 'y'"],
        (17, "ordered"): [". d", "c f ''", "d d", "d/hard f 'ne'", "e d", "e/f f 'f'", "old = d/hard", "x f 'y'",
                          "y f 'x'"],
        (17, "strict"): [". d", "d d", "d/hard f 'new'", "old = d/hard", "x f 'x'", "y f 'y'"],
        (18, "strict"): [". d", "c f ''", "d d", "d/hard f 'new'", "e d", "e/f f 'f'", "old = d/hard", "x f 'y'",
                         "y f 'x'"],
        # A rename persists whole once the folder of its new name is
        # flushed; a flush of the folder it left alone keeps it from there.
        (20, "strict"): [". d", "d d", "d/c2 f ''", "d/hard f 'new'", "e d", "e/f f 'f'", "old = d/hard",
                         "x f 'y'", "y f 'x'"],
        (22, "strict"): [". d", "d d", "d/c2 f ''", "d/hard f 'new'", "e d", "e/f f 'f'", "old = d/hard",
                         "x f 'y'", "y f 'x'"],
        (22, "ordered"): [". d", "d d", "d/hard f 'ne'", "e d", "e/c3 f ''", "e/f f 'f'", "old = d/hard",
                          "x f 'y'", "y f 'x'"],
        # O_TRUNC and a growing fallocate are size changes: kept in order,
        # the bytes written after them lost; a strict cut keeps the sizes
        # of the last flush. A symlink is a name; a folder made and removed
        # leaves nothing.
        (29, "ordered"): [". d", "d d", "d/hard f 'ne'", "e d", "e/c3 f ''", "e/f f 'f\\x00\\x00\\x00'",
                          "l l old", "old = d/hard", "x f ''", "y f 'x'"],
        (29, "strict"): [". d", "d d", "d/c2 f ''", "d/hard f 'new'", "e d", "e/f f 'f'", "l l old", "old = d/hard",
                         "x f 'y'", "y f 'x'"],
    }
    got = {(cut, model): st for cut, model, st in rp.states(sorted({c for c, _ in expected}))}
    for key, lines in expected.items():
        expect(got[key].listing(), lines, f"state after operation {key[0]}, {key[1]} model")
    # Nothing lost: the folder as it stands.
    (_, _, live), = rp.states([len(rp.ops) - 1], models=("live",))
    expect(live.listing(), [". d", "d d", "d/hard f 'ne'", "e d", "e/c3 f 'x'", "e/f f 'f\\x00\\x00\\x00'",
                            "l l old", "old = d/hard", "x f 'X2'", "y f 'x'"], "the live replay")
    expect(live.listing(), powercut.folder_state(backing).listing(), "the live replay against the folder")
    # Two cuts with one outcome give one digest.
    check(got[(-1, "strict")].digest() == got[(1, "strict")].digest(), "equal states, equal digests")
    check(got[(3, "ordered")].digest() != got[(1, "ordered")].digest(), "different states, different digests")

    # A state served back: the inode numbers it had, its bytes, a new file
    # told apart.
    strict = got[(18, "strict")]
    folder, mapping = os.path.join(work, "state"), os.path.join(work, "state.map")
    powercut.materialize(strict, folder, mapping)
    control(mnt, f"serve {folder} {mapping}")
    check(os.lstat(p("old")).st_ino == new_ino, "a served file keeps its inode number")
    check(os.lstat(p("d", "hard")).st_ino == new_ino, "a hard link keeps its inode's number")
    check(os.lstat(p("x")).st_ino == original["y"], "an exchanged file keeps its number")
    check(open(p("old")).read() == "new", "a served file has its state's bytes")
    check(sorted(os.listdir(mnt)) == ["c", "d", "e", "old", "x", "y"], f"served listing: {sorted(os.listdir(mnt))}")
    check(not os.path.exists(p("d", "keep")), "an unlinked name stays away")
    with open(p("later"), "w") as f:
        f.write("later")
    check(os.lstat(p("later")).st_ino & (1 << 40) != 0, "a file made after the cut has an unlisted number")
    with open(p("old"), "a") as f:
        f.write("!")
    powercut.syncfs(mnt)
    check(open(os.path.join(folder, "old")).read() == "new!", "writes reach the served folder")
    # Another state over it: nothing of the first one shows.
    before = got[(-1, "strict")]
    folder2, mapping2 = os.path.join(work, "state2"), os.path.join(work, "state2.map")
    powercut.materialize(before, folder2, mapping2)
    control(mnt, f"serve {folder2} {mapping2}")
    check(sorted(os.listdir(mnt)) == ["d", "old", "x", "y"], f"second served listing: {sorted(os.listdir(mnt))}")
    check(open(p("old")).read() == "old-bytes", "the second state's bytes")
    check(os.lstat(p("old")).st_ino == original["old"], "the second state's inode numbers")
    check(os.path.exists(p("d", "keep")) and not os.path.exists(p("d", "hard")), "the second state's names")


def mount_duties(mnt, log):
    p = lambda *n: os.path.join(mnt, *n)  # noqa: E731
    with open(p("lock"), "w") as f:
        f.write("lock")
    # An open file description lock and a flock, each held here and tried by
    # another process.
    F_OFD_SETLK = 37
    fd = os.open(p("lock"), os.O_RDWR)
    fcntl.fcntl(fd, F_OFD_SETLK, struct.pack("hhqqi", fcntl.F_WRLCK, 0, 0, 1, 0))
    dfd = os.open(mnt, os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(dfd, fcntl.LOCK_EX)
    rfd = os.open(p("lock"), os.O_RDWR)
    fcntl.lockf(rfd, fcntl.LOCK_EX, 1, 2)
    probe = (
        "import fcntl, os, struct, sys\n"
        "fd = os.open(sys.argv[1] + '/lock', os.O_RDWR)\n"
        "def refused(f):\n"
        "    try:\n"
        "        f()\n"
        "        return 'taken'\n"
        "    except OSError as e:\n"
        "        return 'refused' if e.errno in (11, 13) else str(e)\n"
        "print(refused(lambda: fcntl.fcntl(fd, 37, struct.pack('hhqqi', fcntl.F_WRLCK, 0, 0, 1, 0))),\n"
        "      refused(lambda: fcntl.fcntl(fd, 37, struct.pack('hhqqi', fcntl.F_WRLCK, 0, 1, 1, 0))),\n"
        "      refused(lambda: fcntl.flock(os.open(sys.argv[1], os.O_RDONLY), fcntl.LOCK_EX | fcntl.LOCK_NB)),\n"
        "      refused(lambda: fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 2)))\n")
    out = subprocess.run([sys.executable, "-c", probe, mnt], capture_output=True, text=True).stdout.split()
    check(out == ["refused", "taken", "refused", "refused"],
          f"locks between processes (held byte, free byte, flock, record lock): {out}")
    for held in (fd, dfd, rfd):
        os.close(held)
    out = subprocess.run([sys.executable, "-c", probe, mnt], capture_output=True, text=True).stdout.split()
    check(out == ["taken", "taken", "taken", "taken"], f"locks go with their holder's descriptors: {out}")

    with open(p("a"), "w") as f:
        f.write("a")
    with open(p("b"), "w") as f:
        f.write("b")
    try:
        renameat2(p("a"), p("b"), powercut.RENAME_NOREPLACE)
        check(False, "RENAME_NOREPLACE over an existing name")
    except OSError as e:
        check(e.errno == errno.EEXIST, f"RENAME_NOREPLACE refuses with EEXIST: {e}")
    a, b = os.open(p("a"), os.O_RDONLY), os.open(p("b"), os.O_RDWR)
    for what, attempt in (
            ("O_TMPFILE", lambda: os.close(os.open(mnt, os.O_TMPFILE | os.O_RDWR, 0o600))),
            ("FICLONE", lambda: fcntl.ioctl(b, 0x40049409, a))):
        try:
            attempt()
            check(False, f"{what} is refused")
        except OSError as e:
            check(e.errno == errno.EOPNOTSUPP, f"{what} is refused with EOPNOTSUPP: {e}")
    os.close(a)
    os.close(b)


if __name__ == "__main__":
    sys.exit(main())
