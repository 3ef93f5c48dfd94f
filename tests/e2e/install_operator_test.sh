#!/usr/bin/env bash
# install-operator-package in the default build: refused before the
# manifest is read, whether it exists or not, with nothing written.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
cd "$work"

"$quarvel" create-project p > /dev/null
mkdir pkg
cat > pkg/operator-package.json <<'EOF'
{"schema_version":1,"package_name":"acme","package_version":"1.0.0","provider":"acme","runtime":"python",
 "compatibility":{"quarvel_api":"0.1.0"},"entrypoint":"operator.py",
 "operators":[{"id":"acme:rows","provider":"acme","name":"Rows","asset_family":"Trajectory","category":"Acme",
   "description":"Rows.","default_output_mnemonic":"OUT","output_curve_type":"Computed",
   "output_lifecycle":"derived_asset","deterministic":true,"stability":"preview","tags":[]}]}
EOF
printf 'def run(r):\n    return {"kind": "trajectory", "rows": []}\n' > pkg/operator.py
cp p/quarvel-project.json manifest-before.json
listing() { (cd p && find . | sort); }
before="$(listing)"

refusal="Validation error: Kelpwave/Quarvel developer mode is disabled; refusing to install operator packages. Rebuild with the 'unsafe-developer-mode' feature and set QUARVEL_ENABLE_DEVELOPER_MODE=1 to re-enable it."
for manifest in pkg/operator-package.json "$work/pkg/operator-package.json" missing/operator-package.json; do
  expect_failure "$refusal" "install $manifest" \
    env QUARVEL_ENABLE_DEVELOPER_MODE=1 QUARVEL_PYTHON_BIN=/usr/bin/python3 "$quarvel" install-operator-package p "$manifest"
  [ ! -e p/.quarvel/operator-packages ] || fail "an install folder appeared: $manifest"
  cmp -s manifest-before.json p/quarvel-project.json || fail "the project manifest changed: $manifest"
  expect_eq "$before" "$(listing)" "project unchanged: $manifest"
done
expect_eq "[]" "$(ls -A pkg | grep -v -e operator-package.json -e operator.py | jq -R . | jq -s -c .)" "source untouched"
