#!/usr/bin/env bash
# Readers of a survey while horizon imports into it publish. A trace-local
# run stops itself (QUARVEL_TEST_STOP_AT) once it has opened the survey and
# written the first tile of its output store, a horizon import into the
# survey (vendor-commit of a Petrel export with targetSurveyAssetId) runs to
# its end meanwhile, then the run goes on:
# in each of 20 rounds its output store is byte for byte that of a run beside
# no import. Previews of the survey run beside every import and never fail.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
ex="${QUARVEL_SOURCE_ROOT}/examples/requests"
cd "$work"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
# 150 x 150 traces of 500 samples (45 MB of amplitudes), a horizon on every trace.
/usr/bin/python3 "${QUARVEL_TEST_FIXTURES}/seismic/make_horizon_survey.py" gen 150 150 500 22500

"$quarvel" create-project project > /dev/null
binding='{"well_name":"Survey","wellbore_name":"Survey wellbore","uwi":null,"api":null,"operator_aliases":[]}'
"$quarvel" vendor-plan - > plan.json <<< \
  '{"vendor":"opendtect","projectRoot":"gen/Survey","selectedVendorObjectIds":["seismic-segy:Seismic_data"]}'
jq -n --slurpfile plan plan.json --argjson binding "$binding" \
  '{plan: $plan[0], targetProjectRoot: "project", binding: $binding, dryRun: false}' > commit.json
"$quarvel" vendor-commit commit.json > committed.json
survey="$(jq -r '.importedAssets[0].assetId' committed.json)"
jq -n --arg s "$survey" '{vendor: "petrel", projectRoot: "gen/horizons",
  selectedVendorObjectIds: ["petrel-horizon-points:Top.dat"], targetProjectRoot: "project", targetSurveyAssetId: $s}' |
  "$quarvel" vendor-plan - > horizon-plan.json
jq -n --slurpfile plan horizon-plan.json --arg s "$survey" \
  '{plan: $plan[0], targetProjectRoot: "project", targetSurveyAssetId: $s, dryRun: false}' > horizon-commit.json
sed "s/@SURVEY@/$survey/g" "$ex/run-project-trace-local-processing.json" > run.json
sed "s/@SURVEY@/$survey/g" "$ex/preview-project-trace-local-processing.json" > preview.json
"$quarvel" vendor-commit horizon-commit.json > /dev/null

# Each import moves one point, so that every import makes a new revision.
export_file="gen/horizons/Seismic Interpretation (time)/Top.dat"
cp "$export_file" top.orig
imports=0
commit_horizon() {
  imports=$((imports + 1))
  awk -v k="$imports" '!done && $1 ~ /^[0-9]/ { $3 = sprintf("%.3f", $3 + k / 1000); done = 1 } { print }' \
    top.orig > "$export_file"
  "$quarvel" vendor-commit horizon-commit.json > /dev/null
}

# The output store of a run: its files' digests. The manifest's lineage
# names the source, which stays the same; only its times and the store's
# own random identifier move.
output_digest() {  # run output
  local store
  store="project/$(sqlite3 project/catalog.sqlite \
    "SELECT package_rel_path FROM assets WHERE id = '$(jq -r .asset.id "$1")'")/store"
  (cd "$store" && find . -type f ! -name manifest.json -exec sha256sum {} + | sort)
  jq -S 'walk(if type == "object" then with_entries(select(.key | test("^(store_id|created_at_unix_s)$") | not)) else . end)' \
    "$store/manifest.json" | sha256sum
}

"$quarvel" run-project-trace-local-processing project run.json > reference.json
reference="$(output_digest reference.json)"

# The amplitudes of a run's output, which only the digest needed.
drop_output_amplitudes() {  # run output
  local out
  out="$(jq -r .asset.id "$1")"
  rm -f project/assets/seismic-trace-data/"$out".quarvel-asset/store/amplitude.bin \
    project/.quarvel/asset-revisions/"$out"/*/store/amplitude.bin
}

run_pid=""
trap 'kill -KILL $run_pid 2> /dev/null || true; rm -rf "$work"' EXIT
for round in $(seq 1 20); do
  QUARVEL_TEST_STOP_AT=qmvol-tile-written:1 "$quarvel" run-project-trace-local-processing project run.json \
    > "run-$round.json" 2> "run-$round.err" &
  run_pid=$!
  await_stage "$run_pid" "round $round: the run stopped at its first output tile"
  start_beside "$quarvel" preview-project-trace-local-processing project preview.json
  commit_horizon
  stop_beside "round $round: a preview beside the import failed"
  kill -CONT "$run_pid"
  wait "$run_pid" || { cat "run-$round.err" >&2; fail "round $round: the run failed"; }
  expect_eq "$reference" "$(output_digest "run-$round.json")" "round $round: the run's output store"
  drop_output_amplitudes "run-$round.json"
done
expect_eq 22 "$(sqlite3 project/catalog.sqlite "SELECT count(*) FROM asset_revisions WHERE asset_id = '$survey'")" \
  "one revision per import"
echo "20 runs beside an import each gave the reference output; previews beside them never failed"
