#!/usr/bin/env bash
# resolve-survey-map-source on a project seeded by quarvel-test-seed: a
# volume from a python3-segyio SEG-Y whose traces carry map coordinates
# (EPSG:32631), horizons imported into it, a log well; the request through
# a file and through "-", the transform cache on a second run, the refusals
# and the usage.
set -euo pipefail
source "$(dirname "$0")/common.sh"
seed="${QUARVEL_TEST_SEED:?the seeding helper}"
fixtures="${QUARVEL_TEST_FIXTURES:?}"
py=/usr/bin/python3

# 5 inlines along y (25 m), 4 crosslines along x (12.5 m).
survey="$(seed_mapped_survey "$work/north.sgy" North 5 4 10 430000 6700000 0 25 12.5 0)"
{ for i in 0 1 2 3 4; do for j in 0 1 2 3; do
    [ "$i$j" = "23" ] || echo "$((430000 + j * 25 / 2)),$((6700000 + i * 25)),$((1000 + i * 10 + j))"
  done; done; } > "$work/Top.xyz"
jq -n --arg p "$work/Top.xyz" \
  '{selectedSourcePaths: [$p], verticalDomain: "depth", verticalUnit: null, sourceCoordinateReference: null, assumeSameAsSurvey: true}' \
  > "$work/draft.json"
"$seed" import-horizons --project "$work/p" --asset "$survey" --draft "$work/draft.json" > /dev/null

log_wellbore="$("$quarvel" import-las-asset "$work/p" "$fixtures/las/basic_v20.las" | jq -r .asset.wellbore_id)"

# ---- identity display: the horizon's field in stored order
jq -n --arg s "$survey" --arg w "$log_wellbore" \
  '{schema_version: 1, survey_asset_ids: [$s], wellbore_ids: [$w], display_coordinate_reference_id: " epsg:32631 "}' \
  > "$work/identity.json"
out="$("$quarvel" resolve-survey-map-source "$work/p" "$work/identity.json")"
expect_eq "2|survey-map:$survey:$log_wellbore|North|display_equivalent|identity|epsg:32631" \
  "$(jq -r '[.schema_version, .id, .surveys[0].name, .surveys[0].transform_status, .surveys[0].transform_diagnostics.operation_name, .surveys[0].transform_diagnostics.target_coordinate_reference_id] | join("|")' <<<"$out")" \
  "identity survey"
expect_eq "$survey::top|display_equivalent|true|$survey::top|4|5|12.5|25|1000|1043" \
  "$(jq -r '[.horizons[0].id, .horizons[0].preview_status, .horizons[0].preview_available, .scalar_field_horizon_id, .scalar_field.columns, .scalar_field.rows, .scalar_field.step.x, .scalar_field.step.y, .scalar_field.min_value, .scalar_field.max_value] | join("|")' <<<"$out")" \
  "identity horizon field"
# The missing cell of inline 2, crossline 3 prints as null.
expect_eq "1000,1001,1002,1003|1020,1021,1022,null" \
  "$(jq -r '[.scalar_field.values[0:4], .scalar_field.values[8:12]] | map(map(tostring) | join(",")) | join("|")' <<<"$out")" \
  "field values"
expect_eq "display_unavailable|0|display coordinate reference 'epsg:32631' was requested but the well trajectory has no transformable absolute XY geometry" \
  "$(jq -r '.wells[0] | [.transform_status, (.trajectories | length), (.notes | last)] | join("|")' <<<"$out")" \
  "log well without trajectory"
[ ! -e "$work/p/.quarvel/map-transform-cache" ] || fail "an identity writes no cache"

# ---- reprojection through "-", then from the cache
jq -n --arg s "$survey" '{schema_version: 1, survey_asset_ids: [$s], wellbore_ids: [], display_coordinate_reference_id: "EPSG:4326"}' \
  > "$work/geo.json"
first="$("$quarvel" resolve-survey-map-source "$work/p" - < "$work/geo.json")"
expect_eq "display_transformed|proj_crs_to_crs:EPSG:32631->EPSG:4326|display spatial was reprojected from EPSG:32631 to EPSG:4326" \
  "$(jq -r '.surveys[0] | [.transform_status, .transform_diagnostics.operation_name, (.transform_diagnostics.notes | join(";"))] | join("|")' <<<"$first")" \
  "reprojected survey"
# The display origin is PROJ's, as pyproj computes it.
"$py" - "$(jq -r '.surveys[0].display_spatial.grid_transform.origin | "\(.x) \(.y)"' <<<"$first")" <<'EOF'
import sys, pyproj
x, y = map(float, sys.argv[1].split())
lon, lat = pyproj.Transformer.from_crs("EPSG:32631", "EPSG:4326", always_xy=True).transform(430000, 6700000)
assert abs(x - lon) < 1e-9 and abs(y - lat) < 1e-9, (x, y, lon, lat)
EOF
expect_eq "display_degraded|$survey::top|430000|6700000" \
  "$(jq -r '[.horizons[0].preview_status, .scalar_field_horizon_id, .scalar_field.origin.x, .scalar_field.origin.y] | join("|")' <<<"$first")" \
  "rotated display falls back to the native field"
