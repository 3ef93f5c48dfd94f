#!/usr/bin/env bash
# Volume imports killed with SIGKILL inside the ingest (stopped at a stage:
# the first block of the SEG-Y header pass, the store's writer made, its
# first, middle and last tile written) and at every step of the publication
# (QUARVEL_FAULT_KILL_AT_STEP=N) until a run completes: after each kill the
# catalog passes integrity_check and the survey's collection keeps exactly one
# active version; the next import succeeds, removes every dead import's
# temporary folder (while one that a live import holds stays), and leaves no
# staging folder behind.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
fixtures="${QUARVEL_TEST_FIXTURES}"
cd "$work"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"

# A survey of several tiles, so that kills land between its first and last.
/usr/bin/python3 "$fixtures/opendtect/make_survey.py" surveys/F3_Demo 100 100 400
root="$work/surveys/F3_Demo"
"$quarvel" create-project project > /dev/null
printf '{"vendor":"opendtect","projectRoot":"%s","selectedVendorObjectIds":["seismic-segy:Seismic_data"]}' "$root" \
  | "$quarvel" vendor-plan - > plan.json
binding='{"well_name":"F3","wellbore_name":"F3 survey","uwi":null,"api":null,"operator_aliases":[]}'
jq -n --slurpfile plan plan.json --arg project "$work/project" --argjson binding "$binding" \
  '{plan: $plan[0], dryRun: false, targetProjectRoot: $project, binding: $binding}' > commit.json
"$quarvel" vendor-commit commit.json > /dev/null

catalog="$work/project/catalog.sqlite"
check_consistent() {  # label
  expect_eq "ok" "$(sqlite3 "$catalog" 'PRAGMA integrity_check')" "$1: integrity_check"
  expect_eq "1" "$(sqlite3 "$catalog" "SELECT count(*) FROM assets a JOIN asset_collections c ON c.id = a.collection_id
                                      WHERE c.name = 'Seismic_data' AND a.status != 'superseded'")" \
    "$1: one active survey version"
  expect_eq "" "$(versions_out_of_line "$catalog")" "$1: versions out of line"
}
temporaries() { find "$TMPDIR" -maxdepth 1 -name 'seismic-volume-import_*' -printf '%f\n' | sort; }

# A live import elsewhere: its temporary folder, held the way an import holds it.
/usr/bin/python3 - "$TMPDIR/seismic-volume-import_1_0" > live.ready <<'PY' &
import fcntl, os, sys, time
os.mkdir(sys.argv[1], 0o700)
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_DIRECTORY)
fcntl.flock(fd, fcntl.LOCK_EX)
print("ready", flush=True)
time.sleep(3600)
PY
live=$!
pid=""
trap 'kill -KILL $live $pid 2> /dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 6000); do [ -s live.ready ] && break; sleep 0.05; done
[ -s live.ready ] || fail "set-up: the live import's folder was not made"

# The tiles the import writes, from the store the first commit made.
store="$work/project/$(sqlite3 "$catalog" "SELECT package_rel_path FROM assets")/store"
tiles="$(jq '.tile_grid_shape | reduce .[] as $n (1; . * $n)' "$store/manifest.json")"
[ "$tiles" -ge 3 ] || fail "set-up: the survey has $tiles tiles, too few for a kill between its first and last"

# Killed once stopped at its stage, inside the ingest.
kills=0
for stage in segy-header-block qmvol-writer-created qmvol-tile-written:1 "qmvol-tile-written:$((tiles / 2))" \
  "qmvol-tile-written:$tiles"; do
  QUARVEL_TEST_STOP_AT="$stage" "$quarvel" vendor-commit commit.json > /dev/null 2> err &
  pid=$!
  await_stage "$pid" "import stopped at $stage"
  [ -n "$(temporaries | grep -vx seismic-volume-import_1_0)" ] || fail "at $stage: no temporary folder of the import"
  kill -KILL "$pid"
  set +e
  wait "$pid"
  status=$?
  set -e
  [ "$status" -eq 137 ] || { cat err >&2; fail "at $stage: status $status, expected a kill (137)"; }
  kills=$((kills + 1))
  check_consistent "killed at $stage"
done
pid=""

# Killed at every step of the publication.
step=1
while :; do
  set +e
  QUARVEL_FAULT_KILL_AT_STEP=$step "$quarvel" vendor-commit commit.json > /dev/null 2> err
  status=$?
  set -e
  if [ "$status" -eq 0 ]; then
    check_consistent "the run with no step $step"
    break
  fi
  [ "$status" -eq 137 ] || { cat err >&2; fail "step $step: status $status, expected a kill (137)"; }
  kills=$((kills + 1))
  check_consistent "killed at step $step"
  step=$((step + 1))
  [ "$step" -le 300 ] || fail "no run completed within 300 steps"
done
[ "$step" -gt 5 ] || fail "only $((step - 1)) publication steps were tried"

"$quarvel" vendor-commit commit.json > /dev/null
check_consistent "the import after the kills"
expect_eq "seismic-volume-import_1_0" "$(temporaries)" "only the live import's folder stays"
expect_eq "" "$(ls -A "$work/project/.quarvel/staging" 2> /dev/null)" "staging left empty"
# Every package folder belongs to a committed row.
for dir in "$work"/project/assets/seismic-trace-data/*.quarvel-asset; do
  id="$(basename "$dir" .quarvel-asset)"
  expect_eq "1" "$(sqlite3 "$catalog" "SELECT count(*) FROM assets WHERE id = '$id'")" "package $id has its row"
done
echo "seismic import kill test: $kills kills, $((step - 1)) of them at publication steps"
