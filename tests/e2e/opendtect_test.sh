#!/usr/bin/env bash
# The OpendTect connector end to end on the survey that
# tests/fixtures/opendtect/make_survey.py writes: the scan, the plan's bridge
# request, the SEG-Y companion committed as the project's survey, and the
# wells read back through DuckDB and the package commands.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
fixtures="${QUARVEL_TEST_FIXTURES}"
peers="${QUARVEL_SOURCE_ROOT}/tests/peers"
duck() { node "$peers/duckdb_run.mjs" "$1"; }
cd "$work"

/usr/bin/python3 "$fixtures/opendtect/make_survey.py" surveys/F3_Demo
root="$work/surveys/F3_Demo"

# ---------------------------------------------------------------- scan
"$quarvel" vendor-scan opendtect "$root" > scan.json
expect_eq '["fault:Fault_A","horizon-hor:Demo_0_--__FS4","pick-set:Picks","seismic-cbvs:7a_AI_Cube_Std","seismic-cbvs:Far_Stack","seismic-segy:Seismic_data","well-logs:F03-2","well-markers:F03-2","well-time-depth:F03-2","well:F03-2"]' \
  "$(jq -c '[.objects[].vendorObjectId]' scan.json)" "object ids in order"
expect_eq 'F3_Demo [100,103,1] [200,204,2] [0,0.096,0.004] EPSG:23031 []' \
  "$(jq -c -r '"\(.vendorProject) \(.surveyMetadata.inlineRange) \(.surveyMetadata.crosslineRange) \(.surveyMetadata.zRange) \(.surveyMetadata.coordinateReference.id) \(.issues)"' scan.json)" \
  "survey metadata"
expect_eq '["fault:Fault_A","horizon-hor:Demo_0_--__FS4","seismic-cbvs:7a_AI_Cube_Std","seismic-segy:Seismic_data","well-logs:F03-2","well-markers:F03-2","well-time-depth:F03-2","well:F03-2"]' \
  "$(jq -c '[.objects[] | select(.defaultSelected) | .vendorObjectId]' scan.json)" "default selection"
mkdir empty
"$quarvel" vendor-scan opendtect empty > empty.json
expect_eq 'null [] ["missing_survey_file"]' "$(jq -c -r '"\(.vendorProject) \(.objects) \([.issues[].code])"' empty.json)" \
  "a folder without a survey file"
expect_failure "Validation error: Vendor project root \`$root/.survey\` does not exist or is not a directory." \
  "a file as root" "$quarvel" vendor-scan opendtect "$root/.survey"

# ---------------------------------------------------------------- plan
printf '{"vendor":"opendtect","projectRoot":"%s","selectedVendorObjectIds":["seismic-cbvs:7a_AI_Cube_Std","seismic-cbvs:Far_Stack","seismic-segy:Seismic_data"]}' \
  "$root" > plan_request.json
"$quarvel" vendor-plan plan_request.json > bridged_plan.json
expect_eq '[["seismic-cbvs:7a_AI_Cube_Std","100010.2"],["seismic-cbvs:Far_Stack","100010.3"]]' \
  "$(jq -c '[.bridgeRequests[] | [.vendorObjectId, .vendorNativeId]]' bridged_plan.json)" "bridge requests with native ids"
expect_eq '"segy" ["segy","qmvol_store","zarr_store","open_vds_store"] ["segy"]' \
  "$(jq -c -r '.bridgeRequests[0] | "\(.recommendedOutputFormat | tojson) \(.acceptedOutputFormats | tojson) \(.automaticExecutionFormats | tojson)"' bridged_plan.json)" \
  "bridge request formats"

# ---------------------------------------------------------------- the seismic road
printf '{"vendor":"opendtect","projectRoot":"%s","selectedVendorObjectIds":["seismic-segy:Seismic_data"]}' "$root" \
  | "$quarvel" vendor-plan - > plan.json
