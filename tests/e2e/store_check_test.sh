#!/usr/bin/env bash
# Stores that come in from outside are opened as their readers open them
# before they are published: a table of damaged qmvol stores committed
# through the bridge, each refused with the store's own error while the good
# version stays active and readable and nothing of the refused one stays.
# Then a full disk that frees itself: a failed import on a small file system
# leaves nothing that keeps the next import from succeeding.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
root="${QUARVEL_SOURCE_ROOT:?}"
cd "$work"
/usr/bin/python3 "$root/examples/make_seismic_sample.py" . > /dev/null
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
"$quarvel" create-project project > /dev/null
"$quarvel" vendor-commit "$root/examples/requests/vendor-commit.json" > /dev/null
good="$(ls -d project/assets/seismic-trace-data/*.quarvel-asset/store | head -1)"

commit_store() {  # store path
  jq --arg path "$1" '.bridgeRun.vendorObjectId = "seismic-cbvs:Far_Stack" | .bridgeRun.outputPath = $path' \
    "$root/examples/requests/vendor-bridge-commit.json" > bridge.json
  "$quarvel" vendor-bridge-commit bridge.json
}
active_far() {
  sqlite3 project/catalog.sqlite "SELECT a.id FROM assets a JOIN asset_collections c ON c.id = a.collection_id
                                  WHERE c.name = 'Far_Stack' AND a.status != 'superseded'"
}
cp -r "$good" far.qmvol
commit_store far.qmvol > /dev/null
first="$(active_far)"
[ -n "$first" ] || fail "the good store is committed"
assets_before="$(sqlite3 project/catalog.sqlite 'SELECT count(*) FROM assets')"

set_manifest() {  # store, jq filter
  jq "$2" "$1/manifest.json" > "$1/manifest.next" && mv "$1/manifest.next" "$1/manifest.json"
}
amplitude_bytes="$(stat -c %s "$good/amplitude.bin")"
# name | damage | the store error the refusal carries (a later manifest
# version alone is no damage: readers take it as it is)
while IFS='|' read -r name damage expected; do
  store="bad-$name.qmvol"
  rm -rf "$store"
  cp -r "$good" "$store"
  eval "$damage"
  set +e
  commit_store "$store" > out.json 2> err.txt
  rc=$?
  set -e
  expect_eq 1 "$rc" "$name: refused"
  grep -qF -- "$expected" err.txt || fail "$name: expected '$expected' in: $(cat err.txt)"
  expect_eq "$first" "$(active_far)" "$name: the good version stays active"
  expect_eq "$assets_before" "$(sqlite3 project/catalog.sqlite 'SELECT count(*) FROM assets')" "$name: no row added"
  expect_eq "" "$(ls -A project/.quarvel/staging 2> /dev/null)" "$name: nothing staged stays"
done <<EOF_CASES
missing amplitude|rm "\$store/amplitude.bin"|No such file or directory
empty amplitude|: > "\$store/amplitude.bin"|qmvol amplitude size mismatch: expected $amplitude_bytes, found 0
half amplitude|truncate -s $((amplitude_bytes / 2)) "\$store/amplitude.bin"|qmvol amplitude size mismatch: expected $amplitude_bytes, found $((amplitude_bytes / 2))
huge shape|set_manifest "\$store" '.volume.shape = [1000000, 1000000, 1000000]'|failed to open seismic store
zero tile shape|set_manifest "\$store" '.tile_shape = [0, 0, 0]'|failed to open seismic store
format qmgath|set_manifest "\$store" '.format = "qmgath"'|failed to
EOF_CASES

# The good version still reads.
jq --arg id "$first" '.source_asset_id = $id' "$root/examples/requests/preview-project-trace-local-processing.json" \
  | sed "s/@SURVEY@/$first/g" | "$quarvel" preview-project-trace-local-processing project - > preview.json
expect_eq "true" "$(jq -r .preview.preview_ready preview.json)" "the good version previews"

# ---------------------------------------------------------------- a full disk
# Root only: a small file system of its own for the project.
mkdir -p small
if [ "$(id -u)" -ne 0 ] || ! mount -t tmpfs -o size=6m tmpfs small 2> /dev/null; then
  echo "store check test: full-disk case skipped (no tmpfs mount)"
  exit 0
fi
trap 'umount "$work/small" 2> /dev/null || true; rm -rf "$work"' EXIT
"$quarvel" create-project small/project > /dev/null
# A store larger than the room left: its copy fails part way.
/usr/bin/python3 - big.qmvol "$good" <<'PY'
import json, os, shutil, sys
out, good = sys.argv[1:3]
shutil.copytree(good, out)
m = json.load(open(os.path.join(out, "manifest.json")))
ni, nx, ns = 40, 48, 1000
m["volume"]["shape"] = [ni, nx, ns]
m["volume"]["source"]["samples_per_trace"] = ns
axes = m["volume"]["axes"]
axes["ilines"] = [float(i) for i in range(ni)]
axes["xlines"] = [float(i) for i in range(nx)]
axes["sample_axis_ms"] = [4.0 * i for i in range(ns)]
m["tile_shape"] = [ni, nx, ns]
m["amplitude_tile_bytes"] = ni * nx * ns * 4
json.dump(m, open(os.path.join(out, "manifest.json"), "w"))
with open(os.path.join(out, "amplitude.bin"), "wb") as f:
    f.truncate(ni * nx * ns * 4)
PY
jq '.targetProjectRoot = "small/project"' "$root/examples/requests/vendor-bridge-commit.json" \
  | jq '.bridgeRun.vendorObjectId = "seismic-cbvs:Far_Stack" | .bridgeRun.outputPath = "big.qmvol"' > big.json
set +e
"$quarvel" vendor-bridge-commit big.json > /dev/null 2> big.err
rc=$?
set -e
expect_eq 1 "$rc" "the import that fills the disk fails"
grep -q "No space left on device" big.err || fail "the failure names the full disk: $(cat big.err)"
# Nothing removed by hand: the next imports go on.
"$quarvel" import-las-asset small/project "$root/examples/sample.las" > /dev/null
jq '.targetProjectRoot = "small/project" | .bridgeRun.vendorObjectId = "seismic-cbvs:Far_Stack" | .bridgeRun.outputPath = "far.qmvol"' \
  "$root/examples/requests/vendor-bridge-commit.json" > small.json
"$quarvel" vendor-bridge-commit small.json > /dev/null
expect_eq "" "$(ls -A small/project/.quarvel/staging 2> /dev/null)" "staging left empty"
umount "$work/small"
