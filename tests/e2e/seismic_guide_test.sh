#!/usr/bin/env bash
# docs/seismic.md run as written: every sh block of the guide in order, in one
# shell, on the sample data that examples/make_seismic_sample.py writes; every
# output the guide shows compared with what was printed, every refusal with
# its status and message, every document block with its file under
# examples/requests; then a few checks of what the steps left behind, the
# rule that each command reading a request or binding document has its
# example and that the guide runs every example, and `make demo`'s script.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
root="${QUARVEL_SOURCE_ROOT:?}"
py=/usr/bin/python3
blocks="$root/tests/e2e/guide_blocks.py"
g="$work/guide"
guide_out="$g/out"

"$py" "$blocks" extract "$root/docs/seismic.md" "$root" "$g"

# What the guide's setup block does, with the binary under test.
tree="$root"
ex="$tree/examples/requests"
mkdir -p "$work/road" "$work/tmp" "$work/bin"
ln -s "$quarvel" "$work/bin/quarvel"
export PATH="$work/bin:$PATH"
export TMPDIR="$work/tmp"
# Listings and sorting as the guide shows them, whatever the machine's locale.
export LC_ALL=C
cd "$work/road"

# A block runs with its output going to files: a failure is reported on the
# test's own standard error, kept as descriptor 3.
exec 3>&2
guide_current=""
guide_refusing=0
guide_block() { guide_current="$1"; }
guide_checking=0
guide_failed() {
  [ "$guide_refusing" = 1 ] && return
  if [ "$guide_checking" = 1 ]; then
    echo "FAIL: a check after guide block $guide_current failed" >&3
    return
  fi
  { echo "FAIL: guide block $guide_current ended with an error:"; cat "$guide_out/$guide_current.sh"
    echo "--- its standard error:"; cat "$guide_out/$guide_current.err"; } >&3 2>&3 || true
}
trap guide_failed ERR
checked=()
guide_after() {  # block label: the checks of that step, when it has any
  local check="check_${2//-/_}"
  if [ -n "$2" ] && declare -F "$check" > /dev/null; then
    guide_checking=1
    "$check"
    guide_checking=0
    checked+=("$2")
  fi
}
package_of() { echo "project/$(sqlite3 project/catalog.sqlite "SELECT package_rel_path FROM assets WHERE id = '$1'")"; }
# Runs Python code on the samples of a view (section or gather) of a preview
# document, given to it as the NumPy array `a` [traces, samples] with the
# sample axis `axis`.
view_check() {  # preview-file key python-code
  "$py" -c "
import json, sys
import numpy as np
view = json.load(open(sys.argv[1]))['preview'][sys.argv[2]]
a = np.frombuffer(bytes(view['amplitudes_f32le']), dtype='<f4').reshape(view['traces'], view['samples'])
axis = np.frombuffer(bytes(view['sample_axis_f32le']), dtype='<f4')
$3" "$1" "$2"
}

