#!/usr/bin/env bash
# The vendor import commands end to end on a Petrel export bundle written by
# tests/fixtures/petrel/make_bundle.py: the scan, the connector tables and the
# runtime probe refusals.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
fixtures="${QUARVEL_TEST_FIXTURES}"
cd "$work"

/usr/bin/python3 "$fixtures/petrel/make_bundle.py" bundle
root="$(cd bundle && pwd)"

# ---------------------------------------------------------------- scan
"$quarvel" vendor-scan ' PETREL ' "$root" > scan.json
expect_eq "petrel bundle" "$(jq -r '"\(.vendor) \(.vendorProject)"' scan.json)" "vendor and project name"
expect_eq '["petrel-checkshot:A1","petrel-checkshot:B2","petrel-horizon-points:H1.dat","petrel-log:A1","petrel-tops:A1","petrel-tops:B2","petrel-trajectory:A1"]' \
  "$(jq -c '[.objects[].vendorObjectId]' scan.json)" "object ids"
expect_eq '["petrel_duplicate_tops_exports","petrel_export_unclassified"]' "$(jq -c '[.issues[].code]' scan.json)" "scan issues"
expect_eq "ED50 / UTM zone 31N $root/export_info.txt" \
  "$(jq -r '.surveyMetadata | "\(.coordinateReference.name) \(.coordinateReferenceSourcePath)"' scan.json)" "coordinate reference"
expect_eq "Matched \`Wells/Wellheader\` entry for \`A1\` at x=450000, y=6780000.5." \
  "$(jq -r '.objects[] | select(.vendorObjectId == "petrel-trajectory:A1") | .notes[1]' scan.json)" "header note"
expect_eq "Petrel horizon point export preview detected 7 non-empty rows." \
  "$(jq -r '.objects[] | select(.vendorObjectId == "petrel-horizon-points:H1.dat") | .notes[0]' scan.json)" "horizon rows"

expect_failure 'Validation error: Unsupported vendor `petrel2`. Supported vendors: opendtect, petrel.' "unknown vendor" \
  "$quarvel" vendor-scan petrel2 "$root"
expect_failure "Validation error: Vendor project root \`$work/none\` does not exist or is not a directory." "missing root" \
  "$quarvel" vendor-scan petrel "$work/none"
set +e
"$quarvel" vendor-scan petrel > out.txt 2> err.txt
status=$?
set -e
expect_eq "0 " "$status $(cat out.txt)" "scan without a root prints the usage"
grep -q 'vendor-scan <vendor> <project_root>' err.txt || fail "usage line"

# ---------------------------------------------------------------- connector tables
"$quarvel" vendor-connector-contract ' OpenDTect ' > contract.json
diff -u "$fixtures/vendor/connector_contract_opendtect.json" contract.json || fail "OpendTect contract"
"$quarvel" vendor-connector-contract petrel > petrel_contract.json
diff -u "$fixtures/vendor/connector_contract_petrel.json" petrel_contract.json || fail "Petrel contract"
"$quarvel" vendor-bridge-capabilities OPENDTECT > capabilities.json
diff -u "$fixtures/vendor/bridge_capabilities_opendtect.json" capabilities.json || fail "bridge capabilities"
expect_eq '{"schemaVersion":1,"vendor":"petrel","capabilities":[]}' \
  "$("$quarvel" vendor-bridge-capabilities petrel | jq -c .)" "no Petrel bridges"
expect_failure 'Validation error: Unsupported vendor `petrol`. Supported vendors: opendtect, petrel.' "contract vendor" \
  "$quarvel" vendor-connector-contract petrol

# ---------------------------------------------------------------- runtime probe refusals
printf '{"vendor":"petrel","projectRoot":"%s","runtime":"opendtect_odbind"}' "$root" > probe.json
expect_failure 'Validation error: Vendor runtime `OpendtectOdbind` is not supported for vendor `Petrel`.' "petrel probe" \
  "$quarvel" vendor-runtime-probe probe.json
printf '{"vendor":"petrel","projectRoot":"x","runtime":"opendtect_odbind","pythonExecutable":"python3"}' > probe_exe.json
expect_failure 'Validation error: Caller-selected runtime probe executables are disabled outside developer mode.' \
  "caller-chosen interpreter" "$quarvel" vendor-runtime-probe - < probe_exe.json
