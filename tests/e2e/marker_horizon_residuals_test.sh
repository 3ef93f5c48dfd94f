#!/usr/bin/env bash
# Marker-to-horizon residuals end to end: a project seeded with a survey store
# holding a depth and a time horizon, a wellbore with a surface anchor and a
# vertical trajectory, tops and markers; run-project-compute with the residual
# function (the table read back with DuckDB), each refusal with the project
# unchanged, and the entry the compute catalog lists for a top set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
seed="${QUARVEL_TEST_SEED:?the seeding helper}"
cd "$work"
peers="$QUARVEL_SOURCE_ROOT/tests/peers"
duck() { node "$peers/duckdb_run.mjs" "$@"; }

"$quarvel" create-project p > /dev/null
echo '{"well_name":"Well A","wellbore_name":"WB A","uwi":null,"api":null,"operator_aliases":[]}' > a.json
echo '{"well_name":"Survey","wellbore_name":"S","uwi":null,"api":null,"operator_aliases":[]}' > s.json

# ---- the survey: 5 x 3 cells, 10 m along x, 20 m along y; depth 1400 + x + y
cp -r "$QUARVEL_TEST_FIXTURES/horizons/stores/survey.qmvol" survey.qmvol
survey="$("$seed" import-store --project p --store survey.qmvol --binding s.json --collection Survey | jq -r .asset.id)"
{ for i in 0 1 2 3 4; do for j in 0 1 2; do echo "$((i * 10)),$((j * 20)),$((1400 + i * 10 + j * 20))"; done; done; } > "Depth Top.xyz"
{ for i in 0 1 2 3 4; do for j in 0 1 2; do echo "$((i * 10)),$((j * 20)),$((800 + i + j))"; done; done; } > "Time Top.xyz"
for domain in depth time; do
  name="$([ "$domain" = depth ] && echo "Depth Top.xyz" || echo "Time Top.xyz")"
  jq -n --arg p "$work/$name" --arg d "$domain" \
    '{selectedSourcePaths: [$p], verticalDomain: $d, verticalUnit: null, sourceCoordinateReference: null, assumeSameAsSurvey: true}' \
    > draft.json
  "$seed" import-horizons --project p --asset "$survey" --draft draft.json > /dev/null
done

# ---- the wellbore: a vertical trajectory, an anchor at (25, 30), tops and markers
echo '[{"measured_depth":0,"inclination_deg":0,"azimuth_deg":0},{"measured_depth":3000,"inclination_deg":0,"azimuth_deg":0}]' > traj.json
wellbore="$("$seed" import-trajectory --project p --binding a.json --rows traj.json | jq -r .asset.wellbore_id)"
# the survey's reference in other letter case
"$seed" set-anchor --project p --wellbore "$wellbore" --x 25 --y 30 --crs-id epsg:32631 > anchored.json
expect_eq "25 30 epsg:32631" "$(jq -r '.geometry.anchor | "\(.location.x) \(.location.y) \(.coordinate_reference.id)"' anchored.json)" \
  "the anchor is stored"
echo '{"well_name":"Well A","wellbore_name":"WB B","uwi":null,"api":null,"operator_aliases":[]}' > b.json
expect_eq "EPSG:23031" \
  "$("$seed" import-trajectory --project p --binding b.json --rows traj.json --crs-id EPSG:23031 | jq -r .asset.manifest.reference_metadata.coordinate_reference.id)" \
  "a trajectory with a coordinate reference"
cat > tops.json <<'JSON'
[{"name":"Top A","top_depth":1500,"source":"picks"},
 {"name":"Deep","top_depth":5000,"source":"picks"},
 {"name":"TOP A","top_depth":1600,"depth_domain":"TVD","source":"  "},
 {"name":"Sub","top_depth":1200,"depth_domain":"TVDSS"},
 {"name":"Far","top_depth":1500,"depth_domain":"elevation"}]
JSON
tops="$("$seed" import-tops --project p --binding a.json --rows tops.json --collection Picks | jq -r .asset.id)"
echo '[{"name":"M1","marker_kind":"unconformity","top_depth":1510,"source":"interp","note":"checked"}]' > markers.json
markers="$("$seed" import-markers --project p --binding a.json --rows markers.json | jq -r .asset.id)"

request() {  # asset parameters-json [extra]
  printf '{"source_asset_id":"%s","function_id":"well_markers:depth_horizon_residuals","curve_bindings":{},"parameters":%s%s}' \
    "$1" "$2" "${3:-}"
}
params() {  # survey horizon marker
  printf '{"survey_asset_id":{"String":"%s"},"horizon_id":{"String":"%s"},"marker_name":{"String":"%s"}}' "$1" "$2" "$3"
}

# ---- a run over every top
request "$tops" "$(params "$survey" depth-top "")" > run.json
"$quarvel" run-project-compute p run.json > first.json
expect_eq "Picks / Derived / Compute Depth-Horizon Residuals|WellMarkerHorizonResidualSet|well_markers:depth_horizon_residuals|tops_rows:tops,survey_horizon:$survey::depth-top" \
  "$(jq -r '[.collection.name, .asset.asset_kind, .execution.function_id, ([.execution.inputs[] | "\(.parameter_name):\(.curve_name)"] | join(","))] | join("|")' first.json)" \
  "run result"
data="$(jq -r .asset.package_path first.json)/data.parquet"
expect_eq 17 "$(duck "select count(*) from (describe select * from read_parquet('$data'))" | jq -r '.rows[0][0] | sub("^[a-z]:"; "")')" \
  "17 columns"
duck "select marker_name, status, note, horizon_depth, residual, horizon_inline_ordinal, horizon_xline_ordinal, true_vertical_depth_subsea from read_parquet('$data')" \
  | /usr/bin/python3 -c '