expect_eq '["seismic-segy:Seismic_data"] [] []' \
  "$(jq -c -r '"\([.plannedImports[].vendorObjectId] | tojson) \(.bridgeRequests | tojson) \(.blockingIssues | tojson)"' plan.json)" \
  "the companion's plan"
"$quarvel" create-project project > /dev/null
binding='{"well_name":"F3","wellbore_name":"F3 survey","uwi":null,"api":null,"operator_aliases":[]}'
jq -n --slurpfile plan plan.json --arg project "$work/project" --argjson binding "$binding" \
  '{plan: $plan[0], dryRun: false, targetProjectRoot: $project, binding: $binding}' > commit.json
sum_before="$(sha256sum "$root/Rawdata/Seismic_data.sgy")"
"$quarvel" vendor-commit commit.json > committed.json
expect_eq "Seismic_data [\"$root/Rawdata/Seismic_data.sgy\"] [\"imported_open_segy_volume: canonical seismic trace-data asset created from the vendor project's SEG-Y companion\"]" \
  "$(jq -c -r '"\(.importedAssets[0].collectionName) \(.importedAssets[0].sourcePaths | tojson) \(.validationReports[0].checks | tojson)"' committed.json)" \
  "committed companion"
expect_eq "$sum_before" "$(sha256sum "$root/Rawdata/Seismic_data.sgy")" "the companion is unchanged"
expect_eq "Seismic_data|wellbore|F3 survey|EPSG:23031|ED50 / UTM zone 31N" \
  "$("$quarvel" list-project-surveys project | jq -r '.[] | [.name, .owner_scope, .owner_name, .effective_coordinate_reference_id, .effective_coordinate_reference_name] | join("|")')" \
  "the survey with the survey file's coordinate reference"

# A CBVS volume without a bridge output is refused before the project is opened.
jq --slurpfile plan bridged_plan.json '.plan = $plan[0]' commit.json > cbvs_commit.json
expect_failure "Validation error: vendor project commit does not yet support non-dry-run execution for: 7a_AI_Cube_Std, Far Stack" \
  "cbvs without output" "$quarvel" vendor-commit cbvs_commit.json

# ---------------------------------------------------------------- wells
ids='["well:F03-2","well-logs:F03-2","well-markers:F03-2","well-time-depth:F03-2"]'
printf '{"vendor":"opendtect","projectRoot":"%s","selectedVendorObjectIds":%s}' "$root" "$ids" | "$quarvel" vendor-plan - > well_plan.json
binding='{"well_name":"F03-2","wellbore_name":"F03-2","uwi":null,"api":null,"operator_aliases":[]}'
jq -n --slurpfile plan well_plan.json --arg project "$work/project" --argjson binding "$binding" \
  '{plan: $plan[0], dryRun: false, targetProjectRoot: $project, binding: $binding}' > well_commit.json
"$quarvel" vendor-commit well_commit.json > wells.json
expect_eq '["trajectory","GR","markers","F03-2 checkshot TD","F03-2 CS"]' "$(jq -c '[.importedAssets[].collectionName]' wells.json)" \
  "well collections"
package_of() {
  echo "project/$(sqlite3 project/catalog.sqlite "SELECT package_rel_path FROM assets WHERE id = '$(jq -r ".importedAssets[$1].assetId" wells.json)'")"
}
expect_eq '[["d:0000000000000000","d:0000000000000000","d:c03e000000000000","d:0000000000000000","d:0000000000000000"],["d:407f480000000000","d:407f400000000000","d:407d600000000000","d:4014000000000000","d:4024000000000000"]]' \
  "$(duck "SELECT measured_depth, true_vertical_depth, true_vertical_depth_subsea, northing_offset, easting_offset FROM read_parquet('$(package_of 0)/data.parquet') ORDER BY measured_depth LIMIT 2" | jq -c .rows)" \
  "track rows relative to the first station"
expect_eq '[["s:Top","d:407f480000000000","s:opendtect_wlm","s:strat_level=1; color=255`0`0"],["s:Base","d:408c200000000000","s:opendtect_wlm",null]]' \
  "$(duck "SELECT name, top_depth, source, note FROM read_parquet('$(package_of 2)/data.parquet')" | jq -c .rows)" \
  "marker rows"