# ---------------------------------------------------------------- checks of the steps
check_sample() {
  for f in F3_Sample/.survey F3_Sample/Rawdata/Seismic_data.sgy F3_Sample/Proc/Prestack_export.par \
           gathers.qmgath/manifest.json "horizons/Seismic Interpretation (time)/Anticline.dat"; do
    [ -f "$f" ] || fail "the sample has no $f"
  done
  sample_sum="$(sha256sum F3_Sample/Rawdata/Seismic_data.sgy)"
  # Given a folder that holds something, the script writes the same sample
  # into a subfolder of its own, and refuses that subfolder once it is full.
  local busy="$work/busy"
  mkdir "$busy" && echo notes > "$busy/notes.txt"
  "$py" "$root/examples/make_seismic_sample.py" "$busy" 2> "$work/busy.err"
  expect_eq "$busy is not empty: writing the sample into $busy/seismic-sample" "$(cat "$work/busy.err")" \
    "the sample script names the subfolder it writes"
  diff -r . "$busy/seismic-sample" > /dev/null || fail "the sample in a subfolder differs from the sample"
  expect_eq "notes" "$(cat "$busy/notes.txt")" "what the folder held"
  expect_failure "$busy/seismic-sample is not empty: name a missing or empty folder" "a second sample in the same folder" \
    "$py" "$root/examples/make_seismic_sample.py" "$busy"
  rm -rf "$busy"
}
check_plan() {
  expect_eq "$(jq -S . plan.json)" "$(jq -S .plan "$ex/vendor-commit.json")" \
    "vendor-commit.json carries the plan that vendor-plan.json gives"
}
check_commit() {
  expect_eq "$sample_sum" "$(sha256sum F3_Sample/Rawdata/Seismic_data.sgy)" "the SEG-Y is read where it lies, unchanged"
  expect_eq "[20,24,151]" \
    "$(jq -c .descriptor.shape "$(package_of "$(jq -r '.importedAssets[0].assetId' committed.json)")/metadata.json")" \
    "the committed store's shape"
}
check_trace_local_preview() {
  view_check preview.json section '
assert np.isfinite(a).all() and np.abs(a).max() > 0.5, "band-passed, gained samples"
assert axis[0] == 0 and axis[-1] == 600'
}
check_trace_local_run() {
  local package
  package="$(jq -r .asset.package_path run.json)"
  expect_eq "[20,24,151] application/vnd.quarvel.qmvol" \
    "$(jq -c .descriptor.shape "$package/metadata.json") $(jq -r '.asset.manifest.bulk_data_descriptors[0].media_type' run.json)" \
    "derived volume"
  expect_eq "$(sqlite3 project/catalog.sqlite "SELECT logical_asset_id FROM assets WHERE id = '$survey'")" \
    "$(jq -r .asset.manifest.derived_from run.json)" "the derived volume names its source"
}
check_subvolume_run() {
  expect_eq "[13,17,51]" "$(jq -c .descriptor.shape "$(jq -r .asset.package_path crop-run.json)/metadata.json")" "cropped shape"
}
check_neighborhood_preview() {
  view_check similarity-preview.json section '
assert np.isfinite(a).all() and a.max() <= 1.0001 and a.max() > 0.9, (a.min(), a.max())'
}
check_bridge_run() {
  grep -qx "Input.ID: 100020.2" exports/Prestack.opendtect-export.par || fail "the parameter file names the storage id"
  [ ! -e exports/Prestack.sgy ] || fail "the export is only prepared"
}
check_bridge_commit() {
  expect_eq "application/vnd.quarvel.qmgath EPSG:23031" \
    "$(jq -r '.bulk_data_descriptors[0].media_type' "$(package_of "$gathers")/asset_manifest.json") $(quarvel list-project-surveys project | jq -r '.[] | select(.name == "Prestack") | .effective_coordinate_reference_id')" \
    "the gather store's asset and coordinate reference"
}
check_gather_preview() {
  # Flattened: wherever the stretch mute leaves a reflection whole, it peaks
  # at its zero-offset time.
  view_check gather-preview.json gather '
whole = 0
for t0 in (200, 320, 460):
    s = int(t0 / 4)
    for k in range(a.shape[0]):
        window = np.abs(a[k, s - 8:s + 9])
        if (window != 0).all():
            assert int(window.argmax()) == 8, (t0, k, window)
            whole += 1
assert whole >= 36, whole'
}
check_gather_run() {
  expect_eq "application/vnd.quarvel.qmgath" "$(jq -r '.asset.manifest.bulk_data_descriptors[0].media_type' gather-run.json)" \
    "the derived gather store"
}
check_velocity_scan() {
  expect_eq "$((41 * 151 * 4))" "$(jq '.panel.semblance_f32le | length' scan-velocities.json)" "semblance panel size"
}
check_horizon_plan() {
  expect_eq "$(jq -S 'del(.targetSurveyAssetCandidates, .selectedTargetSurveyAsset)' horizon-plan.json)" \
    "$(fill "$ex/vendor-commit.horizons.json" | jq -S .plan)" \
    "vendor-commit.horizons.json carries the plan that vendor-plan.horizons.json gives"
  expect_eq "$survey" "$(jq -r .selectedTargetSurveyAsset.asset_id horizon-plan.json)" "the selected survey"
}
check_wells_plan() {
  expect_eq "$(jq -S . wells-plan.json)" "$(jq -S .plan "$ex/vendor-commit.wells.json")" \
    "vendor-commit.wells.json carries the plan that vendor-plan.wells.json gives"
}
check_wells_commit() {
  [[ "$log" == asset_* && "$wellbore" == wellbore_* ]] || fail "log '$log' and wellbore '$wellbore'"
}
check_runtime_probe() {
  expect_eq "F3_Sample" "$(jq -r .surveyName probe.json)" "probed survey"
  ls -d "$TMPDIR"/quarvel-opendtect-runtime-* > /dev/null || fail "the probe's data root"
}
check_crs_override() {
  expect_eq '["Anticline"]' "$(fill "$ex/resolve-survey-map-source.json" | quarvel resolve-survey-map-source project - |
    jq -c '[.horizons[].name]')" "the horizon is replaced, not added"
}

# ---------------------------------------------------------------- the guide
source "$g/guide.sh"
trap - ERR
"$py" "$blocks" compare "$g"

labels="$(jq -r '.[].label' "$g/blocks.json")"
for check in $(declare -F | awk '{print $3}' | grep '^check_'); do
  label="${check#check_}"
  label="${label//_/-}"
  grep -qx -- "$label" <<< "$labels" || fail "$check checks a step the guide no longer has"
  [[ " ${checked[*]} " == *" $label "* ]] || fail "$check did not run"
done

# Every command word that reads a request or binding document has its
# example, and the guide runs every example.
words="$("$quarvel" 2>&1 > /dev/null | grep -E '<(request|binding)_json_path\|->' | awk '{print $2}')"
expect_eq 23 "$(wc -l <<< "$words")" "commands that read a request or binding document"
for word in $words; do
  [ -f "$ex/$word.json" ] || fail "no example document examples/requests/$word.json"
done
ran="$(jq -r '.[].body' "$g/blocks.json")"
for doc in "$ex"/*.json; do
  name="$(basename "$doc")"
  grep -qF "\$ex/$name\"" <<< "$ran" || fail "the guide does not run examples/requests/$name"
  grep -qxF '```json examples/requests/'"$name" "$root/docs/seismic.md" || fail "the guide does not show examples/requests/$name"
done

# `make demo` goes the seismic road too.
bash "$root/scripts/demo" "$quarvel" > "$work/demo.out"
grep -q '"processing_label": "Band-pass and AGC"' "$work/demo.out" || fail "the demo prints the preview's summary"
! grep -q amplitudes_f32le "$work/demo.out" || fail "the demo prints no sample bytes"

echo "seismic guide e2e: ok"
