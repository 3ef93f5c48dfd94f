# The fuzz targets, in one place: what each one links and where its seeds
# come from. Sourced by build.sh and run.sh.
#
# A target links its own <name>_fuzz.cpp, the parallel back end, and the
# folders under src/ that it names here plus the base folders every target
# gets. Every source of such a folder (its subfolders too, tests left out) is
# compiled once for all targets into one archive per folder, so a new source
# file joins the targets by itself; the linker takes from the archives what
# the target calls. A target that comes to need another folder fails to link
# (CI builds every target) until that folder is named here.

fuzz_base_units=(
  quarvel_platform/algo quarvel_platform/cpu quarvel_platform/fs quarvel_platform/hash quarvel_platform/json
  quarvel_platform/memory quarvel_platform/parallel quarvel_platform/paths quarvel_platform/pool
  quarvel_platform/process quarvel_platform/text quarvel_platform/zarr
  quarvel_core
)
# Compiled into every target as objects: the program finds it through a weak
# symbol, which an archive member would not satisfy.
fuzz_backend=quarvel_parallel_tbb/tbb_backend.cpp
# One set of system libraries for every target; what a target does not use
# is dropped at link (--as-needed).
fuzz_libs=(-Wl,--as-needed -lfmt -ltbb -lpcre2-8 -lblosc -lzstd -llz4 -lz -lsnappy -lfftw3f -lsqlite3 -licuuc -ldl
           -lpthread)

seismic_units="quarvel_compute quarvel_operators quarvel_seismic quarvel_seismic_io quarvel_seismic_runtime"
vendor_common=quarvel_project/project_vendor_import/common
declare -A fuzz_units=(
  [las]="quarvel_parser/parser"
  [well_sources]="quarvel_parser/parser quarvel_project/project_well_import"
  [zarr]=""
  [operator_manifest]="quarvel_compute quarvel_operators quarvel_project/project/base"
  [petrel]="$vendor_common quarvel_project/project_vendor_import/petrel"
  [opendtect]="quarvel_parser/parser $vendor_common quarvel_project/project_vendor_import/opendtect"
  [odbind_probe]="$vendor_common quarvel_project/project_vendor_import/opendtect"
  [external_response]="quarvel_compute quarvel_operators"
  [qmvol]="$seismic_units"
  [qmgath]="$seismic_units"
  [seismic_metadata]="$seismic_units"
  [horizon_xyz]="$seismic_units"
  [horizon_manifest]="$seismic_units"
  [segy]="$seismic_units"
  [gather]="$seismic_units"
  [seismic_processing_requests]="$seismic_units"
  [analysis]="$seismic_units"
)
fuzz_targets=(las well_sources zarr operator_manifest petrel opendtect odbind_probe external_response
              qmvol qmgath seismic_metadata horizon_xyz horizon_manifest segy gather seismic_processing_requests analysis)

# Extra libFuzzer options of a target (the defaults suit the others).
declare -A fuzz_options=(
  [segy]="-max_len=65536"
)