cache_files="$(ls "$work/p/.quarvel/map-transform-cache")"
[[ "$cache_files" =~ ^survey-map-transform-[0-9a-f]{16}\.json$ ]] || fail "cache file name: $cache_files"
second="$("$quarvel" resolve-survey-map-source "$work/p" "$work/geo.json")"
expect_eq "display spatial loaded from cache" "$(jq -r '.surveys[0].transform_diagnostics.notes | last' <<<"$second")" "second run"
expect_eq "$(jq -c .surveys[0].display_spatial <<<"$first")" "$(jq -c .surveys[0].display_spatial <<<"$second")" \
  "the cached placement"

# ---- a wellbore from import-trajectory with an anchor, reprojected (the
# helper's trajectory and anchor subcommands come with the residual
# computation; skipped until they are in the tree)
probe="$("$seed" import-trajectory 2>&1 || true)"
if [[ "$probe" == *"unknown subcommand"* ]]; then
  echo "survey map e2e: the helper has no import-trajectory yet, trajectory well skipped"
else
  jq -n '[{measured_depth: 0, true_vertical_depth: 0, true_vertical_depth_subsea: null, azimuth_deg: null, inclination_deg: null, northing_offset: 0, easting_offset: 0},
          {measured_depth: 100, true_vertical_depth: 90, true_vertical_depth_subsea: null, azimuth_deg: null, inclination_deg: null, northing_offset: 30, easting_offset: 40}]' \
    > "$work/rows.json"
  wellbore="$("$seed" import-trajectory --project "$work/p" --binding "$work/a.json" --rows "$work/rows.json" \
    --crs-id EPSG:32631 --collection "Survey Path" | jq -r .resolution.wellbore_id)"
  "$seed" set-anchor --project "$work/p" --wellbore "$wellbore" --x 430010 --y 6700020 --crs-id EPSG:32631 > /dev/null
  jq -n --arg w "$wellbore" '{schema_version: 1, survey_asset_ids: [], wellbore_ids: [$w], display_coordinate_reference_id: "EPSG:4326"}' \
    > "$work/well.json"
  out="$("$quarvel" resolve-survey-map-source "$work/p" "$work/well.json")"
  expect_eq "survey-map::$wellbore|display_transformed|EPSG:4326|1|Survey Path|2|2" \
    "$(jq -r '[.id, .wells[0].transform_status, .wells[0].coordinate_reference.id, (.wells[0].trajectories | length), .wells[0].trajectories[0].asset_name, (.wells[0].trajectories[0].rows | length), (.wells[0].plan_trajectory | length)] | join("|")' <<<"$out")" \
    "reprojected well"
  "$py" -c '
import sys, pyproj
v = list(map(float, sys.argv[1].split()))
t = pyproj.Transformer.from_crs("EPSG:32631", "EPSG:4326", always_xy=True)
for (x, y), (px, py) in zip([(430010, 6700020), (430050, 6700050)], zip(v[0::2], v[1::2])):
    lon, lat = t.transform(x, y)
    assert abs(px - lon) < 1e-9 and abs(py - lat) < 1e-9, (px, py, lon, lat)
' "$(jq -r '.wells[0].plan_trajectory | map("\(.x) \(.y)") | join(" ")' <<<"$out")"
fi

# ---- refusals and the usage
echo '{"schema_version": 1, "survey_asset_ids": [], "wellbore_ids": [], "display_coordinate_reference_id": "EPSG:4326"}' > "$work/empty.json"
expect_failure "Validation error: survey-map request requires at least one survey asset id or wellbore id" \
  "no ids" "$quarvel" resolve-survey-map-source "$work/p" "$work/empty.json"
jq -n --arg s "$survey" '{schema_version: 1, survey_asset_ids: [$s], wellbore_ids: [], display_coordinate_reference_id: "  "}' > "$work/blank.json"
expect_failure "Validation error: project survey-map requests require a non-empty display coordinate reference id" \
  "blank display id" "$quarvel" resolve-survey-map-source "$work/p" - < "$work/blank.json"
echo '{"schema_version": 1, "survey_asset_ids": [], "display_coordinate_reference_id": "EPSG:4326"}' > "$work/short.json"
expect_failure 'Serialization error: missing field `wellbore_ids` at line 1 column 93' \
  "a missing key" "$quarvel" resolve-survey-map-source "$work/p" "$work/short.json"
set +e
"$quarvel" resolve-survey-map-source "$work/p" > "$work/out" 2> "$work/err"
status=$?
set -e
expect_eq 0 "$status" "wrong operand count: status"
[ ! -s "$work/out" ] || fail "wrong operand count: no output"
cmp -s "$fixtures/cli/usage.txt" "$work/err" || fail "wrong operand count: the usage text"

echo "survey map e2e: ok"
