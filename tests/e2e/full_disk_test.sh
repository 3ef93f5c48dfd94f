#!/usr/bin/env bash
# A full disk frees itself on every road: what a killed run left goes
# before the next writer needs the room, and a processing run or a vendor
# commit that fails because the project's file system is full removes what
# it staged at once, so the commands after it (a LAS import, store imports)
# succeed with nothing removed by hand.
# Root only: the project lives on a small file system of its own.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
root="${QUARVEL_SOURCE_ROOT:?}"
fixtures="${QUARVEL_TEST_FIXTURES:?}"
seed="${QUARVEL_TEST_SEED:?the seeding helper}"
cd "$work"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR" small
if [ "$(id -u)" -ne 0 ] || ! mount -t tmpfs -o size=22m tmpfs small 2> /dev/null; then
  echo "full disk test: skipped (no tmpfs mount)"
  exit 0
fi
trap 'umount "$work/small" 2> /dev/null || true; rm -rf "$work"' EXIT
p=small/project
echo '{"well_name":"Well A","wellbore_name":"WB A","uwi":null,"api":null,"operator_aliases":[]}' > a.json
"$quarvel" create-project "$p" > /dev/null
# A survey of 8.7 MB: its revision and its visible package (no shared extents on
# tmpfs) leave less room than a derived store of the same size needs.
/usr/bin/python3 "$fixtures/seismic/make_survey_segy.py" cube.sgy 40 50 750
vol="$("$seed" import-volume --project "$p" --input cube.sgy --binding a.json --collection "Survey A" | jq -r .asset.id)"
/usr/bin/python3 "$fixtures/seismic/qmgath_peer.py" write gathers.qmgath 2 2 4 16
/usr/bin/python3 "$fixtures/seismic/make_survey_segy.py" small.sgy 4 3 25

free_kb() { df -k --output=avail "$work/small" | tail -1 | tr -d ' '; }
staged() { find "$p/.quarvel/staging" -mindepth 1 2> /dev/null; }
trace_local_run() {
  jq -n --arg id "$vol" '{source_asset_id: $id, pipeline: {steps: [{operation: {amplitude_scalar: {factor: 2}}}]}}' \
    | "$quarvel" run-project-trace-local-processing "$p" -
}
opendtect_commit() {  # survey folder
  printf '{"vendor":"opendtect","projectRoot":"%s","selectedVendorObjectIds":["seismic-segy:Seismic_data"]}' "$1" \
    | "$quarvel" vendor-plan - > plan.json
  jq -n --slurpfile plan plan.json --arg project "$work/$p" --slurpfile binding a.json \
    '{plan: $plan[0], dryRun: false, targetProjectRoot: $project, binding: $binding[0]}' > commit.json
  "$quarvel" vendor-commit commit.json
}
/usr/bin/python3 "$fixtures/opendtect/make_survey.py" big_survey 40 50 750

# What a killed publication left (its staging entry, no live run holds it,
# and the revision it built, no row names it) fills the disk: the next
# writer clears it before it needs the room.
dead="$p/.quarvel/staging/asset_dead_1"
mkdir -p "$dead/asset-stage-0000000000000000/store" "$p/.quarvel/asset-revisions/asset_dead_1/asset-revision-0000000000000000"
head -c 64m /dev/zero > "$dead/asset-stage-0000000000000000/store/amplitude.bin" 2> /dev/null || true
[ "$(free_kb)" -lt 64 ] || fail "set-up: the dead run's files fill the disk ($(free_kb) kB free)"
"$quarvel" import-las-asset "$p" "$root/examples/sample.las" > /dev/null
expect_eq "" "$(staged)" "a killed run's staging is cleared"
[ ! -e "$p/.quarvel/asset-revisions/asset_dead_1" ] || fail "a killed run's revision without a row is cleared"

# name | the command that fills the disk and fails
while IFS='|' read -r name command; do
  before="$(free_kb)"
  set +e
  eval "$command" > /dev/null 2> failed.err
  rc=$?
  set -e
  expect_eq 1 "$rc" "$name: fails on the full disk"
  grep -q "No space left on device" failed.err || fail "$name: set-up: the failure is the full disk: $(cat failed.err)"
  expect_eq "" "$(staged)" "$name: nothing it staged stays"
  # The room it took is free again (but for a catalog page or two).
  after="$(free_kb)"
  [ "$after" -ge $((before - 512)) ] || fail "$name: $before kB free before, $after kB after"
  # Nothing removed by hand: the next writers go on.
  "$quarvel" import-las-asset "$p" "$root/examples/sample.las" > /dev/null
  "$seed" import-store --project "$p" --store gathers.qmgath --binding a.json --collection "Gathers $name" > /dev/null
  "$seed" import-volume --project "$p" --input small.sgy --binding a.json --collection "Small $name" > /dev/null
  expect_eq "" "$(staged)" "$name: staging left empty"
done <<EOF_CASES
a trace-local run|trace_local_run
a vendor commit of a SEG-Y|opendtect_commit big_survey
EOF_CASES
expect_eq "ok" "$(sqlite3 "$p/catalog.sqlite" 'PRAGMA integrity_check')" "integrity_check"
umount "$work/small"
echo "ok"
