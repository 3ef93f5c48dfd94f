#!/usr/bin/env bash
# import-las-asset and import-las-asset-with-binding end to end: every LAS
# file the reader accepts, re-imports into one collection, binding documents
# from a file and from standard input, and refusals that leave nothing behind.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
fixtures="${QUARVEL_TEST_FIXTURES}/las"
sample="${QUARVEL_SOURCE_ROOT}/examples/sample.las"
cd "$work"

sql() { sqlite3 p/catalog.sqlite "$1"; }
visible_files() { (cd "$1" && find . -mindepth 1 | sort | tr '\n' ' '); }

"$quarvel" create-project p > /dev/null

# ---------------------------------------------------------------- every accepted fixture
n=0
for f in "$fixtures"/*.las; do
  case "$(basename "$f")" in las3_refused.las | short_row_inconsistent.las) continue ;; esac
  out="$("$quarvel" import-las-asset p "$f")"
  n=$((n + 1))
  id="$(jq -r .asset.id <<< "$out")"
  pkg="$(jq -r .asset.package_path <<< "$out")"
  expect_eq "p/assets/logs/$id.laspkg" "$pkg" "package path of $f"
  expect_eq "./asset_manifest.json ./curves.parquet ./metadata.json " "$(visible_files "$pkg")" "visible files of $f"
  expect_eq "$(basename "$f" .las)" "$(jq -r .collection.name <<< "$out")" "collection of $f"
  expect_eq "null" "$(jq -r .asset.manifest.supersedes <<< "$out")" "supersedes of $f"
  # The printed manifest is the file's, and the catalog row keeps the relative path.
  expect_eq "$(jq -S .asset.manifest <<< "$out")" "$(jq -S . "$pkg/asset_manifest.json")" "manifest of $f"
  expect_eq "bound|assets/logs/$id.laspkg" "$(sql "SELECT status, package_rel_path FROM assets WHERE id = '$id'")" \
    "catalog row of $f"
  # The revision folder holds the same files plus the package's own history.
  snap="$(sql "SELECT json_extract(revision_json, '$.package_snapshot_rel_path') FROM asset_revisions WHERE asset_id = '$id'")"
  for file in asset_manifest.json curves.parquet metadata.json; do
    cmp -s "p/$snap/$file" "$pkg/$file" || { echo "FAIL: revision copy of $file for $f" >&2; exit 1; }
  done
  expect_eq "$(b3sum --no-names "$pkg/curves.parquet")" "$(b3sum --no-names "p/$snap/curves.parquet")" "curve hash of $f"
  test -f "p/$snap/.quarvel/head.json"
done
expect_eq "$n" "$(sql 'SELECT COUNT(*) FROM assets')" "one row per accepted fixture"

# ---------------------------------------------------------------- re-import into one collection
first="$("$quarvel" import-las-asset p "$sample" "GR run")"
second="$("$quarvel" import-las-asset p "$sample" "GR run")"
first_id="$(jq -r .asset.id <<< "$first")"
second_id="$(jq -r .asset.id <<< "$second")"
expect_eq "true true" "$(jq -r '"\(.resolution.created_well) \(.resolution.created_wellbore)"' <<< "$first")" "first created"
expect_eq "false false" "$(jq -r '"\(.resolution.created_well) \(.resolution.created_wellbore)"' <<< "$second")" "second reused"
expect_eq "$first_id" "$(jq -r .asset.manifest.supersedes <<< "$second")" "supersedes names the first"
expect_eq "$(jq -r .collection.id <<< "$first")" "$(jq -r .collection.id <<< "$second")" "one collection"
expect_eq "superseded" "$(sql "SELECT status FROM assets WHERE id = '$first_id'")" "first superseded"
expect_eq "bound" "$(sql "SELECT status FROM assets WHERE id = '$second_id'")" "second bound"
test -f "$(jq -r .asset.package_path <<< "$first")/curves.parquet"

# An explicit empty collection name is a name.
expect_eq "" "$("$quarvel" import-las-asset p "$sample" "" | jq -r .collection.name)" "empty collection name"

# ---------------------------------------------------------------- binding documents
printf '{"well_name":"Bound Well","wellbore_name":"ST1","uwi":"B-1","operator_aliases":["OpCo"],"extra":1}' > binding.json
by_file="$("$quarvel" import-las-asset-with-binding p "$sample" binding.json bound)"
expect_eq "true true" "$(jq -r '"\(.resolution.created_well) \(.resolution.created_wellbore)"' <<< "$by_file")" "binding created"
expect_eq "HARBOUR RIDGE 7-14" "$(jq -r .asset.manifest.reference_metadata.identifiers.primary_name <<< "$by_file")" \
  "manifest identifiers come from the header"
expect_eq "Bound Well" "$(sql "SELECT primary_name FROM wells WHERE id = '$(jq -r .resolution.well_id <<< "$by_file")'")" \
  "bound well name"
by_stdin="$("$quarvel" import-las-asset-with-binding p "$sample" - bound < binding.json)"
expect_eq "false false" "$(jq -r '"\(.resolution.created_well) \(.resolution.created_wellbore)"' <<< "$by_stdin")" "binding reused"
expect_eq "$(jq -r .asset.id <<< "$by_file")" "$(jq -r .asset.manifest.supersedes <<< "$by_stdin")" "binding supersedes"
expect_eq "sample" "$("$quarvel" import-las-asset-with-binding p "$sample" binding.json | jq -r .collection.name)" \
  "binding collection from the file name"

# ---------------------------------------------------------------- refusals leave nothing behind
assets_before="$(sql 'SELECT COUNT(*) FROM assets')"
wells_before="$(sql 'SELECT COUNT(*) FROM wells')"
logs_before="$(ls p/assets/logs | wc -l)"
refuse() {  # expected-stderr label command...
  local label="$2"
  expect_failure "$@"
  expect_eq "$assets_before" "$(sql 'SELECT COUNT(*) FROM assets')" "no asset row: $label"
  expect_eq "$wells_before" "$(sql 'SELECT COUNT(*) FROM wells')" "no well: $label"
  expect_eq "$logs_before" "$(ls p/assets/logs | wc -l)" "no package folder: $label"
}
refuse "Unsupported LAS input: LAS 3 section groups are present. This implementation handles non-v3 LAS only." \
  "LAS 3" "$quarvel" import-las-asset p "$fixtures/las3_refused.las"
refuse "I/O error: No such file or directory (os error 2)" "missing file" "$quarvel" import-las-asset p missing.las
printf '{"well_name":"W","wellbore_name":"B"}' > no_aliases.json
refuse 'Serialization error: missing field `operator_aliases` at line 1 column 37' "binding without aliases" \
  "$quarvel" import-las-asset-with-binding p "$sample" no_aliases.json
refuse 'Serialization error: EOF while parsing a value at line 1 column 13' "truncated binding on stdin" \
  bash -c "printf '{\"well_name\":' | \"\$0\" import-las-asset-with-binding p \"\$1\" -" "$quarvel" "$sample"
refuse "I/O error: No such file or directory (os error 2)" "missing binding file" \
  "$quarvel" import-las-asset-with-binding p "$sample" none.json

echo "imports end-to-end: ok"
