#!/usr/bin/env bash
# The operator lock and the two catalog commands end to end: a new project
# with an imported LAS file, then locks edited by hand. No command changes
# the project manifest.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
cd "$work"

las="$QUARVEL_TEST_FIXTURES/las/basic_v20.las"
"$quarvel" create-project p > /dev/null
asset="$("$quarvel" import-las-asset p "$las" | jq -r .asset.id)"

manifest_before="$(cat p/quarvel-project.json)"
unchanged() {  # label
  expect_eq "$manifest_before" "$(cat p/quarvel-project.json)" "manifest unchanged: $1"
}

# A new project: the stored lock lists nothing, the built-ins answer.
expect_eq "$(printf '{\n  "schema_version": 1,\n  "packages": []\n}')" "$("$quarvel" project-operator-lock p)" \
  "project-operator-lock of a new project"
"$quarvel" list-project-compute-catalog p "$asset" > compute.json
expect_eq "Log" "$(jq -r .asset_family compute.json)" "compute catalog family"
expect_eq 20 "$(jq '.functions | length' compute.json)" "compute catalog size"
expect_eq "core:moving_average" "$(jq -r '.functions[0].metadata.id' compute.json)" "first function"
# Null samples are numbers too: both curves feed the untyped input, the index never.
expect_eq '["GR","RHOB"]' "$(jq -c '[.functions[0].binding_candidates[0].matches[].curve_name]' compute.json)" \
  "numeric candidates"
"$quarvel" list-project-operator-catalog p "$asset" > operators.json
expect_eq '2 "log" 20' "$(jq -r '"\(.schema_version) \"\(.subject_kind)\" \(.operators | length)"' operators.json)" \
  "operator catalog header"
expect_eq '"transforms" "quarvel.project.compute.v1" "project_compute_run_request"' \
  "$(jq -r '.operators[0] | "\"\(.group_id)\" \"\(.request_contract.schema_id)\" \"\(.request_contract.contract_id)\""' operators.json)" \
  "operator entry"
# The compact form of the catalog ends with one newline, like every document.
[ "$(tail -c 2 operators.json | od -An -c | tr -d ' ')" = '}\n' ] || fail "final newline"
unchanged "catalogs of a new project"

# A path package, relative and absolute.
mkdir -p p/pkgs
cat > p/pkgs/acme.json <<'JSON'
{"schema_version":1,"package_name":"acme","package_version":"1.0.0","provider":"acme","runtime":"python",
 "compatibility":{"quarvel_api":"0.1.0"},"entrypoint":"acme.main",
 "operators":[{"id":"acme:gr","provider":"acme","name":"GR Filter","asset_family":"Log","category":"Acme Tools",
   "description":"Filters gamma ray.","default_output_mnemonic":"GRF","output_curve_type":"GammaRay",
   "input_specs":[{"SingleCurve":{"parameter_name":"gr","allowed_types":["GammaRay"]}}],
   "output_lifecycle":"analysis_only","deterministic":true,"stability":"stable","tags":["acme"]}]}
JSON
builtin='{"package_name":"quarvel-builtins","package_version":"0.1.0","provider":"quarvel","runtime":"host","source_kind":"built_in","source_reference":null}'
with_lock() {  # lock-json: writes the manifest with that lock, remembers it
  jq --argjson lock "$1" '.operator_lock = $lock' <<<"$manifest_before" > p/quarvel-project.json
  lock_manifest="$(cat p/quarvel-project.json)"
}
same_lock() {  # label
  expect_eq "$lock_manifest" "$(cat p/quarvel-project.json)" "manifest unchanged: $1"
}
acme_entry() {  # version reference
  printf '{"package_name":"acme","package_version":"%s","provider":"acme","runtime":"python","source_kind":"path","source_reference":"%s"}' "$1" "$2"
}

for reference in pkgs/acme.json "$work/p/pkgs/acme.json"; do
  with_lock "{\"schema_version\":1,\"packages\":[$builtin,$(acme_entry 1.0.0 "$reference")]}"
  expect_eq "$(jq . <<<"{\"schema_version\":1,\"packages\":[$builtin,$(acme_entry 1.0.0 "$reference")]}")" \
    "$("$quarvel" project-operator-lock p)" "stored lock ($reference)"
  "$quarvel" list-project-compute-catalog p "$asset" > compute.json
  expect_eq '21 acme:gr' "$(jq -r '"\(.functions | length) \(.functions[20].metadata.id)"' compute.json)" \
    "external entry last ($reference)"
  "$quarvel" list-project-operator-catalog p "$asset" > operators.json
  expect_eq 'acme analysis_only stable acme_tools' \
    "$(jq -r '.operators[20] | "\(.provider) \(.output_lifecycle) \(.stability) \(.group_id)"' operators.json)" \
    "external operator entry ($reference)"
  same_lock "path package ($reference)"
done

# Only the external package: the built-ins are gone.
with_lock "{\"schema_version\":1,\"packages\":[$(acme_entry 1.0.0 pkgs/acme.json)]}"
expect_eq '["acme:gr"]' "$("$quarvel" list-project-compute-catalog p "$asset" | jq -c '[.functions[].metadata.id]')" \
  "external package alone"
same_lock "external package alone"

# Refusals: status 1, the exact message, the manifest untouched.
refuse() {  # expected-stderr label lock-json
  with_lock "$3"
  expect_failure "$1" "$2: compute catalog" "$quarvel" list-project-compute-catalog p "$asset"
  expect_failure "$1" "$2: operator catalog" "$quarvel" list-project-operator-catalog p "$asset"
  same_lock "$2"
}
refuse "Validation error: operator package 'acme@1.0.0' does not match locked version '2.0.0'" "mismatched version" \
  "{\"schema_version\":1,\"packages\":[$(acme_entry 2.0.0 pkgs/acme.json)]}"
echo '{"schema_version":1,"package_name":"acme",' > p/pkgs/broken.json
refuse "Serialization error: EOF while parsing a value at line 2 column 0" "broken manifest" \
  "{\"schema_version\":1,\"packages\":[$(acme_entry 1.0.0 pkgs/broken.json)]}"
refuse "I/O error: No such file or directory (os error 2)" "missing manifest" \
  "{\"schema_version\":1,\"packages\":[$(acme_entry 1.0.0 pkgs/none.json)]}"
refuse "Validation error: operator package 'acme@1.0.0' is missing a source reference" "no reference" \
  "{\"schema_version\":1,\"packages\":[{\"package_name\":\"acme\",\"package_version\":\"1.0.0\",\"provider\":\"acme\",\"runtime\":\"python\",\"source_kind\":\"path\"}]}"

# A malformed entry fails the manifest read itself, for every command.
with_lock '{"schema_version":1,"packages":[{"package_name":"acme"}]}'
expect_failure "Serialization error: missing field \`package_version\` at line 9 column 7" "malformed entry" \
  "$quarvel" project-operator-lock p
same_lock "malformed entry"

# Unknown assets.
with_lock '{"schema_version":1,"packages":[]}'
expect_failure "Storage error: project catalog error: Query returned no rows" "unknown asset" \
  "$quarvel" list-project-compute-catalog p no_such_asset
same_lock "unknown asset"
echo "compute catalog e2e: ok"
