#!/usr/bin/env bash
# The nine project seismic processing words on a project seeded with a SEG-Y
# volume (python3-segyio), a gather store (the Python peer) and a log:
# previews checked against independent readings, runs and the collections
# they publish into, and the refusals with what they leave behind.
set -euo pipefail
source "$(dirname "$0")/common.sh"
seed="${QUARVEL_TEST_SEED:?the seeding helper}"
py=/usr/bin/python3
fixtures="$QUARVEL_TEST_FIXTURES"
p="$work/p"

"$quarvel" create-project "$p" > /dev/null
echo '{"well_name":"Well A","wellbore_name":"WB A","uwi":null,"api":null,"operator_aliases":[]}' > "$work/a.json"
"$py" "$fixtures/seismic/make_survey_segy.py" "$work/cube.sgy" 4 3 25
vol="$("$seed" import-volume --project "$p" --input "$work/cube.sgy" --binding "$work/a.json" --collection "Survey A" | jq -r .asset.id)"
"$py" "$fixtures/seismic/qmgath_peer.py" write "$work/gathers.qmgath" 2 2 4 16
gat="$("$seed" import-store --project "$p" --store "$work/gathers.qmgath" --binding "$work/a.json" --collection "Gathers A" | jq -r .asset.id)"
log="$("$quarvel" import-las-asset "$p" "$fixtures/las/basic_v20.las" | jq -r .asset.id)"

assets() { sqlite3 "$p/catalog.sqlite" 'SELECT count(*) FROM assets'; }
collections() { sqlite3 "$p/catalog.sqlite" 'SELECT count(*) FROM asset_collections'; }
staging() { find "$p/.quarvel/staging" -mindepth 2 -maxdepth 2 2>/dev/null | wc -l; }
state() { echo "$(assets) $(collections) $(staging)"; }
canon() { jq -c . <<<"$1"; }

# Runs a word with a request given as a file and again through "-"; both
# must print the same document, which goes to standard output.
both_ways() {  # word request-json
  local word="$1"
  printf '%s' "$2" > "$work/request.json"
  "$quarvel" "$word" "$p" "$work/request.json" > "$work/by-file.json"
  printf '%s' "$2" | "$quarvel" "$word" "$p" - > "$work/by-stdin.json"
  cmp -s "$work/by-file.json" "$work/by-stdin.json" || fail "$word: file and stdin answers differ"
  cat "$work/by-file.json"
}

# ---- previews
before="$(state)"
out="$(both_ways preview-project-trace-local-processing \
  '{"source_asset_id":"'"$vol"'","section":{"axis":"inline","index":1},"pipeline":{"steps":[{"operation":{"amplitude_scalar":{"factor":2}}}]}}')"
echo "$out" > "$work/preview.json"
"$py" - "$work/cube.sgy" "$work/preview.json" <<'EOF' || fail "trace-local preview differs from twice segyio's section"
import json, sys
import numpy as np, segyio
doc = json.load(open(sys.argv[2]))
section = doc["preview"]["section"]
amps = np.frombuffer(bytes(section["amplitudes_f32le"]), dtype="<f4").reshape(section["traces"], section["samples"])
with segyio.open(sys.argv[1], ignore_geometry=False) as f:
    want = (f.iline[101] * np.float32(2)).astype(np.float32)
sys.exit(0 if np.array_equal(amps, want) else 1)
EOF
expect_eq "$(canon '{"schema_version":2,"revision":1,"steps":[{"operation":{"amplitude_scalar":{"factor":2.0}},"checkpoint":false}]}')" \
  "$(jq -c .pipeline <<<"$out")" "pipeline echoed with defaults"
grep -q '^            "factor": 2.0$' <<<"$out" || fail "a 32-bit value keeps its .0"
expect_eq "trace-local processing true" "$(jq -r '"\(.preview.processing_label) \(.preview.preview_ready)"' <<<"$out")" "preview label"

out="$(both_ways preview-project-trace-local-processing \
  '{"source_asset_id":"'"$vol"'","section":{"axis":"xline","index":2},"pipeline":{"name":"  self sum","steps":[{"operation":{"volume_arithmetic":{"operator":"add","secondary_input":{"asset_id":"'"$vol"'"}}}}]}}')"
