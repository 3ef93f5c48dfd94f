#!/usr/bin/env python3
"""Writes a clang-compatible copy of the JSON tree header for the fuzz build.

Clang (14, with libstdc++ 12 in C++20) instantiates std::vector's constexpr
destructor as soon as an inline constructor in Value's class body needs it,
while the member type of `members_` is still incomplete; g++ accepts the
header as it is. The copy moves those constructor bodies below `Member`,
unchanged, so the fuzz build compiles the same code.
"""
import re
import sys

src_path, out_path = sys.argv[1], sys.argv[2]
lines = open(src_path).read().split("\n")
out, moved = [], []
for line in lines:
    ctor = re.match(r"^  (Value\([^)]*\))(\s*:\s*.*?)?\s*\{(.*)\}\s*$", line)
    factory = re.match(r"^  static Value (\w+)\(\) \{(.*)\}$", line)
    if ctor:
        sig, init, body = ctor.group(1), ctor.group(2) or "", ctor.group(3)
        out.append("  " + sig + ";")
        moved.append("inline Value::" + sig + init + " {" + body + "}")
    elif factory:
        out.append("  static Value %s();" % factory.group(1))
        moved.append("inline Value Value::%s() {%s}" % (factory.group(1), factory.group(2)))
    else:
        out.append(line)
text = "\n".join(out)
anchor = re.search(r"struct Member \{.*?\n\};\n", text, re.S)
if not moved or not anchor:
    sys.exit("clang_value_header.py: the header no longer has the expected shape")
text = text[: anchor.end()] + "\n" + "\n".join(moved) + "\n" + text[anchor.end():]
open(out_path, "w").write(text)