expect_failure 'Serialization error: unknown variant `OpendtectOdbind`, expected `opendtect_odbind` at line 1 column 64' \
  "runtime name" "$quarvel" vendor-runtime-probe - <<< '{"vendor":"petrel","projectRoot":"x","runtime":"OpendtectOdbind"}'

# ---------------------------------------------------------------- plan
peers="${QUARVEL_SOURCE_ROOT}/tests/peers"
duck() { node "$peers/duckdb_run.mjs" "$1"; }
printf '{"vendor":"petrel","projectRoot":"%s","selectedVendorObjectIds":[]}' "$root" > plan_all.json
"$quarvel" vendor-plan plan_all.json > all.json
expect_eq '["petrel_multi_well_selection_unsupported"]' "$(jq -c '[.blockingIssues[].code]' all.json)" \
  "the default selection spans two wells"
expect_eq "false" "$(jq -c 'has("targetSurveyAssetCandidates") or has("selectedTargetSurveyAsset") or has("runtimeProbe")' all.json)" \
  "left-out keys"

ids='["petrel-log:A1","petrel-trajectory:A1","petrel-tops:A1","petrel-checkshot:A1"]'
printf '{"vendor":"petrel","projectRoot":"%s","selectedVendorObjectIds":%s}' "$root" "$ids" | "$quarvel" vendor-plan - > plan.json
expect_eq "$ids" "$(jq -c '[.plannedImports[].vendorObjectId]' plan.json)" "planned imports"
expect_eq "[]" "$(jq -c .blockingIssues plan.json)" "no blocking issue"

# ---------------------------------------------------------------- commit
"$quarvel" create-project project > /dev/null
jq -n --slurpfile plan plan.json '{plan: $plan[0], dryRun: true}' > dry.json
"$quarvel" vendor-commit dry.json > dry_out.json
expect_eq "4 0 null" "$(jq -r '"\(.importedAssets | length) \([.importedAssets[].assetId | select(. != null)] | length) \(.targetProjectRoot)"' dry_out.json)" \
  "dry run records"
expect_eq '["petrel_export_bundle_commit_supported: selected object can be imported canonically in phase one"]' \
  "$(jq -c '[.validationReports[].checks[]] | unique' dry_out.json)" "dry run checks"
expect_eq "0" "$(sqlite3 project/catalog.sqlite 'SELECT COUNT(*) FROM assets')" "a dry run writes nothing"

jq -n --slurpfile plan plan.json --arg project "$work/project" \
  '{plan: $plan[0], dryRun: false, targetProjectRoot: $project,
    binding: {well_name: "A1", wellbore_name: "A1", uwi: null, api: null, operator_aliases: []}}' > commit.json
"$quarvel" vendor-commit commit.json > committed.json
expect_eq '["logs","trajectory","tops","checkshots"]' "$(jq -c '[.importedAssets[].collectionName]' committed.json)" \
  "committed collections"
expect_eq '[["imported_petrel_las_logs: canonical log assets created from the Petrel LAS export"],["imported_trajectory_rows: 3"],["imported_tops_rows: 2"],["imported_checkshot_observation_rows: 2"]]' \
  "$(jq -c '[.validationReports[].checks]' committed.json)" "commit checks"
package_of() {
  sqlite3 project/catalog.sqlite "SELECT package_rel_path FROM assets WHERE id = '$(jq -r ".importedAssets[$1].assetId" committed.json)'"
}
trajectory="project/$(package_of 1)"
expect_eq '[["d:407f400000000000","d:4024000000000000","d:4034000000000000"],["d:408f400000000000","d:4044000000000000","d:4054000000000000"]]' \
  "$(duck "SELECT measured_depth, easting_offset, northing_offset FROM read_parquet('$trajectory/data.parquet') WHERE measured_depth > 0 ORDER BY measured_depth" | jq -c .rows)" \
  "DX is the easting and DY the northing"
tops="project/$(package_of 2)"
expect_eq '[["s:Top_Chalk","s:Petrel interpretation","s:petrel_export_depth_reference_unspecified"],["s:Base_Chalk","s:Petrel","s:petrel_export_depth_reference_unspecified"]]' \
  "$(duck "SELECT name, source, source_depth_reference FROM read_parquet('$tops/data.parquet')" | jq -c .rows)" \
  "only the well's tops, with their source"

