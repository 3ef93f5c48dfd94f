#!/usr/bin/env bash
# run-project-compute end to end: a moving average over an imported LAS log
# published as a derived log version (read back with DuckDB, hashed by
# Python), a second run superseding the first, the refusals with an
# unchanged project, and a computed curve with a gap feeding the next run
# and the well panel.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
cd "$work"
peers="$QUARVEL_SOURCE_ROOT/tests/peers"
py=/usr/bin/python3

duck() { node "$peers/duckdb_run.mjs" "$@"; }
# The values of one column of a Parquet file, as text ("nan" for NaN or null).
column_values() {  # file column
  duck "select \"$2\" from read_parquet('$1')" | $py -c '
import json, struct, sys
rows = json.load(sys.stdin)["rows"]
def text(v):
    if v is None: return "nan"
    x = struct.unpack(">d", bytes.fromhex(v[2:]))[0]
    return "nan" if x != x else repr(x)
print(" ".join(text(r[0]) for r in rows))'
}

cat > gr.las <<'EOF'
~VERSION INFORMATION
VERS.   2.0 : CWLS LOG ASCII STANDARD - VERSION 2.0
WRAP.   NO  : ONE LINE PER DEPTH STEP
~WELL INFORMATION
STRT.M 1000.0 : START DEPTH
STOP.M 1001.5 : STOP DEPTH
STEP.M 0.5 : STEP
NULL. -999.25 : NULL VALUE
WELL. Alpha 1 : WELL
UWI. 100/01 : UWI
~CURVE INFORMATION
DEPT.M : DEPTH
GR.GAPI : GAMMA RAY
RHOB.G/C3 : DENSITY
~A
1000.0 30 2.1
1000.5 65 2.2
1001.0 100 2.3
1001.5 120 2.4
EOF

"$quarvel" create-project p > /dev/null
source_asset="$("$quarvel" import-las-asset p gr.las Logs | jq -r .asset.id)"

request() {  # asset function bindings-json parameters-json [extra]
  printf '{"source_asset_id":"%s","function_id":"%s","curve_bindings":%s,"parameters":%s%s}' "$1" "$2" "$3" "$4" "${5:-}"
}

# ---- a moving average, window 3
request "$source_asset" core:moving_average '{"curve":"GR"}' '{"window":{"Number":3}}' > ma.json
"$quarvel" run-project-compute p ma.json > first.json
derived="$(jq -r .asset.package_path first.json)"
expect_eq "Logs / Derived / Moving Average" "$(jq -r .collection.name first.json)" "default collection name"
expect_eq "Log Bound" "$(jq -r '"\(.collection.asset_kind) \(.asset.status)"' first.json)" "kind and status"
expect_eq "$derived" "p/assets/logs/$(jq -r .asset.id first.json).laspkg" "package path"
expect_eq "47.5 65.0 95.0 110.0" "$(column_values "$derived/curves.parquet" MA)" "moving average values"
expect_eq "1000.0 1000.5 1001.0 1001.5" "$(column_values "$derived/curves.parquet" DEPT)" "index values"
expect_eq '["DEPT","MA"]' "$(duck "select * from read_parquet('$derived/curves.parquet')" | jq -c .columns)" \
  "two columns"

# The execution record, field by field; the one stored is the one printed.
source_logical="$(jq -r .asset.manifest.derived_from first.json)"
expect_eq "$(jq -c .execution first.json)" "$(jq -c .compute_manifest "$derived/asset_manifest.json")" \
  "stored execution record"
expect_eq "core:moving_average|core|Moving Average|1.0.0|quarvel-builtins|0.1.0|host|true" \
  "$(jq -r '.execution | [.function_id, .provider, .function_name, .function_version, .operator_package,
      .operator_package_version, .operator_runtime, .deterministic] | map(tostring) | join("|")' first.json)" \
  "execution identity"
expect_eq "$source_asset" "$(jq -r .execution.source_asset_id first.json)" "execution source asset"
[ "$(jq -r .execution.source_logical_asset_id first.json)" = "$source_logical" ] || fail "execution source logical id"
expect_eq '[{"parameter_name":"curve","curve_name":"GR","semantic_type":"GammaRay"}]' \
  "$(jq -c .execution.inputs first.json)" "execution inputs"
expect_eq '{"window":{"Number":3}}' "$(jq -c .execution.parameters first.json)" "execution parameters"
expect_eq "MA Computed" "$(jq -r '"\(.execution.output_curve_name) \(.execution.output_curve_type)"' first.json)" \
  "execution output"
