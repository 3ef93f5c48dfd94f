#!/usr/bin/env python3
"""Lists names that two sources of one unity batch both declare at file scope
with internal linkage (in an unnamed namespace or `static`).

In a unity build such names meet in one translation unit: the same signature
fails to compile, but two overloads of one name compile and a call may pick
the other file's overload without a word. The build keeps every batch free of
such pairs: run it on a configured build folder to see what a change brings in.

usage: unity_names.py BUILD_DIR
"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SRC = os.path.join(ROOT, "src")

KEYWORDS = {
    "if", "for", "while", "switch", "return", "sizeof", "alignof", "decltype", "static_assert",
    "operator", "noexcept", "requires", "template", "typename", "const", "constexpr", "inline",
    "static", "struct", "class", "enum", "union", "using", "namespace", "auto", "void", "int",
    "bool", "char", "double", "float", "unsigned", "signed", "long", "short", "explicit",
    "friend", "virtual", "override", "final", "extern", "thread_local", "mutable", "volatile",
    "std", "TEST", "TEST_F", "TEST_P", "TYPED_TEST", "INSTANTIATE_TEST_SUITE_P", "QUARVEL_AT_EVERY_CPU_LEVEL",
}

# Hooks the JSON codec finds by argument-dependent lookup: one overload per type.
HOOKS = {"json_record", "json_enum", "json_variant", "json_write", "json_read", "json_expected", "PrintTo"}


def strip(text):
    """Source text without comments, string and character literals."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            m = re.match(r'R"([^(]*)\(', text[i:])
            if m:
                end = text.find(")" + m.group(1) + '"', i)
                i = n if end < 0 else end + len(m.group(1)) + 2
                out.append('""')
            else:
                out.append(c)
                i += 1
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            q = c
            i += 1
            while i < n and text[i] != q:
                i += 2 if text[i] == "\\" else 1
            i += 1
            out.append('""' if q == '"' else "' '")
        elif c == "#" and (i == 0 or text[i - 1] == "\n"):
            # preprocessor line (with continuations)
            while i < n and text[i] != "\n":
                i += 2 if text[i] == "\\" else 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def declared_function(stmt):
    """The name of the function a file-scope declaration introduces, or None
    (types, variables, aliases and anything else)."""
    s = re.sub(r"\[\[.*?\]\]\s*", "", " ".join(stmt.split()))
    if not s:
        return None
    while True:
        m = re.match(r"^template\s*<", s)
        if not m:
            break
        depth = 0
        for k in range(m.end() - 1, len(s)):
            if s[k] == "<":
                depth += 1
            elif s[k] == ">":
                depth -= 1
                if depth == 0:
                    s = s[k + 1:].lstrip()
                    break
        else:
            return None
    if re.match(r"^(struct|class|enum|union|using|namespace|static_assert|typedef)\b", s):
        return None
    # A function when the first top-level bracket is '(' and no '=' comes
    # before it; the name is the identifier in front of it.
    depth = 0
    for k, ch in enumerate(s):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth = max(0, depth - 1)
        elif depth == 0 and ch in "={[":
            return None
        elif depth == 0 and ch == "(":
            m = re.search(r"([A-Za-z_]\w*)\s*$", s[:k])
            if m and m.group(1) not in KEYWORDS:
                return m.group(1)
            return None
    return None


def file_scope_functions(path, internal_only):
    """Names of the functions `path` declares at namespace scope; with
    `internal_only`, only those with internal linkage (in an unnamed namespace
    or `static`)."""
    text = strip(open(path, encoding="utf-8", errors="replace").read())
    names = set()
    # open blocks: 'anon' (unnamed namespace), 'ns' (named namespace, extern "C"), 'other'
    stack = []
    stmt = []
    for c in text:
        if c in "{;":
            head = " ".join("".join(stmt).split())
            if c == "{" and re.fullmatch(r"(inline\s+)?namespace", head):
                stack.append("anon")
                stmt = []
                continue
            if c == "{" and (re.fullmatch(r"(inline\s+)?namespace\s+[\w:\s]+", head) or head.startswith('extern ""')):
                stack.append("ns")
                stmt = []
                continue
            if all(k in ("anon", "ns") for k in stack):
                internal = "anon" in stack or re.match(r"^(template\s*<.*>\s*)?static\s", head)
                # A named namespace inside an unnamed one (a source's own
                # namespace) is reached by no other source of the batch.
                own = "anon" in stack and "ns" in stack[stack.index("anon"):]
                if (internal and not own) or not internal_only:
                    name = declared_function(head)
                    if name:
                        names.add(name)
            if c == "{":
                stack.append("other")
            stmt = []
        elif c == "}":
            if stack:
                stack.pop()
            stmt = []
        else:
            stmt.append(c)
    return names - HOOKS


def internal_functions(path):
    return file_scope_functions(path, True)


_closures = {}


def header_functions(path):
    """Function names declared by the quarvel headers `path` includes, directly
    or through other headers."""
    if path in _closures:
        return _closures[path]
    _closures[path] = set()
    names = set()
    text = open(path, encoding="utf-8", errors="replace").read()
    for inc in re.findall(r'^\s*#\s*include\s+"([^"]+)"', text, re.M):
        h = os.path.join(SRC, inc)
        if os.path.isfile(h):
            names |= file_scope_functions(h, False) | header_functions(h)
    _closures[path] = names
    return names




def batches(build):
    """The unity batches of the build under `build` (those build.ninja
    compiles, not stale ones left by an earlier configuration): lists of
    sources."""
    ninja = open(os.path.join(build, "build.ninja"), encoding="utf-8").read()
    out = []
    paths = {os.path.abspath(os.path.join(build, p))
             for p in re.findall(r"[^ :$]+/Unity/unity_\d+_cxx\.cxx", ninja)}
    for path in sorted(paths):
        text = open(path, encoding="utf-8").read()
        srcs = re.findall(r'^#include "([^"]+)"', text, re.M)
        if len(srcs) > 1:
            out.append((os.path.relpath(path, build), srcs))
    return out


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build = sys.argv[1]
    found = 0
    all_batches = batches(build)
    for unity, srcs in all_batches:
        seen = {}
        for f in srcs:
            for name in internal_functions(f):
                seen.setdefault(name, []).append(os.path.relpath(f, SRC))
        for name, where in sorted(seen.items()):
            if len(where) > 1:
                found += 1
                print(f"{unity}: function `{name}` in {', '.join(where)}")
        # An internal function meeting a header's function of the same name
        # that one of the two sources did not see before.
        for k, f in enumerate(srcs):
            own = header_functions(f)
            for name in sorted(internal_functions(f)):
                for m, g in enumerate(srcs):
                    if g != f and name in header_functions(g) and (m > k or name not in own):
                        found += 1
                        print(f"{unity}: function `{name}` of {os.path.relpath(f, SRC)} "
                              f"and a header that {os.path.relpath(g, SRC)} includes")
                        break
    if found:
        print(f"{found} internal function name(s) shared inside a unity batch: rename one, "
              "or keep the source alone (cmake/unity_build.cmake)")
        return 1
    print(f"{len(all_batches)} unity batches, no internal function name shared")
    return 0


if __name__ == "__main__":
    sys.exit(main())
