#!/usr/bin/env bash
# inspect-file and examples against the built binary.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
root="${QUARVEL_SOURCE_ROOT:?}"
fixtures="${QUARVEL_TEST_FIXTURES:?}/las"

# The sample file, inspected from the source root with a relative path.
cd "$root"
"$quarvel" inspect-file examples/sample.las > "$work/out.json"
cat > "$work/expected.json" <<'JSON'
{
  "summary": {
    "source_path": "examples/sample.las",
    "original_filename": "sample.las",
    "source_fingerprint": "FINGERPRINT",
    "las_version": "2",
    "wrap_mode": "NO",
    "delimiter": "SPACE",
    "row_count": 9,
    "curve_count": 6,
    "issue_count": 0
  },
  "encoding": "utf-8",
  "index": {
    "curve_id": "DEPT",
    "raw_mnemonic": "DEPT",
    "unit": "M",
    "kind": "Depth"
  },
  "issues": [],
  "curves": [
    "DEPT",
    "GR",
    "RHOB",
    "NPHI",
    "DT",
    "ILD"
  ]
}
JSON
# FNV-1a 64 of the file's bytes, computed independently.
fingerprint="$(/usr/bin/python3 -c '
import sys
h = 0xcbf29ce484222325
for b in open(sys.argv[1], "rb").read():
    h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
print("%016x" % h)' examples/sample.las)"
sed -i "s/FINGERPRINT/$fingerprint/" "$work/expected.json"
diff -u "$work/expected.json" "$work/out.json" || fail "inspect-file examples/sample.las"

# Duplicate curve mnemonics are listed under their suffixed names; issues
# come out in reading order with their lines.
"$quarvel" inspect-file "$fixtures/duplicate_mnemonics.las" > "$work/dup.json"
/usr/bin/python3 - "$work/dup.json" <<'PY' || fail "inspect-file duplicate_mnemonics.las"
import json, sys
doc = json.load(open(sys.argv[1]))
assert list(doc) == ["summary", "encoding", "index", "issues", "curves"], list(doc)
assert doc["curves"] == ["DEPT", "GR:1", "GR:2", "DT"], doc["curves"]
PY
"$quarvel" inspect-file "$fixtures/unknown_sections.las" > "$work/unknown.json"
/usr/bin/python3 - "$work/unknown.json" <<'PY' || fail "inspect-file unknown_sections.las"
import json, sys
doc = json.load(open(sys.argv[1]))
assert doc["issues"] == [
    {"severity": "Warning", "code": "CONTENT_OUTSIDE_SECTION",
     "message": "ignoring content before first LAS section", "line": 1},
    {"severity": "Warning", "code": "UNKNOWN_SECTION",
     "message": "preserving unknown section '~Tops'", "line": 10},
], doc["issues"]
assert doc["summary"]["issue_count"] == 2
PY
"$quarvel" inspect-file "$fixtures/utf16le_nobom_ascii.las" > "$work/utf16.json"
grep -q '"encoding": "utf-16le"' "$work/utf16.json" || fail "UTF-16 without a mark"

# Failures: message on standard error, nothing on standard output, status 1.
expect_failure() {
  local message="$1"; shift
  set +e
  "$quarvel" "$@" > "$work/stdout" 2> "$work/stderr"
  local status=$?
  set -e
  [[ $status -eq 1 ]] || fail "$* exited $status"
  [[ ! -s "$work/stdout" ]] || fail "$* printed on standard output"
  [[ "$(cat "$work/stderr")" == "$message" ]] || fail "$*: got '$(cat "$work/stderr")'"
}
expect_failure "Unsupported LAS input: LAS 3 section groups are present. This implementation handles non-v3 LAS only." \
  inspect-file "$fixtures/las3_refused.las"
expect_failure "Parse error: data rows have inconsistent column counts" \
  inspect-file "$fixtures/short_row_inconsistent.las"
expect_failure "I/O error: No such file or directory (os error 2)" inspect-file "$work/missing.las"
printf 'no sections here\n' > "$work/plain.las"
expect_failure "Parse error: no LAS sections were found in the input" inspect-file "$work/plain.las"

# examples: the folder with a final separator and the default read options;
# operands after the word change nothing.
"$quarvel" examples > "$work/examples.json"
"$quarvel" examples extra operands here > "$work/examples2.json"
cmp -s "$work/examples.json" "$work/examples2.json" || fail "examples with operands differs"
cat > "$work/examples_expected.json" <<JSON
{
  "root": "$root/src/quarvel_parser/../../examples/",
  "options": {
    "ignore_header_errors": false,
    "mnemonic_case": "Preserve",
    "null_policy": "Strict",
    "read_policy": "Default",
    "index_unit": null,
    "encoding": null,
    "autodetect_encoding": true,
    "dtypes": "Auto"
  }
}
JSON
diff -u "$work/examples_expected.json" "$work/examples.json" || fail "examples document"
examples_root="$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["root"])' "$work/examples.json")"
[[ -f "${examples_root}sample.las" ]] || fail "sample.las is not in the examples folder"
"$quarvel" inspect-file "${examples_root}sample.las" > /dev/null || fail "the examples sample does not read"

echo "las e2e: ok"
