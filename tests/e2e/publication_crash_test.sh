#!/usr/bin/env bash
# A publication killed at every one of its steps: `import-las-asset` runs
# with QUARVEL_FAULT_KILL_AT_STEP=N (SIGKILL at the N-th file copy, rename
# or catalog step) for N = 1, 2, ... until a run completes. After each kill
# the catalog passes integrity_check, the collection has exactly one active
# version (the previous or the new one) whose visible files hash to what its
# revision records, and the next import succeeds and clears every leftover.
# Then the same with a second writer importing into the collection at the
# same time: whatever the kill leaves, the versions stay in one line with
# exactly one active, and the next import clears the killed run's leftovers.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
sample="${QUARVEL_SOURCE_ROOT}/examples/sample.las"
cd "$work"

# The project content hashes: SipHash-1-3 with zero keys is Python's bytes
# hash under PYTHONHASHSEED=0.
cat > hash.py <<'PY'
import os, sys
def text(s): return s.encode() + b'\xff'
def blob(b): return len(b).to_bytes(8, 'little') + b
mode, prefix, path = sys.argv[1:4]
data = open(path, 'rb').read()
stream = text(prefix) + (blob(data) if mode == 'blob' else text('') + text('file') + blob(data))
print('%s-%016x' % (prefix, hash(stream) & (2**64 - 1)))
PY
project_hash() { PYTHONHASHSEED=0 /usr/bin/python3 hash.py "$@"; }

"$quarvel" create-project base > /dev/null
old="$("$quarvel" import-las-asset base "$sample" "GR run" | jq -r .asset.id)"
collection="$(sqlite3 base/catalog.sqlite "SELECT collection_id FROM assets WHERE id = '$old'")"

# One active version in the collection, whose visible files hash to what
# its revision records; the versions in one line.
check_active() {  # project label
  local p="$1" what="$2"
  expect_eq "ok" "$(sqlite3 "$p/catalog.sqlite" 'PRAGMA integrity_check')" "$what: integrity_check"
  active="$(sqlite3 "$p/catalog.sqlite" \
    "SELECT id FROM assets WHERE collection_id = '$collection' AND status != 'superseded'")"
  [ "$(wc -l <<< "$active")" -eq 1 ] || fail "$what: active versions: $active"
  expect_eq "" "$(versions_out_of_line "$p/catalog.sqlite")" "$what: versions out of line"
  local rel pkg snap
  rel="$(sqlite3 "$p/catalog.sqlite" "SELECT package_rel_path FROM assets WHERE id = '$active'")"
  pkg="$p/$rel"
  read -r snap data_hash manifest_hash < <(sqlite3 -separator ' ' "$p/catalog.sqlite" \
    "SELECT json_extract(revision_json, '$.package_snapshot_rel_path'),
            json_extract(revision_json, '$.data_blob.content_hash'),
            json_extract(revision_json, '$.metadata_blob.content_hash')
     FROM asset_revisions WHERE asset_id = '$active'")
  expect_eq "$data_hash" "$(project_hash tree asset-data "$pkg/curves.parquet")" "$what: visible curves"
  expect_eq "$manifest_hash" "$(project_hash blob asset-manifest "$pkg/asset_manifest.json")" "$what: visible manifest"
  cmp -s "$pkg/metadata.json" "$p/$snap/metadata.json" || fail "$what: visible metadata.json differs from its revision"
}

check_state() {  # project label
  local p="$1" what="$2" active
  check_active "$p" "$what"
  local others
  others="$(sqlite3 "$p/catalog.sqlite" "SELECT count(*) FROM assets WHERE id NOT IN ('$old', '$active')")"
  expect_eq "0" "$others" "$what: rows beside the previous and the active version"
}

# Only what committed rows point to, and nothing under staging.
check_clean() {  # project label
  local p="$1" what="$2" id
  for dir in "$p"/assets/logs/*.laspkg; do
    id="$(basename "$dir" .laspkg)"
    expect_eq "1" "$(sqlite3 "$p/catalog.sqlite" "SELECT count(*) FROM assets WHERE id = '$id'")" \
      "$what: package folder $id has its row"
  done
  for dir in "$p"/.quarvel/asset-revisions/*; do
    id="$(basename "$dir")"
    expect_eq "1" "$(sqlite3 "$p/catalog.sqlite" "SELECT count(*) > 0 FROM asset_revisions WHERE asset_id = '$id'")" \
      "$what: revision folder $id has its rows"
  done
  expect_eq "" "$(ls -A "$p/.quarvel/staging" 2> /dev/null)" "$what: staging left empty"
}

check_clean base "first import"
step=1
killed=0
while :; do
  rm -rf p
  cp -a base p
  set +e
  QUARVEL_FAULT_KILL_AT_STEP=$step "$quarvel" import-las-asset p "$sample" "GR run" > out 2> err
  status=$?
  set -e
  if [ "$status" -eq 0 ]; then
    break
  fi
  [ "$status" -eq 137 ] || { cat err >&2; fail "step $step: status $status, expected a kill (137)"; }
  killed=$((killed + 1))
  check_state p "killed at step $step"
  next="$("$quarvel" import-las-asset p "$sample" "GR run" | jq -r .asset.id)"
  old_saved="$old"
  old="$next"  # the next import is the active version now, and superseded the rest
  expect_eq "1" "$(sqlite3 p/catalog.sqlite \
    "SELECT count(*) FROM assets WHERE collection_id = '$collection' AND status != 'superseded'")" \
    "step $step: one active version after the next import"
  expect_eq "$next" "$(sqlite3 p/catalog.sqlite \
    "SELECT id FROM assets WHERE collection_id = '$collection' AND status != 'superseded'")" \
    "step $step: the next import is active"
  check_clean p "next import after step $step"
  old="$old_saved"
  step=$((step + 1))
  [ "$step" -le 200 ] || fail "no run completed within 200 steps"
done
# The completed run is an ordinary publication.
check_state p "completed run"
check_clean p "completed run"
[ "$killed" -ge 10 ] || fail "only $killed publication steps were tried"
echo "killed at each of $killed steps"

# Two writers at once: one killed at every third step, the other completing.
tried=0
for step in $(seq 1 3 "$killed"); do
  tried=$((tried + 1))
  rm -rf p
  cp -a base p
  rm -f gate
  (while [ ! -e gate ]; do sleep 0.002; done
    QUARVEL_FAULT_KILL_AT_STEP=$step exec "$quarvel" import-las-asset p "$sample" "GR run" > out.killed 2> err.killed) &
  killed_pid=$!
  (while [ ! -e gate ]; do sleep 0.002; done
    exec "$quarvel" import-las-asset p "$sample" "GR run" > out.other 2> err.other) &
  other_pid=$!
  touch gate
  set +e
  wait "$killed_pid"
  killed_status=$?
  wait "$other_pid"
  other_status=$?
  set -e
  [ "$killed_status" -eq 137 ] || { cat err.killed >&2; fail "two writers, step $step: status $killed_status, expected a kill"; }
  [ "$other_status" -eq 0 ] || { cat err.other >&2; fail "two writers, step $step: the other writer failed"; }
  other_id="$(jq -r .asset.id out.other)"
  expect_eq "1" "$(sqlite3 p/catalog.sqlite "SELECT count(*) FROM assets WHERE id = '$other_id'")" \
    "two writers, step $step: the other writer's version"
  check_active p "two writers, killed at step $step"
  "$quarvel" import-las-asset p "$sample" "GR run" > /dev/null
  check_clean p "two writers, next import after step $step"
done
echo "killed beside a second writer at $tried steps"
