#!/usr/bin/python3
"""Turns a guide written in Markdown into a script, and checks what it printed.

    guide_blocks.py extract GUIDE SOURCE_ROOT OUT   writes OUT/guide.sh, OUT/expected/N.txt
    guide_blocks.py compare OUT                      checks OUT/out/N.* against OUT/expected

The guide's fenced blocks:
  ```sh [label] [fails]   commands, run in order in one shell; "setup" blocks
                          are left out (the test sets up the same variables)
  ```text                 right after an sh block: what that block prints on
                          standard output (on standard error for "fails"); a
                          "…" stands for any text
  ```json PATH            a document shown whole: it must equal the file PATH
                          under SOURCE_ROOT byte for byte
A "fails" block must end with status 1, print nothing on standard output and
be followed by the message it prints. After each block the script calls
guide_after N LABEL, which the test defines.
"""
import json
import os
import re
import sys


def blocks(text):
    """(info, body) of every fenced block, in order."""
    found, info, body = [], None, []
    for line in text.split("\n"):
        if info is None:
            if line.startswith("```"):
                info, body = line[3:].strip(), []
        elif line.startswith("```"):
            found.append((info, "\n".join(body) + "\n"))
            info = None
        else:
            body.append(line)
    if info is not None:
        sys.exit(f"guide: unclosed block {info!r}")
    return found


def extract(guide, root, out):
    os.makedirs(os.path.join(out, "expected"), exist_ok=True)
    os.makedirs(os.path.join(out, "out"), exist_ok=True)
    script, meta, problems = [], [], []
    last_sh = None
    for info, body in blocks(open(guide, encoding="utf-8").read()):
        words = info.split()
        kind = words[0] if words else ""
        if kind == "sh":
            flags = words[1:]
            last_sh = None
            if "setup" in flags:
                continue
            n = len(meta) + 1
            fails = "fails" in flags
            labels = [w for w in flags if w != "fails"]
            label = labels[0] if labels else ""
            meta.append({"n": n, "label": label, "fails": fails, "body": body, "expected": False})
            with open(os.path.join(out, "out", f"{n}.sh"), "w") as f:
                f.write(body)
            script.append(f"guide_block {n} '{label}'")
            if fails:
                script += ["guide_refusing=1", "set +e", "(", "set -e", body.rstrip("\n"),
                           f') > "$guide_out/{n}.out" 2> "$guide_out/{n}.err"',
                           f'echo $? > "$guide_out/{n}.status"', "set -e", "guide_refusing=0"]
            else:
                script += ["{", body.rstrip("\n"), f'}} > "$guide_out/{n}.out" 2> "$guide_out/{n}.err"']
            script.append(f"guide_after {n} '{label}'")
            last_sh = meta[-1]
        elif kind == "text":
            if last_sh is not None and not last_sh["expected"]:
                with open(os.path.join(out, "expected", f"{last_sh['n']}.txt"), "w") as f:
                    f.write(body)
                last_sh["expected"] = True
            last_sh = None
        elif kind == "json" and len(words) == 2:
            last_sh = None
            path = os.path.join(root, words[1])
            try:
                shown_ok = open(path, encoding="utf-8").read() == body
            except OSError as e:
                problems.append(f"{words[1]}: {e}")
                continue
            if not shown_ok:
                problems.append(f"{words[1]}: the guide shows another document than the file holds")
            try:
                json.loads(body)
            except ValueError as e:
                problems.append(f"{words[1]}: not JSON: {e}")
        else:
            last_sh = None
    for m in meta:
        if m["fails"] and not m["expected"]:
            problems.append(f"block {m['n']} fails but shows no message")
    with open(os.path.join(out, "guide.sh"), "w") as f:
        f.write("\n".join(script) + "\n")
    with open(os.path.join(out, "blocks.json"), "w") as f:
        json.dump(meta, f)
    if problems:
        sys.exit("guide: " + "\nguide: ".join(problems))


def matches(expected, actual):
    pattern = ".*?".join(re.escape(part) for part in expected.split("…"))
    return re.fullmatch(pattern, actual, re.DOTALL) is not None


def compare(out):
    problems = []
    for m in json.load(open(os.path.join(out, "blocks.json"))):
        n = m["n"]
        base = os.path.join(out, "out", str(n))
        if not os.path.exists(base + ".out"):
            problems.append(f"block {n} did not run")
            continue
        stdout = open(base + ".out").read()
        stderr = open(base + ".err").read()
        shown = stdout
        if m["fails"]:
            status = open(base + ".status").read().strip()
            if status != "1":
                problems.append(f"block {n} should fail with status 1, ended with {status}")
            if stdout:
                problems.append(f"block {n} failed but printed on standard output:\n{stdout}")
            shown = stderr
        if m["expected"]:
            expected = open(os.path.join(out, "expected", f"{n}.txt")).read()
            if not matches(expected, shown):
                problems.append(f"block {n} ({m['label'] or 'no label'}):\n{m['body']}--- shown in the guide\n"
                                f"{expected}--- printed\n{shown}")
    if problems:
        sys.exit("FAIL: " + "\nFAIL: ".join(problems))


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "extract":
        extract(*sys.argv[2:])
    elif len(sys.argv) == 3 and sys.argv[1] == "compare":
        compare(sys.argv[2])
    else:
        sys.exit(__doc__)