expect_eq "$vol|  self sum|4" \
  "$(jq -r '[.pipeline.steps[0].operation.volume_arithmetic.secondary_input.asset_id, .preview.processing_label, .preview.section.traces] | join("|")' <<<"$out")" \
  "secondary input still named by asset; the name kept with its blanks"

out="$(both_ways preview-project-subvolume-processing \
  '{"source_asset_id":"'"$vol"'","section":{"axis":"inline","index":2},"pipeline":{"name":"Crop A","trace_local_pipeline":{"name":"prefix","steps":[["envelope"]]},"crop":{"inline_min":101,"inline_max":102,"xline_min":200,"xline_max":202,"z_min_ms":0,"z_max_ms":40}}}')"
expect_eq "Crop A 2 11 prefix" \
  "$(jq -r '"\(.preview.processing_label) \(.preview.section.traces) \(.preview.section.samples) \(.pipeline.trace_local_pipeline.name)"' <<<"$out")" \
  "subvolume preview inside the window"
expect_failure "Storage error: failed to preview subvolume processing: current Inline section lies outside the crop window" \
  "a section outside the crop window" \
  "$quarvel" preview-project-subvolume-processing "$p" <(echo '{"source_asset_id":"'"$vol"'","section":{"axis":"inline","index":0},"pipeline":{"crop":{"inline_min":101,"inline_max":102,"xline_min":200,"xline_max":202,"z_min_ms":0,"z_max_ms":40}}}')

out="$(both_ways preview-project-post-stack-neighborhood-processing \
  '{"source_asset_id":"'"$vol"'","section":{"axis":"inline","index":0},"pipeline":{"operations":[{"similarity":{"window":{"gate_ms":8,"inline_stepout":1,"xline_stepout":1}}}]}}')"
expect_eq "post-stack neighborhood processing 3 25" \
  "$(jq -r '"\(.preview.processing_label) \(.preview.section.traces) \(.preview.section.samples)"' <<<"$out")" "post-stack preview"

out="$(both_ways preview-project-gather-processing \
  '{"source_asset_id":"'"$gat"'","gather":{"selector":{"ordinal":{"index":3}}},"pipeline":{"operations":[{"nmo_correction":{"velocity_model":{"constant_velocity":{"velocity_m_per_s":2000}},"interpolation":"linear"}}]}}')"
echo "$out" > "$work/gather-preview.json"
"$py" - "$fixtures/gathers" "$work/gather-preview.json" <<'EOF' || fail "gather preview differs from the NumPy NMO"
import json, sys
import numpy as np
sys.path.insert(0, sys.argv[1])
import gather_reference as ref
doc = json.load(open(sys.argv[2]))
g = doc["preview"]["gather"]
amps = np.frombuffer(bytes(g["amplitudes_f32le"]), dtype="<f4").reshape(g["traces"], g["samples"])
# Gather 3 of the peer's 2 x 2 store: (i, j) = (1, 1), traces at 0, 100, 200, 300 m, 2 ms samples.
k, s = np.meshgrid(np.arange(4), np.arange(16), indexing="ij")
source = (np.float32(1000) + np.float32(100) + k * np.float32(10) + s * np.float32(0.25)).astype(np.float32)
offsets = np.arange(4, dtype=np.float64) * 100.0
axis = (np.arange(16) * 2.0).astype(np.float32)
ref.nmo(source, offsets, axis, np.float32(2), {"constant_velocity": {"velocity_m_per_s": 2000.0}})
sys.exit(0 if np.array_equal(amps, source) and amps.any() else 1)
EOF
expect_eq "true" "$(jq -r '.preview.preview_ready' <<<"$out")" "gather preview ready"
expect_eq "$(canon '{"schema_version":2,"revision":1,"operations":[{"nmo_correction":{"velocity_model":{"constant_velocity":{"velocity_m_per_s":2000.0}},"interpolation":"linear"}}]}')" \
  "$(jq -c .pipeline <<<"$out")" "gather pipeline echoed"

out="$(both_ways run-project-velocity-scan \
  '{"source_asset_id":"'"$gat"'","gather":{"selector":{"inline_xline":{"inline":10,"xline":22}}},"min_velocity_m_per_s":1500,"max_velocity_m_per_s":3000,"velocity_step_m_per_s":500}')"
