#!/usr/bin/env bash
# import, summary, list-curves, operation-catalog, doctor and
# generate-fixture-packages against the built binary.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
fixtures="${QUARVEL_TEST_FIXTURES:?}/las"
py=/usr/bin/python3

# Runs the binary; keeps stdout, stderr and the status.
run() {
  set +e
  "$quarvel" "$@" > "$work/out" 2> "$work/err"
  status=$?
  set -e
}
expect_status() { [ "$status" -eq "$1" ] || fail "status $status, wanted $1: $(cat "$work/err")"; }
expect_err() { [ "$(cat "$work/err")" = "$1" ] || fail "stderr: $(cat "$work/err") wanted: $1"; }

# import prints the reopened package's summary; summary prints the same.
run import "$fixtures/basic_v20.las" "$work/basic.laspkg"
expect_status 0
[ -s "$work/err" ] && fail "stderr not empty"
cp "$work/out" "$work/import.json"
"$py" - "$work/import.json" <<'PY'
import json, sys
text = open(sys.argv[1]).read()
assert text.endswith("}\n") and "\n  \"row_count\": 3," in text, text
keys = list(json.loads(text))
assert keys == ["source_path", "original_filename", "source_fingerprint", "las_version", "wrap_mode",
                "delimiter", "row_count", "curve_count", "issue_count"], keys
PY
run summary "$work/basic.laspkg"
expect_status 0
cmp -s "$work/out" "$work/import.json" || fail "summary differs from the import output"