# seeds_<target> DIR: writes the target's seed inputs into DIR, from the
# repository's own fixtures and examples ($root is the repository). A
# target without seeds starts from the empty input.
seed_files() {  # dir prefix-byte-or-empty files...
  local dir="$1" prefix="$2" f
  shift 2
  for f in "$@"; do
    [ -f "$f" ] || continue
    if [ -n "$prefix" ]; then
      { printf "$prefix"; cat "$f"; } > "$dir/$(printf '%s' "${f#$root/}" | tr / _)"
    else
      cp "$f" "$dir/$(printf '%s' "${f#$root/}" | tr / _)"
    fi
  done
}
seeds_las() { seed_files "$1" "" "$root"/tests/fixtures/las/*.las "$root"/examples/*.las; }
seeds_well_sources() {
  local f
  while IFS= read -r -d '' f; do seed_files "$1" "" "$f"; done < <(find "$root/tests/fixtures/well_folders/B12-03" \
    -type f -size -64k ! -name '*.las' -print0)
}
seeds_zarr() { /usr/bin/python3 "$root/fuzz/zarr_seeds.py" "$1" > /dev/null; }
seeds_petrel() {
  seed_files "$1" "" "$root"/examples/requests/vendor-*.json
  seeds_petrel_bundle "$1"
}
seeds_opendtect() { seed_files "$1" "" "$root"/tests/fixtures/opendtect/*.par; }
seeds_operator_manifest() {
  local f
  while IFS= read -r -d '' f; do seed_files "$1" "" "$f"; done < <(find "$root/examples" "$root/tests/fixtures/compute" \
    -name '*.json' -size -64k -print0)
}
seeds_seismic_processing_requests() { seed_files "$1" "" "$root"/examples/requests/*processing*.json; }
seeds_horizon_manifest() {
  local f
  while IFS= read -r -d '' f; do seed_files "$1" "" "$f"; done < <(find "$root/tests/fixtures/horizons" \
    -name '*.json' -size -64k -print0)
}
seeds_analysis() {
  local dir="$1" m props rock
  props='"upper_vp_m_per_s":[3000,2000],"upper_vs_m_per_s":[1500,900],"upper_density_g_cc":[2.3,2.1],"lower_vp_m_per_s":[3500,4000],"lower_vs_m_per_s":[1800,2000],"lower_density_g_cc":[2.4,2.5]'
  for m in shuey_two_term shuey_three_term aki_richards aki_richards_alt fatti bortfeld hilterman approx_zoeppritz_pp zoeppritz_pp; do
    printf '\x00{"method":"%s","sample_shape":[2],"angles_deg":[0,30,60],%s}' "$m" "$props" > "$dir/avo-$m"
  done
  rock='"sample_shape":[1,2],"vp_m_per_s":[3000,2000],"vs_m_per_s":[1500,900],"density_g_cc":[2.3,2.1],"incident_angle_deg":30,"chi_angle_deg":-20'
  for m in acoustic_impedance shear_impedance lambda_rho mu_rho vp_vs_ratio poissons_ratio elastic_impedance extended_elastic_impedance; do
    printf '\x01{"method":"%s",%s}' "$m" "$rock" > "$dir/rock-$m"
  done
  for m in chi_projection fluid_factor; do
    printf '\x02{"method":"%s","sample_shape":[2],"intercept":[0.1,-0.2],"gradient":[0.3,0.1],"chi_angle_deg":25,"intercept_scalar":1.5}' "$m" > "$dir/ig-$m"
  done
}
seeds_segy() {
  local tmp
  tmp="$(mktemp -d)"
  /usr/bin/python3 "$root/tests/fixtures/segy/make_fixtures.py" "$tmp" > /dev/null
  find "$tmp" -name '*.sgy' -size -64k -print0 | while IFS= read -r -d '' f; do
    { printf '\x00'; cat "$f"; } > "$1/$(basename "$f")"
  done
  rm -rf "$tmp"
}
seeds_qmvol() { seed_files "$1" '\x00' "$root"/tests/fixtures/horizons/stores/*/manifest.json; }
seeds_seismic_metadata() {
  local f
  for f in "$root"/tests/fixtures/horizons/stores/*/manifest.json; do
    { printf '\x00'; jq -c .volume "$f"; } > "$1/volume-$(basename "$(dirname "$f")")"
  done
}
seeds_petrel_bundle() {  # dir: the files of the hand-made Petrel bundle
  local tmp
  tmp="$(mktemp -d)"
  /usr/bin/python3 "$root/tests/fixtures/petrel/make_bundle.py" "$tmp" > /dev/null
  find "$tmp" -type f -size -64k -print0 | while IFS= read -r -d '' f; do cp "$f" "$1/$(basename "$f")"; done
  rm -rf "$tmp"
}
seeds_horizon_xyz() {
  printf '1000.0 2000.0 1500.5\n1025.0 2000.0 1502.25\n1000.0 2025.0 nan\n' > "$1/three-rows.xyz"
  seeds_petrel_bundle "$1"
}
