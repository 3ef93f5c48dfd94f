#!/usr/bin/env bash
# Volume imports killed with SIGKILL at random moments: after each kill the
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

# Large enough that a kill lands inside the ingest or the publication.
/usr/bin/python3 "$fixtures/opendtect/make_survey.py" surveys/F3_Demo 60 50 400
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
time.sleep(600)
PY
live=$!
trap 'kill $live 2> /dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s live.ready ] && break; sleep 0.05; done

kills=0
for delay in 0.05 0.1 0.15 0.2 0.3 0.4 0.6 0.8; do
  "$quarvel" vendor-commit commit.json > /dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  if kill -KILL "$pid" 2> /dev/null; then kills=$((kills + 1)); fi
  wait "$pid" 2> /dev/null || true
  check_consistent "killed after ${delay}s"
done
[ "$kills" -gt 0 ] || fail "no import was killed"

"$quarvel" vendor-commit commit.json > /dev/null
check_consistent "the import after the kills"
expect_eq "seismic-volume-import_1_0" "$(temporaries)" "only the live import's folder stays"
expect_eq "" "$(ls -A "$work/project/.quarvel/staging" 2> /dev/null)" "staging left empty"
# Every package folder belongs to a committed row.
for dir in "$work"/project/assets/seismic-trace-data/*.quarvel-asset; do
  id="$(basename "$dir" .quarvel-asset)"
  expect_eq "1" "$(sqlite3 "$catalog" "SELECT count(*) FROM assets WHERE id = '$id'")" "package $id has its row"
done
echo "seismic import kill test: $kills kills"
