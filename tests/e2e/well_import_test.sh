#!/usr/bin/env bash
# preview-well-folder-import, preview-well-source-import and
# import-tops-source-with-binding end to end on the hand-made source folder:
# the whole preview documents against the expected ones (root path as a
# placeholder), links back up the folder tree, the refusals, and the tops
# import read back with DuckDB.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
fixtures="${QUARVEL_TEST_FIXTURES}/well_folders"
peers="${QUARVEL_SOURCE_ROOT}/tests/peers"
cd "$work"

cp -R "$fixtures/B12-03" B12-03
root="$(cd B12-03 && pwd -P)"
placeholder() { sed "s#$root#<root>#g"; }

# ---------------------------------------------------------------- folder preview
"$quarvel" preview-well-folder-import B12-03 | placeholder > folder.json
diff -u "$fixtures/expected/B12-03.folder.json" folder.json || fail "folder preview differs from the expected document"

# Two links back up the tree (one to the root, one to its parent): every file is still listed once.
ln -s .. B12-03/survey/back
ln -s ../../.. B12-03/logs/run1/up
timeout 60 "$quarvel" preview-well-folder-import B12-03 | placeholder > linked.json
diff -u folder.json linked.json || fail "links back up the tree changed the preview"
rm B12-03/survey/back B12-03/logs/run1/up

# ---------------------------------------------------------------- selection preview
"$quarvel" preview-well-source-import B12-03 B12-03/logs/gr_nlog.asc B12-03/basisgegevens.txt \
  B12-03/lithostratigrafie.txt B12-03/deviatie.txt B12-03/logs/run1-copy/main.las B12-03/logs/run1/main.las \
  B12-03/logs/../basisgegevens.txt | placeholder > selection.json
diff -u "$fixtures/expected/B12-03.selection.json" selection.json || fail "selection preview differs"

# Without the metadata file there is no CRS: the survey cannot be planned, and the
# root that holds none of the files gives way to their deepest common folder.
"$quarvel" preview-well-source-import B12-03/survey B12-03/deviatie.txt B12-03/logs/run1/main.las > bare.json
expect_eq "$root B12-03" "$(jq -r '"\(.parsed.folderPath) \(.parsed.folderName)"' bare.json)" "common root"
expect_eq '["No source CRS could be detected from the folder contents. Geometry-bearing slices can still be previewed, but surface location and trajectory commit require an explicit CRS decision."]' \
  "$(jq -c .parsed.sourceCoordinateReference.notes bare.json)" "no-CRS note"
expect_eq 'unresolved null true' \
  "$(jq -r '"\(.suggestedDraft.sourceCoordinateReference.mode) \(.suggestedDraft.importPlan.trajectory) \(.parsed.trajectory.commitEnabled)"' bare.json)" \
  "unresolved selection"
expect_eq "B12-03" "$(jq -r .suggestedDraft.binding.well_name bare.json)" "binding from the LAS well name"

# ---------------------------------------------------------------- refusals
expect_failure "Validation error: well folder 'nowhere' does not exist" "missing folder" \
  "$quarvel" preview-well-folder-import nowhere
expect_failure "I/O error: Not a directory (os error 20)" "file as folder" \
  "$quarvel" preview-well-folder-import B12-03/notes.txt
expect_failure "Validation error: well import source 'B12-03/logs' is not a file" "folder as source" \
  "$quarvel" preview-well-source-import B12-03 B12-03/logs
expect_failure "Validation error: well folder 'B12-03/gone.las' does not exist" "missing source" \
  "$quarvel" preview-well-source-import B12-03 B12-03/deviatie.txt B12-03/gone.las
expect_failure "Validation error: well folder 'no-root' does not exist" "missing root" \
  "$quarvel" preview-well-source-import no-root B12-03/deviatie.txt
mkdir bad && printf 'Well Name: \xff\n' > bad/basisgegevens.txt
expect_failure "I/O error: stream did not contain valid UTF-8" "metadata not UTF-8" \
  "$quarvel" preview-well-folder-import bad
set +e
"$quarvel" preview-well-source-import B12-03 > out.txt 2> err.txt
status=$?
set -e
expect_eq "0 " "$status $(cat out.txt)" "no source selected prints the usage"
grep -q 'preview-well-source-import <source_root_path> <source_path>...' err.txt || fail "usage line"

