#!/usr/bin/env bash
# What a SEG-Y commit killed in the middle of its ingest leaves in $TMPDIR
# (its temporary folder, often twice the file's size) goes with the next
# command that writes into the project, whatever its kind: a LAS import, a
# trace-local run. A folder that a live import holds stays, and a command
# that only reads leaves the dead one for a writer.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
fixtures="${QUARVEL_TEST_FIXTURES:?}"
cd "$work"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"

# Large enough that its ingest lasts long past the moment its folder shows.
/usr/bin/python3 "$fixtures/opendtect/make_survey.py" surveys/F3_Demo 200 150 300
"$quarvel" create-project project > /dev/null
printf '{"vendor":"opendtect","projectRoot":"%s","selectedVendorObjectIds":["seismic-segy:Seismic_data"]}' \
  "$work/surveys/F3_Demo" | "$quarvel" vendor-plan - > plan.json
binding='{"well_name":"F3","wellbore_name":"F3 survey","uwi":null,"api":null,"operator_aliases":[]}'
jq -n --slurpfile plan plan.json --arg project "$work/project" --argjson binding "$binding" \
  '{plan: $plan[0], dryRun: false, targetProjectRoot: $project, binding: $binding}' > commit.json
survey="$("$quarvel" vendor-commit commit.json | jq -r '.importedAssets[0].assetId')"
[ -n "$survey" ] && [ "$survey" != null ] || fail "set-up: the survey is committed"

temporaries() { find "$TMPDIR" -maxdepth 1 -name 'seismic-*-import_*' -printf '%f\n' | sort; }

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
for _ in $(seq 200); do [ -s live.ready ] && break; sleep 0.05; done
[ -s live.ready ] || fail "set-up: the live import's folder is held"

# Starts a commit and kills it once its temporary folder holds the store
# being ingested; prints that folder's name. A commit that ends before the
# kill can land is a failure of the set-up, not a pass.
kill_mid_ingest() {
  /usr/bin/python3 - "$quarvel" "$TMPDIR" <<'PY'
import os, signal, subprocess, sys, time
quarvel, tmp = sys.argv[1:3]
before = set(os.listdir(tmp))
child = subprocess.Popen([quarvel, "vendor-commit", "commit.json"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
deadline = time.monotonic() + 120
while time.monotonic() < deadline and child.poll() is None:
    for name in set(os.listdir(tmp)) - before:
        if name.startswith("seismic-volume-import_") and os.path.exists(os.path.join(tmp, name, "store.qmvol")):
            os.kill(child.pid, signal.SIGKILL)
            child.wait()
            if child.returncode != -signal.SIGKILL:
                sys.exit("set-up: the commit ended (%s) before the kill" % child.returncode)
            print(name)
            sys.exit(0)
    time.sleep(0.001)
child.kill()
child.wait()
sys.exit("set-up: the commit's temporary folder never showed while it ran")
PY
}

# name | the command that writes into the project after the kill
while IFS='|' read -r name command; do
  dead="$(kill_mid_ingest)" || fail "$name: set-up: no commit was killed mid-ingest"
  [ -d "$TMPDIR/$dead" ] || fail "$name: set-up: the killed commit left its folder"
  # A command that only reads leaves it.
  "$quarvel" project-summary project > /dev/null
  [ -d "$TMPDIR/$dead" ] || fail "$name: a reading command leaves the folder for a writer"
  eval "$command" > /dev/null
  expect_eq "seismic-volume-import_1_0" "$(temporaries)" "$name: only the live import's folder stays"
done <<EOF_CASES
a LAS import|"\$quarvel" import-las-asset project "\$QUARVEL_SOURCE_ROOT/examples/sample.las"
a trace-local run|jq -n --arg id "\$survey" '{source_asset_id: \$id, pipeline: {steps: [{operation: {amplitude_scalar: {factor: 2}}}]}}' | "\$quarvel" run-project-trace-local-processing project -
EOF_CASES
expect_eq "" "$(ls -A project/.quarvel/staging 2> /dev/null)" "staging left empty"
echo "ok"