expect_eq '{"selector":{"inline_xline":{"inline":10,"xline":22}}}|[1500,2000,2500,3000]|256|false|false' \
  "$(jq -c '[(.gather|tojson), (.panel.velocities_m_per_s|tojson), (.panel.semblance_f32le|length), has("processing_label"), has("autopicked_velocity_function")] | join("|")' <<<"$out" | jq -r .)" \
  "velocity scan without prefix or autopick"
out="$(both_ways run-project-velocity-scan \
  '["'"$gat"'",{"selector":{"ordinal":{"index":0}}},{"name":"gain","steps":[{"operation":{"amplitude_scalar":{"factor":2}}}]},1500,3000,500,{"sample_stride":1,"min_semblance":0,"smoothing_samples":1}]')"
expect_eq "gain maximum_semblance" "$(jq -r '"\(.processing_label) \(.autopicked_velocity_function.strategy)"' <<<"$out")" \
  "velocity scan with prefix and autopick"
expect_eq "$before" "$(state)" "previews and scans create nothing"

# ---- runs
# Runs go alternately through a request file and through "-".
runs=0
run_request() {  # word request -> prints "collection|status|created_well|created_wellbore"
  runs=$((runs + 1))
  if [ $((runs % 2)) -eq 1 ]; then
    printf '%s' "$2" > "$work/run-request.json"
    "$quarvel" "$1" "$p" "$work/run-request.json" > "$work/run.json"
  else
    printf '%s' "$2" | "$quarvel" "$1" "$p" - > "$work/run.json"
  fi
  jq -r '"\(.collection.name)|\(.asset.status)|\(.resolution.created_well)|\(.resolution.created_wellbore)"' "$work/run.json"
}
expect_eq "Survey A / Derived / Gain 2x|Bound|false|false" \
  "$(run_request run-project-trace-local-processing '{"source_asset_id":"'"$vol"'","pipeline":{"name":"Gain 2x","steps":[{"operation":{"amplitude_scalar":{"factor":2}}}]}}')" \
  "named trace-local run"
first="$(jq -r .asset.id "$work/run.json")"
package="$(jq -r .asset.package_path "$work/run.json")"
expect_eq "application/vnd.quarvel.qmvol|$(sqlite3 "$p/catalog.sqlite" "SELECT logical_asset_id FROM assets WHERE id = '$vol'")|Volume" \
  "$(jq -r '"\(.asset.manifest.bulk_data_descriptors[0].media_type)|\(.asset.manifest.derived_from)"' "$work/run.json")|$(jq -r .family "$package/metadata.json")" \
  "derived package"
expect_eq "Survey A / Derived / Gain 2x|Bound|false|false" \
  "$(run_request run-project-trace-local-processing '["'"$vol"'",{"name":"Gain 2x","steps":[{"operation":{"amplitude_scalar":{"factor":2}}}]}]')" \
  "second run into the same collection"
expect_eq "superseded" "$(sqlite3 "$p/catalog.sqlite" "SELECT status FROM assets WHERE id = '$first'")" "the first run is superseded"
# The derived volume holds twice the source: seen through a unit-gain preview of it.
"$quarvel" preview-project-trace-local-processing "$p" <(echo '{"source_asset_id":"'"$(jq -r .asset.id "$work/run.json")"'","section":{"axis":"inline","index":1},"pipeline":{"steps":[{"operation":{"amplitude_scalar":{"factor":1}}}]}}') \
  > "$work/derived-preview.json"
cmp -s <(jq -c .preview.section.amplitudes_f32le "$work/preview.json") <(jq -c .preview.section.amplitudes_f32le "$work/derived-preview.json") \
  || fail "the derived store does not hold twice the volume"
expect_eq "Survey A / Derived / trace-local processing|Bound|false|false" \
  "$(run_request run-project-trace-local-processing '{"source_asset_id":"'"$vol"'","pipeline":{"name":"   ","steps":[["envelope"]]},"output_collection_name":null}')" \
  "blank name: the family label"
expect_eq "Mine|Bound|false|false" \
  "$(run_request run-project-trace-local-processing '{"source_asset_id":"'"$vol"'","pipeline":{"steps":[["envelope"]]},"output_collection_name":"Mine"}')" \
  "explicit collection"
expect_eq "Survey A / Derived / subvolume processing|Bound|false|false" \
  "$(run_request run-project-subvolume-processing '{"source_asset_id":"'"$vol"'","pipeline":{"crop":{"inline_min":101,"inline_max":102,"xline_min":200,"xline_max":202,"z_min_ms":0,"z_max_ms":40}}}')" \
  "subvolume run"