# ---------------------------------------------------------------- tops import
"$quarvel" create-project p > /dev/null
printf '{"well_name":"B12-03","wellbore_name":"B12-03","uwi":"8700000123","operator_aliases":[]}' > binding.json
tops="$root/lithostratigrafie.txt"
sql() { sqlite3 p/catalog.sqlite "$1"; }
duck() { node "$peers/duckdb_run.mjs" "$1"; }

out="$("$quarvel" import-tops-source-with-binding p "$tops" binding.json "" kb)"
expect_eq "5 3 2" "$(jq -r '"\(.sourceRowCount) \(.importedRowCount) \(.omittedRowCount)"' <<< "$out")" "counts"
expect_eq "KB kb md kb" \
  "$(jq -r '"\(.reportedDepthReference) \(.resolvedSourceDepthReference) \(.resolvedDepthDomain) \(.resolvedDepthDatum)"' <<< "$out")" \
  "depth codes for kb"
expect_eq '[{"kind":"tops_rows","slice":"tops_markers","reasonCode":"tops_rows_incomplete","message":"Some tops rows were omitted because they did not include both a stratigraphic name and a top depth.","sourcePath":"'"$tops"'","rowCount":2}]' \
  "$(jq -c .omissions <<< "$out")" "omission record"
expect_eq '["tops.top_depth_missing","tops.name_missing"]' "$(jq -c '[.issues[].code]' <<< "$out")" "parse issues"
expect_eq "lithostratigrafie true" "$(jq -r '"\(.importResult.collection.name) \(.importResult.resolution.created_well)"' <<< "$out")" \
  "empty collection name is absent"
package="$(jq -r .importResult.asset.package_path <<< "$out")"
expect_eq '{"columns":["name","top_depth","base_depth","source","source_depth_reference","depth_domain","depth_datum"],"rows":[["s:North Sea Group","d:408a900000000000","d:4092ea0000000000","s:NLOG test export","s:kb","s:md","s:kb"],["s:Chalk Group","d:4092ea0000000000","d:409c200000000000","s:NLOG test export","s:kb","s:md","s:kb"],["s:Altena Group","d:40a1f80000000000","d:40a70c8000000000","s:NLOG test export","s:kb","s:md","s:kb"]]}' \
  "$(duck "SELECT * FROM read_parquet('$package/data.parquet')" | jq -c '{columns, rows}')" "tops table read back"

# A blank depth reference operand falls back to the file's; so does a missing one.
blank="$("$quarvel" import-tops-source-with-binding p "$tops" - "Run 2" "   " < binding.json)"
expect_eq "KB md kb Run 2" \
  "$(jq -r '"\(.resolvedSourceDepthReference) \(.resolvedDepthDomain) \(.resolvedDepthDatum) \(.importResult.collection.name)"' <<< "$blank")" \
  "depth codes for a blank operand"
blank_package="$(jq -r .importResult.asset.package_path <<< "$blank")"
expect_eq '[["s:KB","s:md","s:kb"]]' \
  "$(duck "SELECT DISTINCT source_depth_reference, depth_domain, depth_datum FROM read_parquet('$blank_package/data.parquet')" | jq -c .rows)" \
  "blank operand rows"
expect_eq "KB" "$("$quarvel" import-tops-source-with-binding p "$tops" binding.json "Run 2" | jq -r .resolvedSourceDepthReference)" \
  "no depth reference operand"

# No complete row: refused, and the project is left as it was.
printf 'Top(m)\n\t100\tChalk\t\t\t\n200\t300\tn/a\t\t\t\n' > incomplete.txt
assets_before="$(sql 'SELECT COUNT(*) FROM assets')"
collections_before="$(sql 'SELECT COUNT(*) FROM asset_collections')"
tree_before="$(cd p && find . | sort)"
expect_failure "Validation error: tops source 'incomplete.txt' did not contain any committable rows" "no committable rows" \
  "$quarvel" import-tops-source-with-binding p incomplete.txt binding.json fresh kb
expect_eq "$assets_before $collections_before" "$(sql 'SELECT COUNT(*) FROM assets') $(sql 'SELECT COUNT(*) FROM asset_collections')" \
  "catalog unchanged"
expect_eq "$tree_before" "$(cd p && find . | sort)" "project folder unchanged"

set +e
"$quarvel" import-tops-source-with-binding p "$tops" binding.json a kb extra > out.txt 2> err.txt
status=$?
set -e
expect_eq "0 " "$status $(cat out.txt)" "eight arguments print the usage"
echo "well import end to end: ok"
