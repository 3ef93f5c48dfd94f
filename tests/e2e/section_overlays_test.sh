#!/usr/bin/env bash
# resolve-section-well-overlays on a project seeded by quarvel-test-seed: a
# volume from a python3-segyio SEG-Y with trace coordinates, a wellbore from
# import-trajectory with an anchor from set-anchor, a log wellbore from
# import-las-asset, a time-depth model from import-time-depth-model; depth
# and time requests through a file and "-", the refusals, a corrupt
# trajectory under a small address-space limit, and the usage.
set -euo pipefail
source "$(dirname "$0")/common.sh"
seed="${QUARVEL_TEST_SEED:?the seeding helper}"
fixtures="${QUARVEL_TEST_FIXTURES:?}"
py=/usr/bin/python3

# Inlines 100..105 along x (25 m), crosslines 200..218 along y (12.5 m).
survey="$(seed_mapped_survey "$work/s.sgy" "Section Survey" 6 10 8 430000 6700000 25 0 0 12.5)"
write_well_binding "$work/c.json" "Well C" "WB C"

# The helper's trajectory and anchor subcommands come with the residual
# computation; until they are in the tree only the parts without a
# trajectory run.
probe="$("$seed" import-trajectory 2>&1 || true)"
if [[ "$probe" == *"unknown subcommand"* ]]; then
  has_trajectories=false
  echo "section overlays e2e: the helper has no import-trajectory yet, trajectory checks skipped"
else
  has_trajectories=true
fi
log_wellbore="$("$quarvel" import-las-asset "$work/p" "$fixtures/las/basic_v20.las" | jq -r .asset.wellbore_id)"

# Down inline 102 (x = 430050) from crossline 202 to 206, then away to inline 105.
row() { jq -n --argjson md "$1" --argjson tvd "$2" --argjson n "$3" --argjson e "$4" \
  '{measured_depth: $md, true_vertical_depth: $tvd, true_vertical_depth_subsea: null, azimuth_deg: null, inclination_deg: null, northing_offset: $n, easting_offset: $e}'; }
if $has_trajectories; then
jq -s . <(row 0 0 12.5 0) <(row 10 10 25 0) <(row 30 30 37.5 0) <(row 40 40 37.5 75) > "$work/rows.json"
wellbore="$("$seed" import-trajectory --project "$work/p" --binding "$work/a.json" --rows "$work/rows.json" \
  --crs-id EPSG:32631 | jq -r .resolution.wellbore_id)"
"$seed" set-anchor --project "$work/p" --wellbore "$wellbore" --x 430050 --y 6700000 --crs-id EPSG:32631 > /dev/null

# ---- depth, through a file
jq -n --arg s "$survey" --arg w "$wellbore" --arg l "$log_wellbore" \
  '{schema_version: 1, project_root: "ignored", survey_asset_id: $s, wellbore_ids: [$w, $l], axis: "inline", index: 102, tolerance_m: 1.0, display_domain: "depth"}' \
  > "$work/depth.json"
out="$("$quarvel" resolve-section-well-overlays "$work/p" "$work/depth.json")"
expect_eq "1|2|depth|true_vertical_depth|1" \
  "$(jq -r '[.schema_version, (.overlays | length), .overlays[0].display_domain, .overlays[0].depth_reference, (.overlays[0].segments | length)] | join("|")' <<<"$out")" \
  "depth overlay"
expect_eq "1|202|0|3|206|30" \
  "$(jq -r '.overlays[0].segments[0].samples | [first.trace_index, first.trace_coordinate, first.sample_value, last.trace_index, last.trace_coordinate, last.measured_depth_m] | join("|")' <<<"$out")" \
  "samples along the inline"
expect_eq "section overlay projected against survey 'Section Survey'|section tolerance is 1.000 m" \
  "$(jq -r '.overlays[0].diagnostics | map(select(startswith("section "))) | join("|")' <<<"$out")" "overlay notes"
expect_eq "0|null|no resolved trajectory stations fell within the requested section tolerance and depth-domain coverage" \
  "$(jq -r '.overlays[1] | [(.segments | length), (.depth_reference // "null"), (.diagnostics | last)] | join("|")' <<<"$out")" \
  "a wellbore without trajectory"

# ---- time, through "-": no model, then a one-way model given as candidate
jq '.display_domain = "time" | .wellbore_ids = [.wellbore_ids[0]] | del(.tolerance_m)' "$work/depth.json" > "$work/time.json"
out="$("$quarvel" resolve-section-well-overlays "$work/p" - < "$work/time.json")"
expect_eq "0|null|time-domain section overlay requires an active compiled well time-depth model for this wellbore" \
  "$(jq -r '.overlays[0] | [(.segments | length), (.active_model_id // "null"), (.diagnostics | last)] | join("|")' <<<"$out")" \
  "no time-depth model"
