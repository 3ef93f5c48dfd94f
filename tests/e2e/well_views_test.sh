#!/usr/bin/env bash
# resolve-wellbore-trajectory and resolve-well-panel-source end to end on a
# project with an imported log.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
sample="${QUARVEL_SOURCE_ROOT}/examples/sample.las"
cd "$work"

"$quarvel" create-project p > /dev/null
out="$("$quarvel" import-las-asset p "$sample")"
wellbore="$(jq -r .resolution.wellbore_id <<< "$out")"
asset="$(jq -r .asset.id <<< "$out")"

# A wellbore without trajectory assets: no stations, the two notes.
traj="$("$quarvel" resolve-wellbore-trajectory p "$wellbore")"
[ "$(jq -r .wellbore_id <<< "$traj")" = "$wellbore" ] || fail "trajectory wellbore"
[ "$(jq -r '.stations // [] | length' <<< "$traj")" = 0 ] || fail "no stations expected"
[ "$(jq -r '.notes[0]' <<< "$traj")" = "no current trajectory assets are available for this wellbore" ] || fail "first note"
case "$(jq -r .id <<< "$traj")" in resolved-trajectory-????????????????) ;; *) fail "trajectory id" ;; esac
# The identifier is stable across runs.
[ "$("$quarvel" resolve-wellbore-trajectory p "$wellbore" | jq -r .id)" = "$(jq -r .id <<< "$traj")" ] || fail "stable id"

# The panel of the whole log, then clipped to one depth.
panel="$(printf '{"schema_version":1,"wellbore_ids":["%s"]}' "$wellbore" | "$quarvel" resolve-well-panel-source p -)"
[ "$(jq -r .id <<< "$panel")" = "well-panel:$wellbore" ] || fail "panel id"
[ "$(jq -r .name <<< "$panel")" = "Resolved Well Panel Source" ] || fail "panel name"
[ "$(jq -r '.wells[0].native_depth_datum' <<< "$panel")" = "measured_depth" ] || fail "datum"
[ "$(jq -r '.wells[0].logs[0].asset_id' <<< "$panel")" = "$asset" ] || fail "log asset"
[ "$(jq -r '.wells[0].logs | map(.curve_name) | index("GR") != null' <<< "$panel")" = true ] || fail "GR curve"
[ "$(jq -r '.wells[0].logs[] | select(.curve_name=="GR") | .semantic_type' <<< "$panel")" = "GammaRay" ] || fail "GR type"
[ "$(jq -r '.wells[0].panel_depth_mapping | length' <<< "$panel")" = 9 ] || fail "mapping of 9 depths"
clipped="$(printf '{"schema_version":1,"wellbore_ids":["%s"],"depth_min":1500.5,"depth_max":1500.5}' "$wellbore" |
  "$quarvel" resolve-well-panel-source p -)"
[ "$(jq -r '.wells[0].logs[0].depths' -c <<< "$clipped")" = "[1500.5]" ] || fail "clipped depths"
[ "$(jq -r '.wells[0].trajectories | length' <<< "$clipped")" = 0 ] || fail "no trajectories"

# Refusals: request checks, then an unknown wellbore; nothing on stdout.
set +e
err="$(printf '{"schema_version":1,"wellbore_ids":[]}' | "$quarvel" resolve-well-panel-source p - 2>&1 >/dev/null)"
rc=$?
set -e
[ "$rc" = 1 ] || fail "status of empty request"
[ "$err" = "Validation error: well-panel request requires at least one wellbore id" ] || fail "empty request: $err"
set +e
err="$(printf '{"wellbore_ids":["x"]}' | "$quarvel" resolve-well-panel-source p - 2>&1 >/dev/null)"
set -e
case "$err" in "Serialization error: missing field \`schema_version\` at line 1 column "*) ;; *) fail "missing field: $err" ;; esac
set +e
out="$("$quarvel" resolve-wellbore-trajectory p wellbore_unknown 2>/dev/null)"
rc=$?
set -e
[ "$rc" = 1 ] && [ -z "$out" ] || fail "unknown wellbore"
# "-" with an empty standard input is no JSON document.
set +e
out="$("$quarvel" resolve-well-panel-source p - </dev/null 2>"$work/err")"
rc=$?
set -e
[ "$rc" = 1 ] && [ -z "$out" ] || fail "empty request: status $rc"
[ "$(cat "$work/err")" = "Serialization error: EOF while parsing a value at line 1 column 0" ] || fail "empty stdin: $(cat "$work/err")"
echo "well views: ok"
