#!/usr/bin/env bash
# The three analysis calculators end to end: requests from a file and from
# standard input, the byte arrays and nulls of the responses in key order,
# refusals on standard error with status 1, malformed requests and the usage.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
cd "$work"

# Runs the binary; leaves status, stdout in out, stderr in err.
run() {
  set +e
  "$@" >out 2>err
  status=$?
  set -e
}
# The floats of a byte-array key of the document in `out`.
floats() {
  /usr/bin/python3 - "$1" <<'EOF'
import json, struct, sys
doc = json.load(open("out"))
b = bytes(doc[sys.argv[1]])
print(" ".join(repr(v) for v in struct.unpack(f"<{len(b) // 4}f", b)))
EOF
}
expect_refusal() {  # what expected-stderr
  [ "$status" -eq 1 ] || fail "$1: status $status"
  [ ! -s out ] || fail "$1: standard output not empty"
  expect_eq "$2" "$(cat err)" "$1"
}

cat > avo.json <<'EOF'
{"schema_version": 3, "method": "shuey_three_term", "sample_shape": [3], "angles_deg": [0, 20],
 "upper_vp_m_per_s": [3000, 3000, 2500], "upper_vs_m_per_s": [1500, 1500, 1200],
 "upper_density_g_cc": [2.3, 2.3, 2.2], "lower_vp_m_per_s": [3500, 3000, 2800],
 "lower_vs_m_per_s": [1800, 1500, 1400], "lower_density_g_cc": [2.4, 2.3, 2.25],
 "note": "unknown keys are ignored"}
EOF

# From a file: every key in order, the Shuey outputs filled, the others null.
run "$quarvel" run-avo-reflectivity avo.json
[ "$status" -eq 0 ] || fail "avo from a file: $(cat err)"
[ ! -s err ] || fail "avo: standard error not empty"
expect_eq '["schema_version","method","sample_shape","angles_deg","pp_real_f32le","pp_imag_f32le","intercept_f32le","gradient_f32le"]' \
  "$(jq -c keys_unsorted out)" "avo keys"
expect_eq '3 "shuey_three_term" [3] [0,20] null' \
  "$(jq -c '.schema_version, .method, .sample_shape, .angles_deg, .pp_imag_f32le' out | tr '\n' ' ' | sed 's/ $//')" \
  "avo echoed keys"
# Angles are written back as 32-bit floats.
expect_eq ' "angles_deg": [ 0.0, 20.0 ],' "$(grep -A3 '"angles_deg"' out | tr -s ' \n' ' ' | sed 's/ $//')" "angle text"
expect_eq 24 "$(jq '.pp_real_f32le | length' out)" "6 coefficients"
expect_eq 12 "$(jq '.intercept_f32le | length' out)" "3 intercepts"
# Pretty form: one byte per line, two-space indentation.
grep -q '^  "pp_real_f32le": \[$' out || fail "avo: byte arrays not pretty-printed"
# At angle 0 the coefficient is the intercept; identical media give 0.
read -r r0 r1 r2 r3 r4 r5 <<< "$(floats pp_real_f32le)"
read -r i0 i1 i2 <<< "$(floats intercept_f32le)"
expect_eq "$i0 $i1 $i2" "$r0 $r1 $r2" "angle 0 gives the intercept"
expect_eq "0.0" "$r1" "identical media"
expect_eq "0.0" "$r4" "identical media at 20 degrees"
cp out avo_file_out

# From standard input: the same document.
run "$quarvel" run-avo-reflectivity - < avo.json
[ "$status" -eq 0 ] || fail "avo from stdin: $(cat err)"
cmp -s out avo_file_out || fail "avo: stdin and file give different documents"

# The exact Zoeppritz method fills the imaginary part and nulls the Shuey ones.
sed 's/shuey_three_term/zoeppritz_pp/' avo.json > zoeppritz.json
run "$quarvel" run-avo-reflectivity zoeppritz.json
[ "$status" -eq 0 ] || fail "zoeppritz: $(cat err)"
expect_eq "24 null null" "$(jq -c '(.pp_imag_f32le | length), .intercept_f32le, .gradient_f32le' out | tr '\n' ' ' | sed 's/ $//')" \
  "zoeppritz outputs"
expect_eq "0.0 0.0 0.0 0.0 0.0 0.0" "$(floats pp_imag_f32le)" "zoeppritz imaginary parts below critical"

# A calculator refusal: the validation kind on standard error, nothing on
# standard output; a malformed or incomplete request: the serialization kind.
sed 's/"angles_deg": \[0, 20\]/"angles_deg": [0, 90]/' avo.json > bad_angle.json
run "$quarvel" run-avo-reflectivity bad_angle.json
expect_refusal "angle 90" "Validation error: avo reflectivity angles must be finite and in [0, 90), found 90"
printf '{"method":"fatti","sample_shape":[1],"angles_deg":[0]}' > incomplete.json
run "$quarvel" run-avo-reflectivity incomplete.json
expect_refusal "missing field" "Serialization error: missing field \`upper_vp_m_per_s\` at line 1 column 54"
printf '{"method": "fatti",' > broken.json
run "$quarvel" run-avo-reflectivity broken.json
[ "$status" -eq 1 ] && [ ! -s out ] || fail "broken json: status $status"
case "$(cat err)" in "Serialization error: "*) ;; *) fail "broken json: $(cat err)" ;; esac
run "$quarvel" run-avo-reflectivity missing.json
[ "$status" -eq 1 ] && [ ! -s out ] || fail "missing file: status $status"
expect_eq "I/O error: No such file or directory (os error 2)" "$(cat err)" "missing file"