now="$(date +%s)"
executed="$(jq -r .execution.executed_at_unix_seconds first.json)"
[ "$executed" -le "$now" ] && [ "$executed" -gt $((now - 600)) ] || fail "execution time $executed"

# The derived document's summary: fingerprint of "compute" over the function
# id by an independent SipHash-1-3 (Python's bytes hash under PYTHONHASHSEED=0).
expected_fingerprint="$(PYTHONHASHSEED=0 $py -c '
import sys
print("compute-%016x" % (hash(b"compute\xff" + sys.argv[1].encode() + b"\xff") & (2**64 - 1)))' core:moving_average)"
expect_eq "$expected_fingerprint|4|2|0" \
  "$(jq -r '.document.summary | [.source_fingerprint, .row_count, .curve_count, .issue_count] | map(tostring) | join("|")' \
      "$derived/metadata.json")" "derived summary"
expect_eq "p/assets/logs/$source_asset.laspkg|Logs_/_Derived_/_Moving_Average-$(jq -r .asset.id first.json).las" \
  "$(jq -r '.document.summary | "\(.source_path)|\(.original_filename)"' "$derived/metadata.json")" "derived origin"

# The asset manifest.
expect_eq "0.2.0|$source_logical|null|$expected_fingerprint|$executed" \
  "$(jq -r '[.asset_schema_version, .derived_from, .supersedes, .provenance.source_fingerprint,
      .provenance.imported_at_unix_seconds] | map(tostring) | join("|")' "$derived/asset_manifest.json")" \
  "manifest keys"
expect_eq '[["DEPT","Depth","Derived","M"],["MA","Computed","Computed","GAPI"]]' \
  "$(jq -c '[.curve_semantics[] | [.curve_name, .semantic_type, .source, .unit]]' "$derived/asset_manifest.json")" \
  "curve semantics"
expect_eq "gr.las" "$(jq -r '.source_artifacts[0].original_filename' "$derived/asset_manifest.json")" \
  "source artifacts copied"
expect_eq "$(jq -c .manifest.reference_metadata <<<"$(jq .asset first.json)" )" \
  "$(jq -c .reference_metadata "$derived/asset_manifest.json")" "reference metadata"

# ---- a second run supersedes the first
"$quarvel" run-project-compute p ma.json > second.json
expect_eq "$(jq -r .collection.id first.json)" "$(jq -r .collection.id second.json)" "same collection"
expect_eq "$(jq -r .asset.id first.json)" "$(jq -r .asset.manifest.supersedes second.json)" "supersedes"
status_of() {  # asset id
  $py -c 'import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("select status from assets where id = ?", (sys.argv[2],)).fetchone()[0])' \
    p/catalog.sqlite "$1"
}
expect_eq "superseded bound bound" \
  "$(echo "$(status_of "$(jq -r .asset.id first.json)") $(status_of "$(jq -r .asset.id second.json)") $(status_of "$source_asset")" | tr A-Z a-z)" \
  "statuses after the second run"
# The source's own collection as output: the source is superseded.
request "$source_asset" core:moving_average '{"curve":"GR"}' '{}' ',"output_collection_name":"Logs"' > own.json
"$quarvel" run-project-compute p own.json > own_out.json
expect_eq "$source_asset" "$(jq -r .asset.manifest.supersedes own_out.json)" "own collection supersedes the source"
# Null reads as absent: the default name again.
request "$source_asset" core:zscore_normalize '{"curve":"GR"}' '{}' ',"output_collection_name":null,"output_mnemonic":null' \
  > null.json
expect_eq "Logs / Derived / Z-score Normalize" "$("$quarvel" run-project-compute p null.json | jq -r .collection.name)" \
  "null collection name"

# ---- refusals: exact message, project unchanged
# (in a well of its own: the well panel refuses such a log too)
sed -e "s/^1000.5 65 2.2/'' 65 2.2/" -e 's/^WELL. Alpha 1/WELL. Beta 2/' -e 's|^UWI. 100/01|UWI. 100/02|' gr.las \
  > empty_index.las