log="$(package_of 1)"
expect_eq '["DEPT","GR"]' "$("$quarvel" list-curves "$log" | jq -c .)" "log curves"
expect_eq "F03-2^1.wll 2.0 4 2" "$("$quarvel" summary "$log" | jq -r '"\(.original_filename) \(.las_version) \(.row_count) \(.curve_count)"')" \
  "log summary"
expect_eq '[["d:4059000000000000","d:4049000000000000"],["d:4059200000000000","d:404e000000000000"],["d:4059400000000000",null],["d:4059600000000000","d:4054000000000000"]]' \
  "$(duck "SELECT DEPT, GR FROM read_parquet('$log/curves.parquet')" | jq -c .rows)" "the NaN value is an empty sample"
expect_eq 'velocity_function1_d [{"time_ms":0,"depth":0},{"time_ms":500,"depth":500},{"time_ms":900,"depth":1000}]' \
  "$(jq -c -r '"\(.source_kind) \(.samples | tojson)"' "$(package_of 3)/well_time_depth_model.json")" "the WLT model"
expect_eq 'checkshot_model1_d [{"time_ms":0,"depth":0},{"time_ms":700,"depth":800}]' \
  "$(jq -c -r '"\(.source_kind) \(.samples | tojson)"' "$(package_of 4)/well_time_depth_model.json")" "the check-shot model"

# ---------------------------------------------------------------- bridge run
expect_failure 'Validation error: Caller-selected bridge executables are disabled outside developer mode.' \
  "caller-chosen executable, before anything is read" "$quarvel" vendor-bridge-run - <<< \
  '{"vendor":"opendtect","projectRoot":"/no/such/survey","vendorObjectId":"x","outputFormat":"segy","outputPath":"o.sgy","executablePath":"/bin/true","execute":true}'
expect_failure 'Validation error: In-product vendor bridge execution is disabled outside developer mode.' \
  "execution" "$quarvel" vendor-bridge-run - <<< \
  '{"vendor":"opendtect","projectRoot":"/no/such/survey","vendorObjectId":"x","outputFormat":"segy","outputPath":"o.sgy","execute":true}'
run_request() {  # object id, output path, extra keys
  printf '{"vendor":"opendtect","projectRoot":"surveys/F3_Demo","vendorObjectId":"%s","outputFormat":"segy","outputPath":"%s"%s}' "$1" "$2" "${3:-}"
}
expect_failure 'Validation error: Vendor object `seismic-cbvs:Nope` was not found in vendor project `surveys/F3_Demo`.' \
  "unknown object" "$quarvel" vendor-bridge-run - <<< "$(run_request seismic-cbvs:Nope out/F3.sgy)"
expect_failure 'Validation error: Vendor object `seismic-segy:Seismic_data` does not have a supported bridge workflow.' \
  "the companion has no bridge" "$quarvel" vendor-bridge-run - <<< "$(run_request seismic-segy:Seismic_data out/F3.sgy)"
run_request seismic-cbvs:7a_AI_Cube_Std out/F3.sgy > bridge_run.json
"$quarvel" vendor-bridge-run bridge_run.json > bridged.json
cmp "$fixtures/opendtect/F3.opendtect-export.par" out/F3.opendtect-export.par || fail "parameter file"
expect_eq 'prepared ["od_process_segyio","out/F3.opendtect-export.par"] 100010.2' \
  "$(jq -c -r '"\(.executionStatus) \(.command | tojson) \(.vendorNativeId)"' bridged.json)" "prepared command"
expect_eq '[["parameter_file","out/F3.opendtect-export.par",true,'"$(stat -c %s out/F3.opendtect-export.par)"'],["bridge_output","out/F3.sgy",false,null],["log_file","out/F3.opendtect-export.log",false,null]]' \
  "$(jq -c '[.artifacts[] | [.kind, .path, .exists, .sizeBytes]]' bridged.json)" "artifacts"
