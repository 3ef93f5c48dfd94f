#!/usr/bin/env bash
# A horizon import into a survey (vendor-commit of the sample's Petrel
# horizon export with targetSurveyAssetId) killed with SIGKILL at every step
# of its files (QUARVEL_FAULT_KILL_AT_STEP=N: the N-th copy, link or rename)
# until a run completes, then at random steps while previews of the survey
# run beside it. After each kill, and after each of the next commands (a
# preview first, then another import): the catalog passes its integrity
# check, the preview works, the visible package is the active revision's byte
# for byte with the catalog's manifest (and nothing more under sources), no
# revision folder lacks its row and staging is empty. Previews beside the
# imports never fail.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
commit_sample_survey project
sed "s/@SURVEY@/$survey/g" "$ex/vendor-commit.horizons.json" > horizon-commit.json
sed "s/@SURVEY@/$survey/g" "$ex/preview-project-trace-local-processing.json" > preview.json

# Each import picks one point a little differently, so that two imports
# within one second are two revisions (the same import again within its
# second is the same revision, which would shorten the run).
export_file="horizons/Seismic Interpretation (time)/Anticline.dat"
cp "$export_file" anticline.orig
imports=0
vary() {
  imports=$((imports + 1))
  awk -v k="$imports" '!done && $1 ~ /^[0-9]/ { $3 = sprintf("%.3f", $3 + k / 1000); done = 1 } { print }' \
    anticline.orig > "$export_file"
}
commit_horizon() { vary && "$quarvel" vendor-commit horizon-commit.json; }
commit_horizon > /dev/null

check() { expect_package_is_active_revision project "$survey" "$1"; }

preview() {  # label
  "$quarvel" preview-project-trace-local-processing project preview.json > preview.out 2> preview.err ||
    { cat preview.err >&2; fail "$1: preview"; }
  expect_eq true "$(jq -r .preview.preview_ready preview.out)" "$1: preview ready"
}

after_kill() {  # label
  preview "$1"
  check "$1, after a preview"
  commit_horizon > /dev/null
  check "$1, after the next import"
}

check "first horizons"
step=1
killed=0
while :; do
  vary
  set +e
  QUARVEL_FAULT_KILL_AT_STEP=$step "$quarvel" vendor-commit horizon-commit.json > out 2> err
  status=$?
  set -e
  [ "$status" -eq 0 ] && break
  [ "$status" -eq 137 ] || { cat err >&2; fail "step $step: status $status, expected a kill (137)"; }
  killed=$((killed + 1))
  after_kill "killed at step $step"
  step=$((step + 1))
  [ "$step" -le 300 ] || fail "no run completed within 300 steps"
done
check "completed run"
[ "$killed" -ge 10 ] || fail "only $killed steps of the import were tried"
echo "killed at each of $killed steps"

# Random steps, with previews of the survey running beside every import.
total=0
for round in $(seq 1 10); do
  step=$((1 + RANDOM % killed))
  start_beside "$quarvel" preview-project-trace-local-processing project preview.json
  vary
  set +e
  QUARVEL_FAULT_KILL_AT_STEP=$step "$quarvel" vendor-commit horizon-commit.json > out 2> err
  status=$?
  set -e
  commit_horizon > /dev/null
  stop_beside "round $round: a preview beside the import failed"
  total=$((total + beside_runs))
  [ "$status" -eq 137 ] || { cat err >&2; fail "round $round: step $step did not kill (status $status)"; }
  after_kill "round $round, killed at step $step"
done
echo "random kills: 10 rounds, $total previews beside the imports, none failed"
