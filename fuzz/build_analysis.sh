#!/usr/bin/env bash
# Builds the analysis request fuzz target with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, and writes its seed
# requests. Not part of the default build.
#   fuzz/build_analysis.sh [out_dir]   then
#   out_dir/fuzz_analysis out_dir/corpus-analysis -max_total_time=600
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="${1:-$root/build-fuzz}"
mkdir -p "$out"
# clang 14 cannot compile libstdc++ 12's views, which the seismic records use.
CXX="${CXX:-$(command -v clang++-16 || echo clang++)}"
sources=(
  "$root"/src/quarvel_platform/json/{value,writer,number_format,codec,fast_read}.cpp
  "$root"/src/quarvel_platform/memory/huge_pages.cpp
  "$root"/src/quarvel_platform/parallel/parallel.cpp "$root"/src/quarvel_parallel_tbb/tbb_backend.cpp
  "$root"/src/quarvel_platform/text/utf8.cpp
  "$root"/src/quarvel_core/error.cpp
  "$root"/src/quarvel_seismic/contracts/sample_bytes.cpp
  "$root"/src/quarvel_seismic_io/{io_error,inspect/inspect_error,reader/read_error}.cpp
  "$root"/src/quarvel_seismic_runtime/error.cpp
  "$root"/src/quarvel_seismic_runtime/{failure,analysis/{avo_analysis,rock_physics}}.cpp
  "$here"/analysis_fuzz.cpp
)
"$CXX" -std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=undefined -ffp-contract=off -I"$root/src" "${sources[@]}" \
  -o "$out/fuzz_analysis" -lfmt -ltbb

# Seeds: one request per method; the first byte picks the calculator.
corpus="$out/corpus-analysis"
mkdir -p "$corpus"
props='"upper_vp_m_per_s":[3000,2000],"upper_vs_m_per_s":[1500,900],"upper_density_g_cc":[2.3,2.1],"lower_vp_m_per_s":[3500,4000],"lower_vs_m_per_s":[1800,2000],"lower_density_g_cc":[2.4,2.5]'
for m in shuey_two_term shuey_three_term aki_richards aki_richards_alt fatti bortfeld hilterman approx_zoeppritz_pp zoeppritz_pp; do
  printf '\x00{"method":"%s","sample_shape":[2],"angles_deg":[0,30,60],%s}' "$m" "$props" > "$corpus/avo-$m"
done
rock='"sample_shape":[1,2],"vp_m_per_s":[3000,2000],"vs_m_per_s":[1500,900],"density_g_cc":[2.3,2.1],"incident_angle_deg":30,"chi_angle_deg":-20'
for m in acoustic_impedance shear_impedance lambda_rho mu_rho vp_vs_ratio poissons_ratio elastic_impedance extended_elastic_impedance; do
  printf '\x01{"method":"%s",%s}' "$m" "$rock" > "$corpus/rock-$m"
done
for m in chi_projection fluid_factor; do
  printf '\x02{"method":"%s","sample_shape":[2],"intercept":[0.1,-0.2],"gradient":[0.3,0.1],"chi_angle_deg":25,"intercept_scalar":1.5}' "$m" > "$corpus/ig-$m"
done
echo "$out/fuzz_analysis"
