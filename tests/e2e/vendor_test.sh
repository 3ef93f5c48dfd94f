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

echo "vendor e2e: ok"