expect_eq '{"vendorObjectId":"seismic-cbvs:7a_AI_Cube_Std","format":"segy","path":"out/F3.sgy","coordinateReference":null,"notes":["Prepared by the OpendTect CBVS bridge from native storage id `100010.2`."]}' \
  "$(jq -c .output bridged.json)" "bridge output record"

# ---------------------------------------------------------------- bridge commit
binding='{"well_name":"F3","wellbore_name":"F3 survey","uwi":null,"api":null,"operator_aliases":[]}'
bridge_commit() {  # run request file, dry run
  jq -n --slurpfile run "$1" --arg project "$work/project" --argjson binding "$binding" --argjson dry "$2" \
    '{bridgeRun: $run[0], targetProjectRoot: $project, binding: $binding, dryRun: $dry}'
}
rm out/F3.opendtect-export.par
bridge_commit bridge_run.json true > dry_bridge.json
"$quarvel" vendor-bridge-commit dry_bridge.json > dry_bridged.json
expect_eq '["unsupported_for_non_dry_run: Validation error: Bridge output path `out/F3.sgy` does not exist."]' \
  "$(jq -c '.commit.validationReports[0].checks' dry_bridged.json)" "dry bridge commit reports the missing output"
expect_eq "prepared true" "$(jq -r '"\(.bridge.executionStatus) \(.commit.importedAssets[0].assetId == null)"' dry_bridged.json)" \
  "dry bridge commit"
rm out/F3.opendtect-export.par
bridge_commit bridge_run.json false > bridge_commit.json
expect_failure 'Validation error: Bridge output path `out/F3.sgy` does not exist after bridge preparation. Execute the bridge or supply an existing output path before non-dry-run commit.' \
  "no output" "$quarvel" vendor-bridge-commit bridge_commit.json
[ -f out/F3.opendtect-export.par ] || fail "the parameter file stays after the failed commit"

# An export made by other means: refused without overwriting, imported with it.
/usr/bin/python3 "$fixtures/seismic/make_survey_segy.py" out/F3.sgy 3 2 10
sum_before="$(sha256sum out/F3.sgy)"
expect_failure 'Validation error: Bridge output path `out/F3.sgy` already exists. Set `overwriteExistingOutput` to true to reuse it.' \
  "existing output" "$quarvel" vendor-bridge-commit bridge_commit.json
run_request seismic-cbvs:7a_AI_Cube_Std out/F3.sgy ',"overwriteExistingOutput":true' > overwrite_run.json
bridge_commit overwrite_run.json false > overwrite_commit.json
"$quarvel" vendor-bridge-commit overwrite_commit.json > imported.json
expect_eq "$sum_before" "$(sha256sum out/F3.sgy)" "the export is not touched"
expect_eq '7a_AI_Cube_Std ["imported_cbvs_via_bridge_output: Segy -> canonical seismic trace-data asset"] out/F3.sgy' \
  "$(jq -c -r '"\(.commit.importedAssets[0].collectionName) \(.commit.validationReports[0].checks | tojson) \(.commit.importedAssets[0].sourcePaths[-1])"' imported.json)" \
  "the export becomes the volume's asset"
expect_eq "EPSG:23031" "$("$quarvel" list-project-surveys project | jq -r '.[] | select(.name == "7a_AI_Cube_Std") | .effective_coordinate_reference_id')" \
  "the survey's coordinate reference"
expect_failure 'Serialization error: missing field `dryRun` at line 1 column 114' "dryRun is required" \
  "$quarvel" vendor-bridge-commit - <<< '{"bridgeRun":{"vendor":"opendtect","projectRoot":"x","vendorObjectId":"x","outputFormat":"segy","outputPath":"x"}}'
[ ! -e x ] || fail "a refused request reads nothing"