# The same for every fixture a package can hold: the printed summary is the
# reopened package's.
for f in "$fixtures"/*.las; do
  name=$(basename "$f" .las)
  run import "$f" "$work/each/$name.laspkg"
  [ "$status" -eq 0 ] || continue
  cp "$work/out" "$work/each-import.json"
  run summary "$work/each/$name.laspkg"
  expect_status 0
  cmp -s "$work/out" "$work/each-import.json" || fail "$name: summary differs from the import output"
  imported=$((${imported:-0} + 1))
done
[ "${imported:-0}" -ge 15 ] || fail "only ${imported:-0} fixtures imported"

run list-curves "$work/basic.laspkg"
expect_status 0
printf '[\n  "DEPT",\n  "GR",\n  "RHOB"\n]\n' | cmp -s - "$work/out" || fail "list-curves: $(cat "$work/out")"

# The package layout and its metadata key order.
for f in metadata.json curves.parquet .quarvel/head.json; do
  [ -e "$work/basic.laspkg/$f" ] || fail "missing $f"
done
"$py" - "$work/basic.laspkg/metadata.json" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
assert list(m) == ["package", "document", "canonical", "storage", "raw", "diagnostics"], list(m)
assert m["package"] == {"package_version": 1, "metadata_schema_version": "0.2.0"}
PY

# An existing directory is refused and left as it was.
mkdir "$work/taken"; echo keep > "$work/taken/file"
run import "$fixtures/basic_v20.las" "$work/taken"
expect_status 1
expect_err "Storage error: output directory '$work/taken' already exists"
[ -s "$work/out" ] && fail "stdout not empty on failure"
[ "$(ls "$work/taken")" = "file" ] || fail "existing directory changed"

# A document that cannot form a package creates nothing.
printf '~VERSION\n VERS. 2.0 : v\n WRAP. NO : w\n~WELL\n WELL. W : w\n~CURVE\n DEPT.M : d\n GR.API : g\n~A\n100 1\nabc 2\n' \
  > "$work/text_index.las"
run import "$work/text_index.las" "$work/never"
expect_status 1
expect_err "Validation error: index curve 'DEPT' must remain numeric"
[ -e "$work/never" ] && fail "a refused import created its directory"

# Not a package.
run summary "$work/nothing-here"
expect_status 1
expect_err "I/O error: No such file or directory (os error 2)"
mkdir "$work/v2"; cp -r "$work/basic.laspkg/." "$work/v2/"
sed -i 's/"package_version": 1/"package_version": 2/' "$work/v2/metadata.json"
run list-curves "$work/v2"
expect_status 1
expect_err "Storage error: unsupported package version 2"

# Argument counts outside the rules print the usage text with status 0.
for args in "import $fixtures/basic_v20.las" "summary" "list-curves a b" "doctor extra" "operation-catalog x" \
            "generate-fixture-packages a"; do
  # shellcheck disable=SC2086
  run $args
  expect_status 0
  [ -s "$work/out" ] && fail "usage case '$args' wrote to stdout"
  head -1 "$work/err" | grep -qx "Usage:" || fail "no usage for '$args'"
done

# The operation catalog.
run operation-catalog
expect_status 0
"$py" - "$work/out" <<'PY'
import json, sys
c = json.load(open(sys.argv[1]))
ops = c["operations"]
assert (c["schema_version"], c["catalog_name"], c["product"]) == (1, "quarvel-operations", "Quarvel")
assert len(ops) == 56 and ops[0]["id"] == "quarvel.doctor" and ops[-1]["id"] == "quarvel.open_package_session"
assert all(list(o["bindings"]) == ["host_function", "host_cli"] for o in ops)
PY

# The self-check with a private home: six checks, catalog details, no failure.
mkdir -p "$work/home" "$work/tmp"
(cd "$work" && QUARVEL_HOME="$work/home" TMPDIR="$work/tmp" "$quarvel" doctor > "$work/doctor.json")
"$py" - "$work/doctor.json" "$work/home/cache" "$work/tmp" <<'PY'
import json, os, sys
r = json.load(open(sys.argv[1]))
names = [c["name"] for c in r["checks"]]
assert names == ["native_runtime", "platform", "writable_cache", "project_runtime", "operation_catalog",
                 "sample_workflow"], names
by = {c["name"]: c for c in r["checks"]}
assert by["writable_cache"]["details"] == {"path": sys.argv[2]}, by["writable_cache"]
assert by["operation_catalog"]["details"] == {"catalog_name": "quarvel-operations", "schema_version": 1,
                                              "operation_count": 56}
assert by["project_runtime"]["status"] == "pass", by["project_runtime"]
assert not os.path.exists(by["project_runtime"]["details"]["temporary_project_root"])
assert os.listdir(sys.argv[3]) == [], os.listdir(sys.argv[3])
assert r["summary"]["checks"] == 6 and r["summary"]["failures"] == 0, r["summary"]
PY
# No home at all: the cache check fails, the command still succeeds.
(cd "$work" && env -u HOME -u USERPROFILE -u QUARVEL_HOME TMPDIR="$work/tmp" "$quarvel" doctor > "$work/doctor2.json")
"$py" - "$work/doctor2.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
cache = [c for c in r["checks"] if c["name"] == "writable_cache"][0]
assert cache["details"] == {"error": "Could not determine home directory for Quarvel cache."}, cache
assert r["ok"] is False and r["status"] == "fail"
PY

# Fixture packages from a tree with excluded folders and byte-ordered names.
corpus="$work/corpus"
mkdir -p "$corpus/a" "$corpus/3.0" "$corpus/wells/3.0" "$corpus/packages"
for f in a/b.las a-b.las B.LAS wells/3.0/deep.las 3.0/skip.las packages/skip.las; do
  cp "$fixtures/basic_v20.las" "$corpus/$f"
done
echo text > "$corpus/notes.txt"
run generate-fixture-packages "$corpus" "$corpus/packages"
expect_status 0
"$py" - "$work/out" "$corpus" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
root = sys.argv[2]
assert list(d) == ["input_root", "output_root", "generated_packages"]
assert d["input_root"] == root and d["output_root"] == root + "/packages"
rel = [p[len(root) + len("/packages/"):] for p in d["generated_packages"]]
assert rel == ["B.laspkg", "a/b.laspkg", "a-b.laspkg", "wells/3.0/deep.laspkg"], rel
PY
run summary "$corpus/packages/wells/3.0/deep.laspkg"
expect_status 0
run generate-fixture-packages "$corpus" "$corpus/packages"
expect_status 1
expect_err "Storage error: output directory '$corpus/packages/B.laspkg' already exists"

# A failed write to standard output is an error, never a truncated success.
set +e
"$quarvel" operation-catalog >&- 2> "$work/err"
status=$?
set -e
expect_status 1
expect_err "I/O error: Bad file descriptor (os error 9)"
# A pipe whose reader is already gone.
pipe_result="$("$py" -c '
import os, subprocess, sys
r, w = os.pipe()
os.close(r)
p = subprocess.run([sys.argv[1], "operation-catalog"], stdout=w, stderr=subprocess.PIPE)
print(p.returncode, p.stderr.decode().strip())
' "$quarvel")"
[ "$pipe_result" = "1 I/O error: Broken pipe (os error 32)" ] || fail "closed pipe: $pipe_result"
if [ -w /dev/full ]; then
  run_full() { set +e; "$quarvel" "$@" > /dev/full 2> "$work/err"; status=$?; set -e; }
  run_full list-curves "$work/basic.laspkg"
  expect_status 1
  expect_err "I/O error: No space left on device (os error 28)"
fi

echo "package e2e: ok"
