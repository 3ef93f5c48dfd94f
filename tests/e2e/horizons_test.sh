#!/usr/bin/env bash
# inspect-horizon-xyz and preview-horizon-source-import on small stores
# written by the store writer (copied to scratch first: nothing may change
# them, and the copies show that nothing is written).
set -euo pipefail
source "$(dirname "$0")/common.sh"
fixtures="$QUARVEL_TEST_FIXTURES/horizons/stores"

cp -r "$fixtures/survey.qmvol" "$work/survey.qmvol"
cp -r "$fixtures/no-grid.qmvol" "$work/no-grid.qmvol"
before="$(cd "$work" && find survey.qmvol no-grid.qmvol -type f -exec sha256sum {} + | sort)"

# A full 5 x 3 grid (origin 0,0; inline step 10 along x; crossline step 20
# along y), a bad row and a comment; and a file only partly on the grid.
{
  echo "# x y twt"
  for i in 0 1 2 3 4; do for j in 0 1 2; do echo "$((i * 10)),$((j * 20)),$((1000 + i * 3 + j))"; done; done
  echo "not a row"
} > "$work/Top Sand.xyz"
printf '0 0 1\n1000 1000 2\n' > "$work/partial.xyz"

# ---- inspect-horizon-xyz
out="$("$quarvel" inspect-horizon-xyz "$work/Top Sand.xyz")"
expect_eq 1 "$(jq length <<<"$out")" "one file, one preview"
expect_eq '"Top Sand.xyz" 15 1 0 40 1000 1014' \
  "$(jq -r '.[0] | "\"\(.name)\" \(.parsed_point_count) \(.invalid_row_count) \(.x_min) \(.x_max) \(.z_min) \(.z_max)"' <<<"$out")" \
  "inspect counts and extremes"
expect_eq "row 17 in $work/Top Sand.xyz contained an invalid x coordinate and was skipped" \
  "$(jq -r '.[0].issues[0]' <<<"$out")" "inspect issue"
expect_eq "$work/Top Sand.xyz" "$(jq -r '.[0].source_path' <<<"$out")" "inspect source path"

out="$("$quarvel" inspect-horizon-xyz "$work/partial.xyz" "$work/Top Sand.xyz")"
expect_eq "partial.xyz Top Sand.xyz" "$(jq -r 'map(.name) | join(" ")' <<<"$out")" "inspect keeps operand order"

# ---- preview-horizon-source-import against the store with a grid
out="$("$quarvel" preview-horizon-source-import "$work/survey.qmvol" "$work/Top Sand.xyz" "$work/partial.xyz")"
expect_eq "Top Sand partial" "$(jq -r '.parsed.files | map(.name) | join(" ")' <<<"$out")" "preview order"
expect_eq "true 15 0" \
  "$(jq -r '.parsed.files[0] | "\(.can_commit) \(.estimated_mapped_point_count) \(.estimated_missing_cell_count)"' <<<"$out")" \
  "first file commits"
expect_eq "only 1 of 2 horizon xyz rows in preview://horizon matched the survey grid" \
  "$(jq -r '.parsed.files[1].issues[0]' <<<"$out")" "second file blocked by the 90 % rule"
expect_eq "false EPSG:32631 EPSG:32631 false" \
  "$(jq -r '.parsed | "\(.can_commit) \(.source_coordinate_reference.id) \(.aligned_coordinate_reference.id) \(.transformed)"' <<<"$out")" \
  "preview references"
expect_eq '["time",null,null,true]' \
  "$(jq -c '.suggestedDraft | [.verticalDomain, .verticalUnit, .sourceCoordinateReference, .assumeSameAsSurvey]' <<<"$out")" \
  "suggested draft"
expect_eq '["parsed","suggestedDraft"]' "$(jq -c 'keys_unsorted' <<<"$out")" "wrapper keys"
expect_eq '["source_path","name","parsed_point_count","invalid_row_count","x_min","x_max","y_min","y_max","z_min","z_max","estimated_mapped_point_count","estimated_missing_cell_count","can_commit","issues"]' \
  "$(jq -c '.parsed.files[0] | keys_unsorted' <<<"$out")" "file keys"

# ---- against a store without a grid transform
out="$("$quarvel" preview-horizon-source-import "$work/no-grid.qmvol" "$work/Top Sand.xyz")"
expect_eq "false null 15" \
  "$(jq -r '.parsed.files[0] | "\(.can_commit) \(.estimated_mapped_point_count) \(.parsed_point_count)"' <<<"$out")" \
  "no grid: parsed, not estimated"
expect_eq "assign or recover the survey grid transform before importing parsed horizon coordinates" \
  "$(jq -r '.parsed.files[0].issues[-1]' <<<"$out")" "no grid: file issue"
expect_eq "active survey grid transform is unresolved; horizon XYZ files can be parsed, but grid alignment and import remain blocked" \
  "$(jq -r '.parsed.issues[0]' <<<"$out")" "no grid: preview issue"

after="$(cd "$work" && find survey.qmvol no-grid.qmvol -type f -exec sha256sum {} + | sort)"
expect_eq "$before" "$after" "previews write nothing"

# ---- usage and failures
for args in "inspect-horizon-xyz" "preview-horizon-source-import $work/survey.qmvol"; do
  # shellcheck disable=SC2086
  status=0; "$quarvel" $args >"$work/out" 2>"$work/err" || status=$?
  expect_eq 0 "$status" "usage status: $args"
  [ ! -s "$work/out" ] || fail "usage printed on stdout: $args"
  head -1 "$work/err" | grep -qx "Usage:" || fail "no usage text: $args"
  grep -q "preview-horizon-source-import <store_path> <input.xyz>..." "$work/err" || fail "usage line missing"
done

check_failure() {  # label expected-stderr command...
  local label="$1" want="$2"; shift 2
  local status=0
  "$@" >"$work/out" 2>"$work/err" || status=$?
  expect_eq 1 "$status" "$label: status"
  [ ! -s "$work/out" ] || fail "$label: stdout not empty"
  expect_eq "$want" "$(cat "$work/err")" "$label: stderr"
}
check_failure "missing xyz" "Validation error: No such file or directory (os error 2)" \
  "$quarvel" inspect-horizon-xyz "$work/Top Sand.xyz" "$work/missing.xyz"
check_failure "missing xyz in preview" "Validation error: No such file or directory (os error 2)" \
  "$quarvel" preview-horizon-source-import "$work/survey.qmvol" "$work/missing.xyz"
check_failure "missing store" "Validation error: store manifest missing at $work/nowhere/manifest.json" \
  "$quarvel" preview-horizon-source-import "$work/nowhere" "$work/Top Sand.xyz"
printf '1 2 3\n\xff\n' > "$work/latin.xyz"
check_failure "not UTF-8" "Validation error: stream did not contain valid UTF-8" \
  "$quarvel" inspect-horizon-xyz "$work/latin.xyz"

echo "horizons e2e: ok"