# ---------------------------------------------------------------- runtime probe
mkdir -p tmp debian-bin fake-bin no-bin
ln -s /usr/bin/python3 debian-bin/python3
probe_request() { printf '{"vendor":"opendtect","projectRoot":"%s","runtime":"opendtect_odbind"%s}' "$root" "${1:-}"; }
# Debian's interpreter has no ODBind: the real case on this machine.
PATH="$work/debian-bin:$PATH" TMPDIR="$work/tmp" "$quarvel" vendor-runtime-probe - <<< "$(probe_request)" > probe.json
expect_eq 'import_error false F3_Demo ["vendor_runtime_import_error","vendor_runtime_survey_unavailable","vendor_runtime_object_open_failed","vendor_runtime_object_open_failed"]' \
  "$(jq -c -r '"\(.probeStatus) \(.surveyVisible) \(.surveyName) \([.issues[].code] | tojson)"' probe.json)" "no ODBind"
expect_eq "Vendor runtime probe could not import its vendor-supported runtime surface: No module named 'odbind'" \
  "$(jq -r '.issues[0].message' probe.json)" "the import error"
data_root="$(jq -r .projectDataRoot probe.json)"
case "$data_root" in "$work/tmp/quarvel-opendtect-runtime-"*) ;; *) fail "data root $data_root" ;; esac
expect_eq "123 $root" "$(stat -c %s "$data_root/.omf") $(readlink "$data_root/F3_Demo")" "the data root's file and link"
expect_eq "700" "$(stat -c %a "$data_root")" "the data root is private"

# The stand-in ODBind through a python3 put first on PATH.
printf '#!/bin/sh\nexec /usr/bin/python3 "$@"\n' > fake-bin/python3
chmod +x fake-bin/python3
PATH="$work/fake-bin:$PATH" TMPDIR="$work/tmp" "$quarvel" vendor-runtime-probe - <<< \
  "$(probe_request ",\"odbindRoot\":\"$fixtures/odbind\"")" > fake_probe.json
expect_eq 'ok true [{"name":"Geometry","objectNames":[]},{"name":"Seismic Data","objectNames":["7a AI Cube Std","Far Stack"]},{"name":"Well","objectNames":["F03-2"]}] [["seismic-cbvs:7a_AI_Cube_Std","opened",true],["seismic-cbvs:Far_Stack","opened",true]] []' \
  "$(jq -c -r '"\(.probeStatus) \(.surveyVisible) \(.objectGroups | tojson) \([.objectStatuses[] | [.vendorObjectId, .openStatus, .listedInRuntime]] | tojson) \(.issues | tojson)"' fake_probe.json)" \
  "the stand-in runtime"
[ "$(jq -r .projectDataRoot fake_probe.json)" != "$data_root" ] || fail "each probe has its own data root"

expect_failure 'Validation error: Failed to launch runtime probe executable `python3`: No such file or directory' \
  "no python3 on PATH" env PATH="$work/no-bin" TMPDIR="$work/tmp" "$quarvel" vendor-runtime-probe - <<< "$(probe_request)"
expect_failure 'Validation error: Runtime probe survey name `../../x` must be a single folder name: no `/`, no control characters, not `.` or `..`.' \
  "survey name" env TMPDIR="$work/tmp" "$quarvel" vendor-runtime-probe - <<< "$(probe_request ',"surveyName":"../../x"')"

# A plan that carries a probe: its warnings follow the scan's.
printf '{"vendor":"opendtect","projectRoot":"%s","selectedVendorObjectIds":["seismic-segy:Seismic_data"],"runtimeProbe":%s}' \
  "$root" "$(probe_request ',"probeBridgeableObjects":false')" > probe_plan.json
PATH="$work/debian-bin:$PATH" TMPDIR="$work/tmp" "$quarvel" vendor-plan probe_plan.json > probed_plan.json
expect_eq '["vendor_runtime_import_error","vendor_runtime_survey_unavailable"] import_error 2' \
  "$(jq -c -r '"\([.warnings[].code] | tojson) \(.runtimeProbe.probeStatus) \(.runtimeProbe.notes | length)"' probed_plan.json)" \
  "probe warnings in the plan"
