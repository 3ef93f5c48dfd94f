#!/usr/bin/env bash
# How an imported LAS file finds its well, end to end: by UWI, then API
# number, then name, where a UWI or API number that only stands in for one
# (the file's NULL value, zeros and dashes, NONE, UNKNOWN, ...) is passed
# over and kept as given. And a depth equal to the NULL value stays a depth,
# in the curve file and in the well panel.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
peers="${QUARVEL_SOURCE_ROOT:?}/tests/peers"
cd "$work"

duck() { node "$peers/duckdb_run.mjs" "$1"; }

las() {  # file well uwi api null: an empty uwi, api or null leaves its line out
  {
    printf '~Version\n VERS. 2.0 :\n WRAP. NO :\n~Well\n WELL. %s : WELL\n' "$2"
    [ -z "$3" ] || printf ' UWI . %s : UNIQUE WELL ID\n' "$3"
    [ -z "$4" ] || printf ' API . %s : API NUMBER\n' "$4"
    [ -z "$5" ] || printf ' NULL. %s : NULL VALUE\n' "$5"
    printf '~Curve\n DEPT.M : DEPTH\n GR.GAPI : GAMMA RAY\n~A\n 100.0 50.0\n 100.5 60.0\n'
  } > "$1"
}

import_log() {  # project file: prints "created_well well_id"
  "$quarvel" import-las-asset "$1" "$2" | jq -r '"\(.resolution.created_well) \(.resolution.well_id)"'
}

# A new project and two files imported into it, of the wells named $2 and $3
# with the same uwi, api and null ("@" in an identifier is the file's own
# letter, A or B); sets created_a, well_a, created_b and well_b.
import_pair() {  # project well_a well_b uwi api null
  "$quarvel" create-project "$1" > /dev/null
  las "$1-a.las" "$2" "${4//@/A}" "${5//@/A}" "$6"
  las "$1-b.las" "$3" "${4//@/B}" "${5//@/B}" "$6"
  read -r created_a well_a <<< "$(import_log "$1" "$1-a.las")"
  read -r created_b well_b <<< "$(import_log "$1" "$1-b.las")"
}

# ---------------------------------------------------------------- placeholders
# uwi|api|null of both files; identifiers with "@" differ between them.
cases=(
  "-999.25||-999.25"
  "-999.2500||-999.25"
  "-999||-999"
  "0||"
  "00-000-00000-00||"
  "...||"
  "-||"
  "None||"
  "NULL||"
  "nan||"
  "N/A||"
  "na||"
  "UNKNOWN||"
  "Unk||"
  "|-999.25|-999.25"
  "|-999.250|-999.25"
  "|0|"
  "|NONE|"
  "|unknown|"
  "|n/a|"
  "U-@|None|-999.25"
  "U-@|-999.25|-999.25"
  "None|42-@|"
  "-999.25|42-@|-999.25"
)
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r uwi api null <<< "$c"
  n=$((n + 1))
  p="p$n"
  import_pair "$p" "Well A" "Well B" "$uwi" "$api" "$null"
  expect_eq "true true" "$created_a $created_b" "two wells for $c"
  [ "$well_a" != "$well_b" ] || fail "one well for $c"
  wells="$("$quarvel" list-project-wells "$p")"
  expect_eq '["Well A","Well B"]' "$(jq -c 'map(.well.name)' <<< "$wells")" "well names for $c"
  # Stored as the file gives it.
  want_uwi="$(jq -n --arg v "${uwi//@/A}" 'if $v == "" then null else $v end')"
  want_api="$(jq -n --arg v "${api//@/A}" 'if $v == "" then null else $v end')"
  expect_eq "$want_uwi $want_api" "$(jq -c '.[0].well.identifiers | "\(.uwi | tojson) \(.api | tojson)"' -r <<< "$wells")" \
    "identifiers kept for $c"
  # A third file under the first file's name in other letter case, with the
  # same placeholder (and a real identifier no well has): found by name.
  las "$p-c.las" "WELL A" "${uwi//@/C}" "${api//@/C}" "$null"
  read -r created_c well_c <<< "$(import_log "$p" "$p-c.las")"
  expect_eq "false $well_a" "$created_c $well_c" "found by name for $c"
done

# ---------------------------------------------------------------- real identifiers
# Two files with the same real UWI and different names: one well, as before;
# the same with an API number and no UWI.
for ids in "100/01-02-003-04W5/00||-999.25" "|42-501-20130|" "0012345||"; do
  IFS='|' read -r uwi api null <<< "$ids"
  p="real$((n += 1))"
  import_pair "$p" "Alpha" "Beta" "$uwi" "$api" "$null"
  expect_eq "true false $well_a" "$created_a $created_b $well_b" "one well for $ids"
  expect_eq '[["Alpha",2]]' "$("$quarvel" list-project-wells "$p" | jq -c 'map([.well.name, .asset_count])')" \
    "one well with both logs for $ids"
done

# ---------------------------------------------------------------- bindings
# A binding's placeholder identifiers are passed over too (a binding has no
# NULL value); a real one still joins.
"$quarvel" create-project bound > /dev/null
las bound.las "Header Well" "" "" ""
bind() {  # well uwi api: prints "created_well well_id"
  jq -n --arg w "$1" --arg u "$2" --arg a "$3" '{well_name: $w, wellbore_name: "main", uwi: $u, api: $a, operator_aliases: []}' |
    "$quarvel" import-las-asset-with-binding bound bound.las - | jq -r '"\(.resolution.created_well) \(.resolution.well_id)"'
}
read -r c1 w1 <<< "$(bind "Bound A" "UNKNOWN" "0")"
read -r c2 w2 <<< "$(bind "Bound B" "UNKNOWN" "0")"
read -r c3 w3 <<< "$(bind "Bound C" "U-9" "n/a")"
read -r c4 w4 <<< "$(bind "Bound D" "U-9" "none")"
expect_eq "true true true false" "$c1 $c2 $c3 $c4" "bindings with placeholders"
[ "$w1" != "$w2" ] && [ "$w4" = "$w3" ] || fail "binding wells"

# ---------------------------------------------------------------- an index equal to NULL
# NULL 999.25 and depths 999.00, 999.25, 999.50: the depth stays, the GR
# value equal to NULL is missing.
"$quarvel" create-project depth > /dev/null
out="$("$quarvel" import-las-asset depth "${QUARVEL_TEST_FIXTURES:?}/las/index_equals_null.las")"
pkg="$(jq -r .asset.package_path <<< "$out")"
wellbore="$(jq -r .resolution.wellbore_id <<< "$out")"
expect_eq '[["s:999.0","s:45.0"],["s:999.25","s:nan"],["s:999.5","s:nan"]]' \
  "$(duck "select cast(DEPT as varchar), cast(GR as varchar) from read_parquet('$pkg/curves.parquet')" |
    jq -c .rows)" "curve file"
panel="$(printf '{"schema_version":1,"wellbore_ids":["%s"]}' "$wellbore" | "$quarvel" resolve-well-panel-source depth -)"
expect_eq '[999,999.25,999.5]' "$(jq -c '.wells[0].logs[] | select(.curve_name == "GR") | .depths' <<< "$panel")" \
  "panel depths"
expect_eq '[45,null,null]' "$(jq -c '.wells[0].logs[] | select(.curve_name == "GR") | .values' <<< "$panel")" \
  "panel values"