import json, struct, sys
def text(v):
    if v is None: return "null"
    if v.startswith("d:"):
        return repr(struct.unpack(">d", bytes.fromhex(v[2:]))[0])
    return v[2:]
for row in json.load(sys.stdin)["rows"]: print("|".join(text(v) for v in row))' > rows.txt
expect_eq "Top A|ok|picks|1455.0|45.0|2.5|1.5|null
Deep|marker_not_resolved_on_trajectory|picks; marker depth could not be located on the definitive trajectory|null|null|null|null|null
TOP A|ok|  |1455.0|145.0|2.5|1.5|null
Sub|marker_not_resolved_on_trajectory|marker depth could not be located on the definitive trajectory|null|null|null|null|null
Far|marker_not_resolved_on_trajectory|marker depth could not be located on the definitive trajectory|null|null|null|null|null" \
  "$(cat rows.txt)" "residual rows"

# ---- a marker set, filtered; a second run supersedes the first
request "$markers" "$(params "$survey" depth-top " m1 ")" > markers_run.json
"$quarvel" run-project-compute p markers_run.json > m1.json
"$quarvel" run-project-compute p markers_run.json > m2.json
expect_eq "$(jq -r .asset.id m1.json)" "$(jq -r .asset.manifest.supersedes m2.json)" "the second run supersedes the first"
expect_eq "superseded" "$(sqlite3 p/catalog.sqlite "SELECT status FROM assets WHERE id = '$(jq -r .asset.id m1.json)'")" \
  "the first run is superseded"
expect_eq "M1|unconformity|ok|checked|55.0" \
  "$(duck "select marker_name, marker_kind, status, note, residual from read_parquet('$(jq -r .asset.package_path m2.json)/data.parquet')" \
    | jq -r '.rows[] | map(if . == null then "null" elif startswith("d:") then . else .[2:] end) | join("|")' \
    | /usr/bin/python3 -c '
import struct, sys
for line in sys.stdin:
    print("|".join(repr(struct.unpack(">d", bytes.fromhex(f[2:]))[0]) if f.startswith("d:") else f for f in line.strip().split("|")))')" \
  "marker set row"

# ---- refusals, the project unchanged
snapshot() { sqlite3 p/catalog.sqlite "SELECT id, status FROM assets ORDER BY id; SELECT id FROM asset_collections ORDER BY id"; ls p/assets/*; }
before="$(snapshot)"
while IFS='|' read -r label message asset parameters; do
  request "$asset" "$parameters" > refused.json
  expect_failure "$message" "$label" "$quarvel" run-project-compute p refused.json
  expect_eq "$before" "$(snapshot)" "project unchanged: $label"
done <<EOF
no marker_name|Validation error: string compute parameter 'marker_name' is required|$tops|{"survey_asset_id":{"String":"$survey"},"horizon_id":{"String":"depth-top"}}
blank survey|Validation error: parameter 'survey_asset_id' is required|$tops|$(params "  " depth-top "")
source kind|Validation error: depth-horizon residuals are only available for top-set and well-marker-set assets|$survey|$(params "$survey" depth-top "")
marker filter|Validation error: marker 'Base' was not found on source asset '$tops'|$tops|$(params "$survey" depth-top Base)
survey kind|Validation error: asset '$markers' is well_marker_set, not seismic_trace_data|$tops|$(params "$markers" depth-top "")
unknown survey|Storage error: project catalog error: Query returned no rows|$tops|$(params nope depth-top "")
unknown horizon|Validation error: survey '$survey' does not contain horizon 'base'|$tops|$(params "$survey" base "")
time horizon|Validation error: horizon 'time-top' is 'time' domain; depth-horizon residuals require a depth-domain horizon|$tops|$(params "$survey" time-top "")
EOF
"$seed" set-anchor --project p --wellbore "$wellbore" --x 25 --y 30 --crs-id EPSG:4326 > /dev/null
request "$tops" "$(params "$survey" depth-top "")" > refused.json
expect_failure "Validation error: wellbore '$wellbore' trajectory coordinates are incompatible with survey '$survey'" \
  "incompatible references" "$quarvel" run-project-compute p refused.json
expect_eq "$before" "$(snapshot)" "project unchanged: incompatible references"

# ---- the catalog of a top set ends with the entry
"$quarvel" list-project-compute-catalog p "$tops" > catalog.json
expect_eq '{"metadata":{"id":"well_markers:depth_horizon_residuals","provider":"tops","name":"Compute Depth-Horizon Residuals","category":"Interpretation","description":"Sample a depth-domain horizon at each marker XY and compute residual = marker TVD - horizon depth.","default_output_mnemonic":"marker_horizon_residuals","output_curve_type":"Computed","tags":["tops","horizon","residual"]},"input_specs":["TopSet"],"parameters":[{"String":{"name":"survey_asset_id","label":"Survey Asset Id","description":"Seismic survey asset that owns the imported depth horizon.","default":null}},{"String":{"name":"horizon_id","label":"Horizon Id","description":"Imported horizon identifier inside the selected survey asset.","default":null}},{"String":{"name":"marker_name","label":"Marker Name","description":"Optional canonical marker name to filter before computing residuals.","default":null}}],"binding_candidates":[],"availability":"Available"}' \
  "$(jq -c '.functions[-1]' catalog.json)" "the last entry of a top set's catalog"

# ---- the seeding helper's own refusals
expect_failure "Storage error: project catalog error: Query returned no rows" "anchor on an unknown wellbore" \
  "$seed" set-anchor --project p --wellbore nope --x 1 --y 2
expect_failure "Validation error: --x is not a number: 'east'" "anchor x not a number" \
  "$seed" set-anchor --project p --wellbore "$wellbore" --x east --y 2