expect_eq "2,2,11" "$(jq -r '.descriptor.shape | join(",")' "$(jq -r .asset.package_path "$work/run.json")/metadata.json")" "cropped shape"
expect_eq "Survey A / Derived / post-stack neighborhood processing|Bound|false|false" \
  "$(run_request run-project-post-stack-neighborhood-processing '{"source_asset_id":"'"$vol"'","pipeline":{"operations":[{"local_volume_stats":{"window":{"gate_ms":8,"inline_stepout":1,"xline_stepout":1},"statistic":"mean"}}]}}')" \
  "post-stack run"
expect_eq "Gathers A / Derived / NMO 2000|Bound|false|false" \
  "$(run_request run-project-gather-processing '{"source_asset_id":"'"$gat"'","pipeline":{"name":"NMO 2000","operations":[{"nmo_correction":{"velocity_model":{"constant_velocity":{"velocity_m_per_s":2000}},"interpolation":"linear"}}]}}')" \
  "named gather run"
expect_eq "application/vnd.quarvel.qmgath|TraceSet" \
  "$(jq -r .asset.manifest.bulk_data_descriptors[0].media_type "$work/run.json")|$(jq -r .family "$(jq -r .asset.package_path "$work/run.json")/metadata.json")" \
  "derived gather package"
expect_eq "Gathers A / Derived / gather processing|Bound|false|false" \
  "$(run_request run-project-gather-processing '{"source_asset_id":"'"$gat"'","pipeline":{"operations":[{"offset_mute":{"max_offset":150}}]}}')" \
  "unnamed gather run"
# Once more each way round for the words that went only one way above.
runs=1
run_request run-project-subvolume-processing '{"source_asset_id":"'"$vol"'","pipeline":{"crop":{"inline_min":101,"inline_max":102,"xline_min":200,"xline_max":202,"z_min_ms":0,"z_max_ms":40}}}' > /dev/null
run_request run-project-post-stack-neighborhood-processing '{"source_asset_id":"'"$vol"'","pipeline":{"operations":[{"local_volume_stats":{"window":{"gate_ms":8,"inline_stepout":1,"xline_stepout":1},"statistic":"mean"}}]}}' > /dev/null
run_request run-project-gather-processing '{"source_asset_id":"'"$gat"'","pipeline":{"operations":[{"offset_mute":{"max_offset":150}}]}}' > /dev/null
expect_eq "" "$(versions_out_of_line "$p/catalog.sqlite")" "every collection's versions in line"

# ---- refusals
before="$(state)"
req() { printf '%s' "$1" > "$work/bad.json"; echo "$work/bad.json"; }
expect_failure "Validation error: asset '$log' is log, not seismic_trace_data" "a log asset" \
  "$quarvel" run-project-trace-local-processing "$p" "$(req '{"source_asset_id":"'"$log"'","pipeline":{}}')"
expect_failure "Validation error: trace-local processing requires a volume-backed seismic asset, but 'store' is a prestack trace-set asset" \
  "a gather asset for a trace-local run" \
  "$quarvel" run-project-trace-local-processing "$p" "$(req '{"source_asset_id":"'"$gat"'","pipeline":{}}')"
expect_failure "Validation error: subvolume preview requires a volume-backed seismic asset, but 'store' is a prestack trace-set asset" \
  "a gather asset for a subvolume preview" \
  "$quarvel" preview-project-subvolume-processing "$p" "$(req '{"source_asset_id":"'"$gat"'","section":{"axis":"inline","index":0},"pipeline":{"crop":{"inline_min":0,"inline_max":0,"xline_min":0,"xline_max":0,"z_min_ms":0,"z_max_ms":0}}}')"
expect_failure "Validation error: post-stack neighborhood processing requires a volume-backed seismic asset, but 'store' is a prestack trace-set asset" \
  "a gather asset for a post-stack run" \
  "$quarvel" run-project-post-stack-neighborhood-processing "$p" "$(req '{"source_asset_id":"'"$gat"'","pipeline":{"operations":[]}}')"
