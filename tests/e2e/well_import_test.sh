#!/usr/bin/env bash
# preview-well-folder-import and preview-well-source-import end to end on the
# hand-made source folder: the whole preview documents against the expected
# ones (root path as a placeholder), links back up the folder tree and the
# refusals.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
fixtures="${QUARVEL_TEST_FIXTURES}/well_folders"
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

echo "well import end to end: ok"