# Rock physics: elastic impedance with its five parameters in byte order.
cat > rock.json <<'EOF'
{"method": "elastic_impedance", "sample_shape": [1, 2], "vp_m_per_s": [2, 10], "vs_m_per_s": [1, 3],
 "density_g_cc": [2, 2], "incident_angle_deg": 0, "chi_angle_deg": null}
EOF
run "$quarvel" run-rock-physics-attribute rock.json
[ "$status" -eq 0 ] || fail "rock physics: $(cat err)"
expect_eq '["schema_version","method","sample_shape","unit","values_f32le","semantic_parameters"]' \
  "$(jq -c keys_unsorted out)" "rock physics keys"
expect_eq '["incident_angle_deg","normalization_reference_density_g_cc","normalization_reference_vp_m_per_s","normalization_reference_vs_m_per_s","velocity_ratio_k"]' \
  "$(jq -c '.semantic_parameters | keys_unsorted' out)" "semantic parameter order"
expect_eq '2 "(m/s)*(g/cc)" 6 2 2' \
  "$(jq -c '.schema_version, .unit, .semantic_parameters.normalization_reference_vp_m_per_s, .semantic_parameters.normalization_reference_vs_m_per_s, .semantic_parameters.normalization_reference_density_g_cc' out | tr '\n' ' ' | sed 's/ $//')" \
  "rock physics values"
expect_eq "4.0 20.0" "$(floats values_f32le)" "elastic impedance at 0 is vp times density"
/usr/bin/python3 -c 'import json; k = json.load(open("out"))["semantic_parameters"]["velocity_ratio_k"]; assert abs(k - 0.17) < 1e-15, k' ||
  fail "velocity ratio K"
# From standard input, Poisson's ratio has a null unit and no parameters.
printf '{"method":"poissons_ratio","sample_shape":[1],"vp_m_per_s":[3000],"vs_m_per_s":[2000]}' |
  "$quarvel" run-rock-physics-attribute - > out
expect_eq 'null {}' "$(jq -c '.unit, .semantic_parameters' out | tr '\n' ' ' | sed 's/ $//')" "poisson unit and parameters"
grep -q '^  "semantic_parameters": {}$' out || fail "empty parameters not written as {}"
expect_eq "0.10000000149011612" "$(floats values_f32le)" "poisson ratio 0.1"
printf '{"method":"acoustic_impedance","sample_shape":[2],"vp_m_per_s":[3000,3100],"vs_m_per_s":[1500]}' > ai.json
run "$quarvel" run-rock-physics-attribute ai.json
expect_refusal "unused vs of the wrong length" "Validation error: 'vs_m_per_s' length 1 does not match sample count 2"
printf '{"method":"acoustic_impedance","sample_shape":[2],"vp_m_per_s":[3000,3100]}' | { run "$quarvel" run-rock-physics-attribute -; \
  expect_refusal "density required" "Validation error: 'density_g_cc' is required for this method"; }
printf '{"method":"AcousticImpedance","sample_shape":[2]}' > variant.json
run "$quarvel" run-rock-physics-attribute variant.json
[ "$status" -eq 1 ] && [ ! -s out ] || fail "unknown variant: status $status"
case "$(cat err)" in "Serialization error: unknown variant \`AcousticImpedance\`"*) ;; *) fail "unknown variant: $(cat err)" ;; esac

# Intercept-gradient: the fluid factor from a file and the chi projection
# from standard input.
printf '{"method":"fluid_factor","sample_shape":[2],"intercept":[0.5,-0.25],"gradient":[0.25,1],"intercept_scalar":1}' > ff.json
run "$quarvel" run-avo-intercept-gradient-attribute ff.json
[ "$status" -eq 0 ] || fail "fluid factor: $(cat err)"
expect_eq '["schema_version","method","sample_shape","unit","values_f32le","semantic_parameters"]' \
  "$(jq -c keys_unsorted out)" "intercept-gradient keys"
expect_eq '"fluid_factor" null {"intercept_scalar":1}' \
  "$(jq -c '.method, .unit, .semantic_parameters' out | tr '\n' ' ' | sed 's/ $//')" "fluid factor document"
expect_eq "-0.25 1.25" "$(floats values_f32le)" "fluid factor values"
printf '{"method":"chi_projection","sample_shape":[2],"intercept":[0.5,-0.25],"gradient":[0.25,1],"chi_angle_deg":0}' |
  "$quarvel" run-avo-intercept-gradient-attribute - > out
expect_eq "0.5 -0.25" "$(floats values_f32le)" "chi projection at 0 is the intercept"
printf '{"method":"chi_projection","sample_shape":[2],"intercept":[0.5,-0.25],"gradient":[0.25,1],"chi_angle_deg":90.5}' > chi.json
run "$quarvel" run-avo-intercept-gradient-attribute chi.json
expect_refusal "chi 90.5" "Validation error: 'chi_angle_deg' must be in [-90, 90]"

# A wrong operand count prints the usage, status 0.
for word in run-avo-reflectivity run-rock-physics-attribute run-avo-intercept-gradient-attribute; do
  run "$quarvel" "$word"
  [ "$status" -eq 0 ] && [ ! -s out ] || fail "$word without operand: status $status"
  head -n 1 err | grep -qx "Usage:" || fail "$word without operand: no usage"
  grep -q "^  quarvel $word <request_json_path|->$" err || fail "$word: usage line"
  run "$quarvel" "$word" a.json b.json
  [ "$status" -eq 0 ] && [ ! -s out ] && head -n 1 err | grep -qx "Usage:" || fail "$word with two operands"
done

echo "analysis e2e: ok"