for pair in "run-project-gather-processing|gather processing|{\"source_asset_id\":\"$vol\",\"pipeline\":{\"operations\":[]}}" \
            "preview-project-gather-processing|gather preview|{\"source_asset_id\":\"$vol\",\"gather\":{\"selector\":{\"ordinal\":{\"index\":0}}},\"pipeline\":{\"operations\":[]}}" \
            "run-project-velocity-scan|velocity scan|{\"source_asset_id\":\"$vol\",\"gather\":{\"selector\":{\"ordinal\":{\"index\":0}}},\"min_velocity_m_per_s\":1,\"max_velocity_m_per_s\":2,\"velocity_step_m_per_s\":1}"; do
  IFS='|' read -r word what request <<<"$pair"
  expect_failure "Validation error: $what requires a prestack seismic asset, but 'store' is a volume-backed asset" \
    "a volume asset for $word" "$quarvel" "$word" "$p" "$(req "$request")"
done
expect_failure "Storage error: failed to preview trace-local processing: invalid section index 4 for axis length 4" \
  "an index equal to the number of inlines" \
  "$quarvel" preview-project-trace-local-processing "$p" "$(req '{"source_asset_id":"'"$vol"'","section":{"axis":"inline","index":4},"pipeline":{"steps":[["envelope"]]}}')"
set +e
"$quarvel" preview-project-gather-processing "$p" "$(req '{"source_asset_id":"'"$gat"'","gather":{"selector":{"ordinal":{"index":0}}},"pipeline":{"operations":[{"nmo_correction":{"velocity_model":{"velocity_asset_reference":{"asset_id":"'"$vol"'"}},"interpolation":"linear"}}]}}')" > /dev/null 2> "$work/err"
expect_eq 1 "$?" "a velocity asset reference fails"
"$quarvel" run-project-velocity-scan "$p" "$(req '{"source_asset_id":"'"$gat"'","gather":{"selector":{"coordinate":{"coordinate":1.5}}},"min_velocity_m_per_s":1500,"max_velocity_m_per_s":3000,"velocity_step_m_per_s":500}')" > /dev/null 2> "$work/err2"
expect_eq 1 "$?" "a coordinate selector fails"
set -e
grep -q "^Storage error: failed to preview gather processing: " "$work/err" || fail "velocity asset reference: $(cat "$work/err")"
grep -q "^Storage error: failed to run velocity scan: " "$work/err2" || fail "coordinate selector: $(cat "$work/err2")"
expect_failure "Storage error: failed to run velocity scan: velocity scan range must satisfy min <= max, found [3000, 1500]" \
  "min above max" \
  "$quarvel" run-project-velocity-scan "$p" "$(req '{"source_asset_id":"'"$gat"'","gather":{"selector":{"ordinal":{"index":0}}},"min_velocity_m_per_s":3000,"max_velocity_m_per_s":1500,"velocity_step_m_per_s":500}')"
expect_eq "$before" "$(state)" "the refusals so far create nothing"

# An empty gather pipeline fails in the runtime: the collection stays, no
# asset row, and the run takes its staging folder with it.
expect_failure "Storage error: failed to materialize gather processing output: gather processing pipeline must contain at least one gather operator" \
  "empty gather operations" \
  "$quarvel" run-project-gather-processing "$p" "$(req '{"source_asset_id":"'"$gat"'","pipeline":{"operations":[]},"output_collection_name":"Empty"}')"
read -r a c s <<<"$before"
expect_eq "$a $((c + 1)) $s" "$(state)" "the collection stays, no asset, no staging folder"

# A request that does not read: refused after the project was opened.
expect_failure "Serialization error: missing field \`pipeline\` at line 1 column 23" "a request that does not read" \
  "$quarvel" run-project-trace-local-processing "$p" "$(req '{"source_asset_id":"x"}')"
set +e
"$quarvel" run-project-trace-local-processing "$work/no-project" "$(req '{"source_asset_id":"x"}')" > /dev/null 2> "$work/err"
set -e
grep -q "Serialization error" "$work/err" && fail "the project is opened before the request is read"

# A wrong operand count prints the usage, status 0.
set +e
"$quarvel" run-project-velocity-scan "$p" > "$work/out" 2> "$work/err"
rc=$?
set -e
expect_eq 0 "$rc" "wrong operand count: status"
grep -q "run-project-velocity-scan <project_root> <request_json_path|->" "$work/err" || fail "usage not printed"
expect_eq "" "$(cat "$work/out")" "usage: nothing on standard output"

echo "seismic processing e2e: ok"