empty_asset="$("$quarvel" import-las-asset p empty_index.las | jq -r .asset.id)"
snapshot() {
  (cd p && find assets .quarvel | sort && cat quarvel-project.json && $py -c '
import sqlite3
c = sqlite3.connect("catalog.sqlite")
for (t,) in c.execute("select name from sqlite_master where type = \"table\" order by name"):
    for row in c.execute(f"select * from \"{t}\" order by 1"): print(t, row)')
}
before="$(snapshot)"
while IFS='|' read -r label message asset function bindings parameters; do
  request "$asset" "$function" "$bindings" "$parameters" > refused.json
  expect_failure "$message" "$label" "$quarvel" run-project-compute p refused.json
  expect_eq "$before" "$(snapshot)" "project unchanged: $label"
done <<EOF
binding|Validation error: compute binding 'curve' is required|$source_asset|core:moving_average|{}|{}
bound curve missing|Validation error: curve 'NOPE' is not available in the selected log asset|$source_asset|core:moving_average|{"curve":"NOPE"}|{}
type|Validation error: curve bound to 'gr_curve' has semantic type 'Bulk Density' but expected Gamma Ray|$source_asset|petro:vshale_linear|{"gr_curve":"RHOB"}|{}
validation|Validation error: parameter 'window' must be >= 1|$source_asset|core:moving_average|{"curve":"GR"}|{"window":{"Number":0}}
lock|Validation error: operator 'acme:none' is not available in this project's operator lock|$source_asset|acme:none|{}|{}
row function on a log|Validation error: unknown compute function 'trajectory:smooth_inclination'|$source_asset|trajectory:smooth_inclination|{}|{}
unknown asset|Storage error: project catalog error: Query returned no rows|asset_none|core:moving_average|{"curve":"GR"}|{}
index with an empty value|Validation error: index curve 'DEPT' must remain numeric for compute execution|$empty_asset|core:moving_average|{"curve":"GR"}|{}
residual road|Validation error: depth-horizon residuals are only available for top-set and well-marker-set assets|$source_asset|well_markers:depth_horizon_residuals|{}|{}
EOF
# Requests that cannot be read.
printf '{"source_asset_id":"%s","function_id":"core:gap_flag","parameters":{}}' "$source_asset" > no_bindings.json
expect_failure "Serialization error: missing field \`curve_bindings\` at line 1 column $(wc -c < no_bindings.json)" \
  "no bindings" \
  "$quarvel" run-project-compute p no_bindings.json
printf '{"source_asset_id":"%s","function_id":"core:gap_flag","curve_bindings":{"curve":"GR"},"parameters":{},"function_id":"x"}' \
  "$source_asset" > twice.json
twice="$(cat twice.json)"
twice_prefix="${twice%\"function_id\":\"x\"\}}\"function_id\""
expect_failure "Serialization error: duplicate field \`function_id\` at line 1 column ${#twice_prefix}" "a key twice" \
  "$quarvel" run-project-compute p twice.json
expect_eq "$before" "$(snapshot)" "project unchanged by unreadable requests"
# The request from standard input.
request "$source_asset" core:gap_flag '{"curve":"GR"}' '{}' | "$quarvel" run-project-compute p - > stdin.json
expect_eq "Gap Flags" "$(jq -r .execution.function_name stdin.json)" "request from standard input"

# ---- chaining over a gap: a LAS null gives a NaN that stays numeric
sed -e 's/^1000.5 65 2.2/1000.5 -999.25 2.2/' gr.las > gap.las
gap_asset="$("$quarvel" import-las-asset p gap.las Gap | jq -r .asset.id)"
request "$gap_asset" petro:vshale_linear '{"gr_curve":"GR"}' '{}' > vsh.json
"$quarvel" run-project-compute p vsh.json > vsh_out.json
vsh_pkg="$(jq -r .asset.package_path vsh_out.json)"
vsh_name="$(jq -r .execution.output_curve_name vsh_out.json)"
expect_eq "0.0 nan 1.0 1.0" "$(column_values "$vsh_pkg/curves.parquet" "$vsh_name")" "shale volume with a gap"
request "$(jq -r .asset.id vsh_out.json)" core:moving_average "{\"curve\":\"$vsh_name\"}" '{"window":{"Number":3}}' > chain.json
"$quarvel" run-project-compute p chain.json > chain_out.json
expect_eq "0.0 0.5 1.0 1.0" "$(column_values "$(jq -r .asset.package_path chain_out.json)/curves.parquet" MA)" \
  "moving average of the derived curve"
wellbore="$(jq -r .asset.wellbore_id vsh_out.json)"
printf '{"schema_version":1,"wellbore_ids":["%s"]}' "$wellbore" > panel.json
"$quarvel" resolve-well-panel-source p panel.json > panel_out.json
jq -e --arg id "$(jq -r .asset.id vsh_out.json)" --arg name "$vsh_name" \
  '[.. | objects | select(.asset_id? == $id and .curve_name? == $name)] | length == 1' panel_out.json > /dev/null ||
  fail "the well panel lists the derived curve"

echo "compute run: ok"