jq -n '{id: "m1", name: "One way", wellbore_id: null, source_kind: "constant_velocity", depth_reference: "true_vertical_depth", travel_time_reference: "one_way", samples: [{time_ms: 0, depth: 0}, {time_ms: 100, depth: 200}], notes: []}' \
  > "$work/model.json"
model="$("$seed" import-time-depth-model --project "$work/p" --source "$work/model.json" --binding "$work/a.json" \
  --model "$work/model.json" | jq -r .asset.id)"
jq --arg m "$model" '.active_well_model_ids = [$m]' "$work/time.json" > "$work/time-model.json"
out="$("$quarvel" resolve-section-well-overlays "$work/p" - < "$work/time-model.json")"
expect_eq "$model|two_way|true_vertical_depth|1" \
  "$(jq -r '.overlays[0] | [.active_model_id, .travel_time_reference, .depth_reference, (.segments | length)] | join("|")' <<<"$out")" \
  "time overlay"
expect_eq "active well model '$model' is one-way time; section overlay converts it to two-way time for display" \
  "$(jq -r '.overlays[0].diagnostics | map(select(contains("one-way"))) | first' <<<"$out")" "one-way note"
# 200 m per 100 ms one way: the two-way time in ms equals the TVD in m.
expect_eq "true" \
  "$(jq -r '[.overlays[0].segments[0].samples[] | ((.twt_ms - .true_vertical_depth_m) | fabs) < 1e-4 and .sample_value == .twt_ms] | all' <<<"$out")" \
  "two-way times"

fi

# ---- the log wellbore alone: no stations, in depth and in time
jq -n --arg s "$survey" --arg l "$log_wellbore" \
  '{schema_version: 1, project_root: "ignored", survey_asset_id: $s, wellbore_ids: [$l], axis: "xline", index: 204, display_domain: "depth"}' \
  > "$work/log.json"
out="$("$quarvel" resolve-section-well-overlays "$work/p" "$work/log.json")"
expect_eq "section tolerance is 6.250 m|no resolved trajectory stations fell within the requested section tolerance and depth-domain coverage" \
  "$(jq -r '.overlays[0].diagnostics[-2:] | join("|")' <<<"$out")" "log wellbore in depth (default tolerance)"
out="$("$quarvel" resolve-section-well-overlays "$work/p" - < <(jq '.display_domain = "time" | .active_well_model_ids = ["cand"]' "$work/log.json"))"
expect_eq "cand|null|0" "$(jq -r '.overlays[0] | [.active_model_id, (.travel_time_reference // "null"), (.segments | length)] | join("|")' <<<"$out")" \
  "log wellbore in time without a model"

# ---- refusals
cp "$work/log.json" "$work/depth.json"
jq '.survey_asset_id = "  "' "$work/depth.json" > "$work/bad.json"
expect_failure "Validation error: section well overlay request requires a survey asset id" "blank survey" \
  "$quarvel" resolve-section-well-overlays "$work/p" "$work/bad.json"
jq '.wellbore_ids = []' "$work/depth.json" > "$work/bad.json"
expect_failure "Validation error: section well overlay request requires at least one wellbore id" "no wellbores" \
  "$quarvel" resolve-section-well-overlays "$work/p" "$work/bad.json"
jq '.survey_asset_id = "asset_unknown"' "$work/depth.json" > "$work/bad.json"
set +e
"$quarvel" resolve-section-well-overlays "$work/p" "$work/bad.json" > "$work/out" 2> "$work/err"
status=$?
set -e
expect_eq 1 "$status" "unknown survey: status"
grep -q '^Storage error: project catalog error: ' "$work/err" || fail "unknown survey: $(cat "$work/err")"

# ---- a corrupt trajectory (a station at 1e9 m) fails before memory grows
if $has_trajectories; then
jq -s . <(row 0 0 12.5 0) <(row 1000000000 1000000000 12.5 0) > "$work/corrupt.json"
corrupt="$("$seed" import-trajectory --project "$work/p" --binding "$work/c.json" --rows "$work/corrupt.json" | jq -r .resolution.wellbore_id)"
jq --arg w "$corrupt" '.wellbore_ids = [$w]' "$work/depth.json" > "$work/corrupt-request.json"
set +e
( ulimit -v 400000; "$quarvel" resolve-section-well-overlays "$work/p" "$work/corrupt-request.json" ) > "$work/out" 2> "$work/err"
status=$?
set -e
expect_eq 1 "$status" "corrupt trajectory: status"
expect_eq "Validation error: trajectory of wellbore '$corrupt' would densify to more than 1000000 stations for the section overlay" \
  "$(cat "$work/err")" "corrupt trajectory: message"
fi

# ---- the usage
set +e
"$quarvel" resolve-section-well-overlays "$work/p" a b > "$work/out" 2> "$work/err"
status=$?
set -e
expect_eq 0 "$status" "wrong operand count: status"
[ ! -s "$work/out" ] || fail "wrong operand count: no output"
cmp -s "$fixtures/cli/usage.txt" "$work/err" || fail "wrong operand count: the usage text"

echo "section overlays e2e: ok"
