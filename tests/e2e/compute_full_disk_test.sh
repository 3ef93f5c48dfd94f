#!/usr/bin/env bash
# A compute run that finds the disk full fails with the system's message and
# takes what it wrote with it: its staging folder, its revision, its package.
# The next commands then succeed with nothing removed by hand. The project
# lives on a small tmpfs the test mounts, so it runs as root only.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
cd "$work"

mkdir -p small
if [ "$(id -u)" -ne 0 ] || ! mount -t tmpfs -o size=16m tmpfs small 2> /dev/null; then
  echo "compute full disk test: skipped (no tmpfs mount)"
  exit 0
fi
trap 'umount "$work/small" 2> /dev/null || true; rm -rf "$work"' EXIT

# 150,000 rows of a depth and a gamma ray that does not compress: a derived
# curve file of about 1.8 MB.
/usr/bin/python3 - gr.las <<'PY'
import random, sys
random.seed(7)
rows = 150000
with open(sys.argv[1], "w") as f:
    f.write("~VERSION INFORMATION\nVERS. 2.0 : V\nWRAP. NO : W\n~WELL INFORMATION\n")
    f.write("STRT.M 1000 : S\nSTOP.M %r : S\nSTEP.M 0.1 : S\nNULL. -999.25 : N\nWELL. Full 1 : W\n" % (1000 + 0.1 * (rows - 1)))
    f.write("~CURVE INFORMATION\nDEPT.M : DEPTH\nGR.GAPI : GAMMA RAY\n~A\n")
    f.writelines("%r %r\n" % (1000 + 0.1 * r, 10 + 150 * random.random()) for r in range(rows))
PY
"$quarvel" create-project small/project > /dev/null
source_asset="$("$quarvel" import-las-asset small/project gr.las Logs | jq -r .asset.id)"
printf '{"source_asset_id":"%s","function_id":"core:moving_average","curve_bindings":{"curve":"GR"},"parameters":{}}' \
  "$source_asset" > ma.json

free_bytes() { df --output=avail -B1 small | tail -1 | tr -d ' '; }
catalog_rows() { sqlite3 small/project/catalog.sqlite "SELECT count(*) FROM assets; SELECT count(*) FROM asset_revisions"; }

# Room for part of the curve file (its write fails), then for the package
# but not for the visible copy of its curve file (the publication fails).
for room_kb in 1200 2600; do
  rm -f small/filler
  fallocate -l $(($(free_bytes) - room_kb * 1024)) small/filler
  rows_before="$(catalog_rows)"
  free_before="$(free_bytes)"
  set +e
  "$quarvel" run-project-compute small/project ma.json > out.json 2> err.txt
  rc=$?
  set -e
  expect_eq 1 "$rc" "the run on a full disk fails ($room_kb KB free)"
  grep -q "No space left on device" err.txt || fail "the failure names the full disk: $(cat err.txt)"
  expect_eq "" "$(ls -A small/project/.quarvel/staging)" "staging empty after the failed run ($room_kb KB free)"
  expect_eq "$rows_before" "$(catalog_rows)" "no version recorded ($room_kb KB free)"
  # Only the derived collection's row may have been added to the catalog.
  [ "$(free_bytes)" -ge $((free_before - 64 * 1024)) ] ||
    fail "the failed run freed its space: $(free_bytes) of $free_before bytes free ($room_kb KB free)"
  # Nothing removed by hand: a LAS import goes on.
  "$quarvel" import-las-asset small/project "$QUARVEL_SOURCE_ROOT/examples/sample.las" > /dev/null
done

# With room again the run succeeds, and nothing of the failed ones is left.
rm -f small/filler
"$quarvel" run-project-compute small/project ma.json > out.json
expect_eq "Bound" "$(jq -r .asset.status out.json)" "the run succeeds once there is room"
expect_eq "" "$(ls -A small/project/.quarvel/staging)" "staging empty"
expect_eq "$(sqlite3 small/project/catalog.sqlite "SELECT id FROM assets WHERE asset_kind = 'log' ORDER BY id" | sort)" \
  "$(ls small/project/.quarvel/asset-revisions | sort)" "one folder of revisions per recorded asset"
expect_eq "$(sqlite3 small/project/catalog.sqlite "SELECT id FROM assets WHERE asset_kind = 'log'" | sed 's/$/.laspkg/' | sort)" \
  "$(ls small/project/assets/logs | sort)" "one package per recorded asset"
umount "$work/small"
