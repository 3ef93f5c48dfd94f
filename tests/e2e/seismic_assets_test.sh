#!/usr/bin/env bash
# Seismic assets seeded by quarvel-test-seed (a SEG-Y volume with a
# coordinate reference, a store with a horizon import, a gather store), seen
# through list-project-surveys and list-project-operator-catalog.
set -euo pipefail
source "$(dirname "$0")/common.sh"
seed="${QUARVEL_TEST_SEED:?the seeding helper}"
py=/usr/bin/python3
fixtures="$QUARVEL_TEST_FIXTURES"

"$quarvel" create-project "$work/p" > /dev/null
echo '{"well_name":"Well A","wellbore_name":"WB A","uwi":null,"api":null,"operator_aliases":[]}' > "$work/a.json"
echo '{"well_name":"Well B","wellbore_name":"WB B","uwi":null,"api":null,"operator_aliases":[]}' > "$work/b.json"

# ---- a SEG-Y volume with a native coordinate reference
"$py" "$fixtures/seismic/make_survey_segy.py" "$work/North Sea.sgy" 4 3 25
sum_before="$(sha256sum "$work/North Sea.sgy")"
out="$("$seed" import-volume --project "$work/p" --input "$work/North Sea.sgy" --binding "$work/a.json" \
  --crs-id EPSG:23031 --crs-name "ED50 / UTM zone 31N")"
expect_eq "North Sea|North Sea.sgy|true|application/vnd.quarvel.qmvol" \
  "$(jq -r '[.collection.name, .asset.manifest.provenance.original_filename, .resolution.created_well, .asset.manifest.bulk_data_descriptors[0].media_type] | join("|")' <<<"$out")" \
  "volume import result"
expect_eq "$sum_before" "$(sha256sum "$work/North Sea.sgy")" "the SEG-Y file is unchanged"
volume_asset="$(jq -r .asset.id <<<"$out")"

# ---- a store copied in, then horizons imported into it
cp -r "$fixtures/horizons/stores/survey.qmvol" "$work/survey.qmvol"
before="$(cd "$work" && find survey.qmvol -type f -exec sha256sum {} + | sort)"
out="$("$seed" import-store --project "$work/p" --store "$work/survey.qmvol" --binding "$work/b.json" --collection "Survey B")"
survey_asset="$(jq -r .asset.id <<<"$out")"
survey_logical="$(jq -r .collection.logical_asset_id <<<"$out")"
expect_eq "$before" "$(cd "$work" && find survey.qmvol -type f -exec sha256sum {} + | sort)" "the store is unchanged"

surveys="$("$quarvel" list-project-surveys "$work/p")"
expect_eq "North Sea|wellbore|WB A|EPSG:23031|ED50 / UTM zone 31N
Survey B|wellbore|WB B|EPSG:32631|null" \
  "$(jq -r '.[] | [.name, .owner_scope, .owner_name, (.effective_coordinate_reference_id // "null"), (.effective_coordinate_reference_name // "null")] | join("|")' <<<"$surveys")" \
  "surveys before the horizon import"

{ for i in 0 1 2 3 4; do for j in 0 1 2; do echo "$((i * 10)),$((j * 20)),$((1000 + i * 3 + j))"; done; done; } > "$work/Top Sand.xyz"
jq -n --arg p "$work/Top Sand.xyz" \
  '{selectedSourcePaths: [$p], verticalDomain: "time", verticalUnit: null, sourceCoordinateReference: null, assumeSameAsSurvey: true}' \
  > "$work/draft.json"
out="$("$seed" import-horizons --project "$work/p" --asset "$survey_asset" --draft "$work/draft.json")"
expect_eq "top-sand 15 15" "$(jq -r '.horizons[] | "\(.id) \(.point_count) \(.mapped_point_count)"' <<<"$out")" "imported horizon"
expect_eq "$survey_asset sources/Top Sand.xyz" \
  "$(jq -r '"\(.asset.id) \(.asset.manifest.bulk_data_descriptors[0].relative_path)"' <<<"$out")" "same asset, source kept"
package="$(jq -r .asset.package_path <<<"$out")"
[ -f "$package/store/horizons/manifest.json" ] || fail "the package's store holds the horizons"
[ -f "$package/sources/Top Sand.xyz" ] || fail "the package keeps the xyz file"

surveys="$("$quarvel" list-project-surveys "$work/p")"
expect_eq "Survey B|survey|Survey B
North Sea|wellbore|WB A" \
  "$(jq -r '.[] | [.name, .owner_scope, .owner_name] | join("|")' <<<"$surveys")" "survey owner after the horizon import"
expect_eq "$survey_logical" "$(jq -r '.[] | select(.name == "Survey B") | .owner_id' <<<"$surveys")" "owner id"

# ---- a gather store: its operator catalog
"$py" "$fixtures/seismic/qmgath_peer.py" write "$work/gathers.qmgath" 2 2 3 8
out="$("$seed" import-store --project "$work/p" --store "$work/gathers.qmgath" --binding "$work/a.json")"
gather_asset="$(jq -r .asset.id <<<"$out")"
expect_eq "gathers application/vnd.quarvel.qmgath" \
  "$(jq -r '"\(.collection.name) \(.asset.manifest.bulk_data_descriptors[0].media_type)"' <<<"$out")" "gather import"
catalog="$("$quarvel" list-project-operator-catalog "$work/p" "$gather_asset")"
expect_eq "seismic_trace_data" "$(jq -r .subject_kind <<<"$catalog")" "catalog subject"
expect_eq '["standalone trace-local project workflows currently target volume-backed seismic assets only; use gather or analysis workflows for prestack assets"]' \
  "$(jq -c '[.operators[] | select(.family == "trace_local_processing") | .availability.unavailable.reasons] | unique | .[0]' <<<"$catalog")" \
  "trace-local entries are unavailable on gathers"
expect_eq "project_velocity_scan_request project_velocity_scan_response quarvel.project.compute.v1" \
  "$(jq -r '.operators[] | select(.family == "seismic_analysis") | "\(.request_contract.contract_id) \(.response_contract.contract_id) \(.request_contract.schema_id)"' <<<"$catalog")" \
  "velocity scan contracts"
catalog="$("$quarvel" list-project-operator-catalog "$work/p" "$volume_asset")"
expect_eq "0" "$(jq '[.operators[] | select(.availability != "available" and .family == "trace_local_processing")] | length' <<<"$catalog")" \
  "trace-local entries stay available on volumes"

# ---- failures: like the front end, nothing printed, nothing created
mkdir "$work/notes"
rows_before="$(sqlite3 "$work/p/catalog.sqlite" 'SELECT count(*) FROM assets')"
set +e
"$seed" import-store --project "$work/p" --store "$work/notes" --binding "$work/a.json" > "$work/out" 2> "$work/err"
rc=$?
set -e
expect_eq 1 "$rc" "a folder that is no store fails"
expect_eq "" "$(cat "$work/out")" "nothing on standard output"
grep -q "^Storage error: failed to describe seismic store '$work/notes': volume error: " "$work/err" || fail "describe message: $(cat "$work/err")"
expect_eq "$rows_before" "$(sqlite3 "$work/p/catalog.sqlite" 'SELECT count(*) FROM assets')" "no new asset"
expect_failure "Validation error: missing option --binding" "missing option" \
  "$seed" import-store --project "$work/p" --store "$work/notes"
