#!/usr/bin/env bash
# Two horizon imports into one survey (vendor-commit of Petrel exports with
# targetSurveyAssetId), the first killed at every step of its publication
# (QUARVEL_FAULT_KILL_AT_STEP=N) while the second waits for the survey: the
# first stops once it has taken the survey (QUARVEL_TEST_STOP_AT=
# in-place-update-taken), the second then runs until it finds the survey
# held (staging-entry-wait), and both go on. Every time the second import
# succeeds, and after a preview and a third import its horizon is in the
# visible store and in every revision from its own on; the visible package
# is the active revision's byte for byte, no revision folder lacks its row,
# and staging is empty.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
commit_sample_survey base
sed "s/@SURVEY@/$survey/g" "$ex/preview-project-trace-local-processing.json" > preview.json
folder="horizons/Seismic Interpretation (time)"
for h in First Second Third; do
  cp "$folder/Anticline.dat" "$folder/$h.dat"
  sed -e "s/@SURVEY@/$survey/g" -e "s/Anticline\.dat/$h.dat/g" -e 's/"targetProjectRoot": "project"/"targetProjectRoot": "p"/' \
    "$ex/vendor-commit.horizons.json" > "$h.json"
done
db=p/catalog.sqlite

horizons_of() {  # store folder: its horizon ids
  jq -r '[.horizons[].id] | sort | join(" ")' "$1/horizons/manifest.json" 2> /dev/null || true
}

check() { expect_package_is_active_revision p "$survey" "$1"; }

# Waits until the process has stopped at its stage (0) or has ended (1).
stopped_or_ended() {  # pid
  local deadline=$((SECONDS + 600))
  while :; do
    case "$(proc_state "$1")" in
      T) return 0 ;;
      Z | X | "") return 1 ;;
    esac
    [ "$SECONDS" -lt "$deadline" ] || fail "set-up: no stage reached within 600 s"
    sleep 0.01
  done
}

revisions_from() {  # rowid: the store folders of the survey's revisions from that row on
  sqlite3 "$db" "SELECT json_extract(revision_json, '$.package_snapshot_rel_path') FROM asset_revisions
                 WHERE asset_id = '$survey' AND rowid >= $1 ORDER BY rowid"
}

step=1
waited=0
while :; do
  rm -rf p
  cp -a base p
  QUARVEL_FAULT_KILL_AT_STEP=$step QUARVEL_TEST_STOP_AT=in-place-update-taken \
    "$quarvel" vendor-commit First.json > first.out 2> first.err &
  first=$!
  set +e
  if stopped_or_ended "$first"; then
    # The first holds the survey: the second waits for it, then both go on.
    QUARVEL_TEST_STOP_AT=staging-entry-wait "$quarvel" vendor-commit Second.json > second.out 2> second.err &
    second=$!
    await_stage "$second" "the second import waiting for the survey"
    kill -CONT "$second"
    kill -CONT "$first"
    waited=$((waited + 1))
    wait "$first"
    first_status=$?
    wait "$second"
    second_status=$?
  else
    # Killed before it took the survey.
    wait "$first"
    first_status=$?
    "$quarvel" vendor-commit Second.json > second.out 2> second.err
    second_status=$?
  fi
  set -e
  [ "$first_status" -eq 0 ] || [ "$first_status" -eq 137 ] ||
    { cat first.err >&2; fail "step $step: the first import ended with status $first_status"; }
  [ "$second_status" -eq 0 ] || { cat second.err >&2; fail "step $step: the second import failed"; }
  # The second's revision and the ones after it; the first's horizon only
  # where the first committed.
  second_row="$(sqlite3 "$db" "SELECT max(rowid) FROM asset_revisions WHERE asset_id = '$survey'")"
  revisions="$(sqlite3 "$db" "SELECT count(*) FROM asset_revisions WHERE asset_id = '$survey'")"
  snap="p/$(revisions_from "$second_row")"
  case "$(horizons_of "$snap/store")" in
    "first second") expect_eq 3 "$revisions" "step $step: revisions with the first committed" ;;
    second) expect_eq 2 "$revisions" "step $step: revisions with the first not committed" ;;
    *) fail "step $step: the second's revision holds horizons '$(horizons_of "$snap/store")'" ;;
  esac
  [ "$first_status" -ne 0 ] || expect_eq 3 "$revisions" "step $step: the first completed"

  "$quarvel" preview-project-trace-local-processing p preview.json > preview.out 2> preview.err ||
    { cat preview.err >&2; fail "step $step: preview"; }
  check "step $step, after a preview"
  [[ " $(horizons_of "$visible_store") " == *" second "* ]] || fail "step $step: the second's horizon is not visible"
  "$quarvel" vendor-commit Third.json > /dev/null
  check "step $step, after a third import"
  [[ " $(horizons_of "$visible_store") " == *" second third "* ]] ||
    fail "step $step: visible horizons after the third import: '$(horizons_of "$visible_store")'"
  while read -r rel; do
    [[ " $(horizons_of "p/$rel/store") " == *" second "* ]] || fail "step $step: revision $rel lacks the second's horizon"
  done < <(revisions_from "$second_row")
  [ "$first_status" -eq 0 ] && break
  step=$((step + 1))
  [ "$step" -le 300 ] || fail "no first import completed within 300 steps"
done
[ "$waited" -ge 10 ] || fail "only $waited steps were tried with the second import waiting"
echo "the first import killed at each of $((step - 1)) steps, $waited of them with the second waiting: none lost"