# An edited plan that plans a second well is refused before anything is written.
jq '.plan.plannedImports += [.plan.plannedImports[2] | .vendorObjectId = "petrel-tops:B2"]' commit.json > edited.json
assets_before="$(sqlite3 project/catalog.sqlite 'SELECT COUNT(*) FROM assets')"
expect_failure "Validation error: vendor project commit is blocked by unresolved planning issues" "edited plan" \
  "$quarvel" vendor-commit edited.json
expect_eq "$assets_before" "$(sqlite3 project/catalog.sqlite 'SELECT COUNT(*) FROM assets')" "edited plan wrote nothing"
jq '.plan.schemaVersion = 2 | .dryRun = true' commit.json > v2.json
expect_failure 'Validation error: Unsupported vendor import plan schema version `2`.' "schema version" \
  "$quarvel" vendor-commit v2.json

# ---------------------------------------------------------------- horizon points into a survey
seed="${QUARVEL_TEST_SEED:?the seeding helper}"
"$quarvel" create-project survey_project > /dev/null
cp -r "$fixtures/horizons/stores/survey.qmvol" "$work/survey.qmvol"
echo '{"well_name":"S","wellbore_name":"S","uwi":null,"api":null,"operator_aliases":[]}' > survey_binding.json
survey_asset="$("$seed" import-store --project survey_project --store "$work/survey.qmvol" --binding survey_binding.json \
  | jq -r .asset.id)"
# Points on the survey's 25 m grid, written in the shapes exports use.
mkdir -p "points/Seismic Interpretation (time)"
printf '# Petrel Points\nVERSION 1\n0.0e0 0 1234.125\n1 2 10 0 0.30000000000000004\n20,20,1236.1\n3.0e1;40;1e-7\n40 20 1.5E3\n' \
  > "points/Seismic Interpretation (time)/H1.dat"
points="$(cd points && pwd)"
jq -n --arg root "$points" --arg project "$work/survey_project" --arg asset "$survey_asset" \
  '{vendor: "petrel", projectRoot: $root, selectedVendorObjectIds: ["petrel-horizon-points:H1.dat"],
    targetProjectRoot: $project, targetSurveyAssetId: $asset}' > horizon_plan_request.json
"$quarvel" vendor-plan horizon_plan_request.json > horizon_plan.json
expect_eq "$survey_asset true []" \
  "$(jq -c -r '"\(.selectedTargetSurveyAsset.asset_id) \(.targetSurveyAssetRequired) \(.blockingIssues)"' horizon_plan.json)" \
  "the survey is the selected target"
jq -n --slurpfile plan horizon_plan.json --arg project "$work/survey_project" --arg asset "$survey_asset" \
  '{plan: $plan[0], dryRun: false, targetProjectRoot: $project, targetSurveyAssetId: $asset}' > horizon_commit.json
mkdir -p tmp
TMPDIR="$work/tmp" "$quarvel" vendor-commit horizon_commit.json > horizon_committed.json
expect_eq "$survey_asset [\"imported_survey_horizons: 1\",\"target_survey_asset_id: $survey_asset\"] project_archive_binding_used" \
  "$(jq -c -r '"\(.importedAssets[0].assetId) \(.validationReports[0].checks) \(.issues[-1].code)"' horizon_committed.json)" \
  "horizon points committed into the survey"
xyz="$(ls "$work"/tmp/quarvel-petrel-horizon-*/H1.xyz)"
[ "$(stat -c %a "$(dirname "$xyz")")" = 700 ] || fail "the xyz folder is private"
/usr/bin/python3 - "$points/Seismic Interpretation (time)/H1.dat" "$xyz" <<'PY' || fail "xyz numbers do not read back"
import re, sys
source = []
for line in open(sys.argv[1]):
    line = line.strip()
    if not line or line.startswith("#") or line.startswith("//"):
        continue
    parts = [p for p in re.split(r"[\s,;]+", line) if p]
    if len(parts) >= 5:
        parts = parts[2:5]
    elif len(parts) >= 3:
        parts = parts[:3]
    else:
        continue
    try:
        source.append([float(p) for p in parts])
    except ValueError:
        continue
written = open(sys.argv[2]).read()
assert "e" not in written.lower(), written
rows = [[float(p) for p in line.split(" ")] for line in written.splitlines()]
assert rows == source, (rows, source)
assert written.endswith("\n") and len(rows) == 5
PY

echo "vendor e2e: ok"
