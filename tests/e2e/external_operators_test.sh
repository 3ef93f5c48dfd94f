#!/usr/bin/env bash
# External operators in the default build: a run on a locked Python package
# still reads its asset, binds its curves and checks its parameters, and then
# meets the developer-mode refusal. No child is started and nothing changes.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
cd "$work"
py=/usr/bin/python3

cat > gr.las <<'EOF'
~VERSION INFORMATION
VERS.   2.0 : CWLS LOG ASCII STANDARD - VERSION 2.0
WRAP.   NO  : ONE LINE PER DEPTH STEP
~WELL INFORMATION
STRT.M 1000.0 : START DEPTH
STOP.M 1001.0 : STOP DEPTH
STEP.M 0.5 : STEP
NULL. -999.25 : NULL VALUE
WELL. Alpha 1 : WELL
~CURVE INFORMATION
DEPT.M : DEPTH
GR.GAPI : GAMMA RAY
~A
1000.0 30
1000.5 65
1001.0 100
EOF

"$quarvel" create-project p > /dev/null
asset="$("$quarvel" import-las-asset p gr.las Logs | jq -r .asset.id)"

# A Python package beside the project, listed in the lock by path. Any child
# it could start leaves a marker: its own interpreter and the one the
# variable names.
mkdir -p p/pkgs/acme/.venv/bin
cat > p/pkgs/acme/operator-package.json <<'EOF'
{"schema_version":1,"package_name":"acme","package_version":"1.0.0","provider":"acme","runtime":"python",
 "compatibility":{"quarvel_api":"0.1.0"},"entrypoint":"operator.py",
 "operators":[{"id":"acme:scale","provider":"acme","name":"Scale","asset_family":"Log","category":"Acme",
   "description":"Scales a curve.","default_output_mnemonic":"GR_X","output_curve_type":"Computed",
   "input_specs":[{"SingleCurve":{"parameter_name":"curve","allowed_types":["GammaRay"]}}],
   "parameters":[{"Number":{"name":"factor","label":"Factor","description":"Scale.","default":2,"min":0,"max":10}}],
   "output_lifecycle":"derived_asset","deterministic":true,"stability":"preview","tags":[]}]}
EOF
printf 'def run(request):\n    open("ran", "w").close()\n' > p/pkgs/acme/operator.py
printf '#!/bin/sh\ntouch "%s/child-started"\nexec %s "$@"\n' "$work" "$py" > p/pkgs/acme/.venv/bin/python
cp p/pkgs/acme/.venv/bin/python bin-python
chmod +x p/pkgs/acme/.venv/bin/python bin-python
jq '.operator_lock = {"schema_version":1,"packages":[
      {"package_name":"quarvel-builtins","package_version":"0.1.0","provider":"quarvel","runtime":"host",
       "source_kind":"built_in","source_reference":null},
      {"package_name":"acme","package_version":"1.0.0","provider":"acme","runtime":"python",
       "source_kind":"path","source_reference":"pkgs/acme/operator-package.json"}]}' \
  p/quarvel-project.json > lock.json
mv lock.json p/quarvel-project.json
expect_eq "acme" "$("$quarvel" project-operator-lock p | jq -r '.packages[1].package_name')" "the lock lists the package"

snapshot() {
  (cd p && find assets .quarvel | sort && cat quarvel-project.json && $py -c '
import sqlite3
c = sqlite3.connect("catalog.sqlite")
for (t,) in c.execute("select name from sqlite_master where type = \"table\" order by name"):
    for row in c.execute(f"select * from \"{t}\" order by 1"): print(t, row)')
}
before="$(snapshot)"

refusal="Validation error: Kelpwave/Quarvel developer mode is disabled; refusing to execute external python operators. Rebuild with the 'unsafe-developer-mode' feature and set QUARVEL_ENABLE_DEVELOPER_MODE=1 to re-enable it."
while IFS='|' read -r label message bindings parameters; do
  printf '{"source_asset_id":"%s","function_id":"acme:scale","curve_bindings":%s,"parameters":%s}' \
    "$asset" "$bindings" "$parameters" > run.json
  # Even with the variable set and an interpreter named, the default build refuses.
  expect_failure "$message" "$label" \
    env QUARVEL_ENABLE_DEVELOPER_MODE=1 QUARVEL_PYTHON_BIN="$work/bin-python" "$quarvel" run-project-compute p run.json
  expect_eq "$before" "$(snapshot)" "project unchanged: $label"
done <<EOF
binding first|Validation error: curve 'NOPE' is not available in the selected log asset|{"curve":"NOPE"}|{}
parameter out of bounds|Validation error: parameter 'factor' must be <= 10|{"curve":"GR"}|{"factor":{"Number":11}}
then the refusal|$refusal|{"curve":"GR"}|{"factor":{"Number":3}}
defaults left out|$refusal|{"curve":"GR"}|{}
EOF
[ ! -e child-started ] || fail "a child was started"
[ ! -e p/pkgs/acme/ran ] || fail "the operator ran"
