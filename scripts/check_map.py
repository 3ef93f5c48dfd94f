#!/usr/bin/python3
"""Fails when the map of the source tree (src/README.md) goes stale.

Every path the map names in backticks must exist, and every folder below
src/ must be named in it (the folder itself, or a path inside it), so that a
reader reaches each one from the map.

A path is a backticked text with a "/" in it or a file extension; texts
with a space, "*", "<", "{" or "…" are patterns, not paths. It is looked up
from the top of the tree, from src/, from the library whose section
("### quarvel_…") it stands in, and then beside each path named before it in
the same paragraph, list item or table row (and that path's parents), so
that "`publication.hpp`" after "`project/catalog/staging.hpp`" is found.

Run from anywhere: scripts/check_map.py [tree root]
"""

import os
import re
import sys

EXTENSIONS = (".hpp", ".cpp", ".c", ".h", ".py", ".sh", ".md", ".mjs", ".txt")
# Made by the build, not kept in the tree.
GENERATED = {"quarvel_source_root.hpp"}
PATTERN_MARKS = (" ", "*", "<", "{", "…")


def is_path(token):
    if any(m in token for m in PATTERN_MARKS) or token in GENERATED:
        return False
    # ".cpp" alone is an extension, not a file.
    return "/" in token or (token.endswith(EXTENSIONS) and not token.startswith("."))


def blocks(text):
    """(library or None, text) for each paragraph, list item and table row."""
    library = None
    current = []
    for line in text.splitlines() + [""]:
        starts = not line.strip() or line.startswith(("#", "- ", "|"))
        if starts and current:
            yield library, "\n".join(current)
            current = []
        heading = re.match(r"#+ +(\S+)", line)
        if heading:
            name = heading.group(1)
            library = name if line.startswith("### ") and name.startswith("quarvel_") else None
            continue
        if line.strip():
            current.append(line)


def check(root):
    src = os.path.join(root, "src")
    with open(os.path.join(src, "README.md"), encoding="utf-8") as f:
        text = f.read()
    problems = []
    named = set()
    for library, block in blocks(text):
        bases = [root, src] + ([os.path.join(src, library)] if library else [])
        beside = []
        for token in re.findall(r"`([^`\n]+)`", block):
            if not is_path(token):
                continue
            tries = list(bases)
            for folder in beside:
                while folder.startswith(src) and folder not in tries:
                    tries.append(folder)
                    folder = os.path.dirname(folder)
            found = next((os.path.join(b, token) for b in tries if os.path.exists(os.path.join(b, token))), None)
            if found is None:
                problems.append(f"src/README.md names `{token}`, which is not in the tree")
                continue
            folder = os.path.normpath(found if os.path.isdir(found) else os.path.dirname(found))
            beside.insert(0, folder)
            while folder.startswith(src) and folder not in named:
                named.add(folder)
                folder = os.path.dirname(folder)
    for folder, dirs, _ in os.walk(src):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d != "__pycache__")
        if folder != src and os.path.normpath(folder) not in named:
            problems.append(f"src/README.md names nothing in {os.path.relpath(folder, root)}/")
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check(os.path.abspath(root))
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
