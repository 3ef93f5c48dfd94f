#!/usr/bin/env bash
# Many `import-las-asset` processes at once on one project while the machine
# is busy (a busy loop on every core and a process writing and flushing large
# files on the same disk, started by this test and stopped at its end): the
# same file into one collection, and different files naming one new UWI,
# round after round, enough of them to catch a failure that comes once in a
# few hundred imports. Every import succeeds: a writer waits for the one
# ahead of it however long that takes. Each collection ends with exactly one
# active version and its versions in one line (each superseding the one
# committed before it), one well per UWI, nothing left under staging, and
# the catalog passes integrity_check.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
source "$here/common.sh" "$1"
source "$here/background_load.sh"
trap 'stop_background_load; rm -rf "$work"' EXIT
sample="${QUARVEL_SOURCE_ROOT}/examples/sample.las"
cd "$work"
writers=16
same_rounds=1
uwi_rounds=15

# Starts `writers` imports together (each waits for the same gate file) and
# fails unless every one exits 0.
run_together() {  # project las-file|prefix collection
  local p="$1" source="$2" collection="$3" pids=() i
  rm -f gate
  for i in $(seq 1 "$writers"); do
    local las="$source"
    [ -f "$las" ] || las="$source$i.las"
    (while [ ! -e gate ]; do sleep 0.005; done
      exec "$quarvel" import-las-asset "$p" "$las" ${collection:+"$collection"} > "out.$i" 2> "err.$i") &
    pids+=($!)
  done
  touch gate
  local failed=0
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      echo "writer $((i + 1)): $(cat "err.$((i + 1))")" >&2
      failed=$((failed + 1))
    fi
  done
  [ "$failed" = 0 ] || fail "$failed of $writers writers failed"
}

sql() { sqlite3 "$1/catalog.sqlite" "$2"; }

check_catalog() {  # project label
  expect_eq "ok" "$(sql "$1" 'PRAGMA integrity_check')" "$2: integrity_check"
  expect_eq "" "$(ls -A "$1/.quarvel/staging")" "$2: staging left empty"
  # Per collection: one active version, the newest; the first supersedes
  # none and each later one the version before it.
  expect_eq "" "$(sql "$1" "SELECT collection_id FROM assets GROUP BY collection_id
                           HAVING sum(status != 'superseded') != 1")" "$2: collections without exactly one active version"
  expect_eq "" "$(versions_out_of_line "$1/catalog.sqlite")" "$2: versions out of line"
}

start_background_load "$work" 600

# The same file into one collection, round after round.
"$quarvel" create-project same > /dev/null
for round in $(seq 1 "$same_rounds"); do
  run_together same "$sample" "GR run"
  expect_eq "$((round * writers))" "$(sql same "SELECT count(*) FROM assets")" "round $round: versions"
  check_catalog same "one collection, round $round"
done
expect_eq "1" "$(sql same "SELECT count(*) FROM asset_collections")" "one collection"
expect_eq "1" "$(sql same "SELECT count(*) FROM wells")" "one well"
expect_eq "$((same_rounds * writers))" "$(sql same "SELECT count(*) FROM asset_revisions")" "one revision per version"

# Different files with one new UWI, each round into a fresh project: one
# well (found by its UWI, the files name it two ways: two wellbores), one
# collection per file stem.
for round in $(seq 1 "$uwi_rounds"); do
  rm -rf uwi && "$quarvel" create-project uwi > /dev/null
  for i in $(seq 1 "$writers"); do
    sed -e "s|100071405209W500|1$(printf %02d "$round")071405209W500|" \
      -e "s|HARBOUR RIDGE 7-14 |HARBOUR RIDGE 7-1$((i % 2))|" \
      -e "s|^ 1500.0000   78.5312| 1500.0000   7$((i % 10)).53$((i / 10))|" "$sample" > "uwi$i.las"
  done
  run_together uwi uwi ""
  expect_eq "1" "$(sql uwi "SELECT count(*) FROM wells")" "round $round: one well for the UWI"
  expect_eq "2" "$(sql uwi "SELECT count(*) FROM wellbores")" "round $round: one wellbore per well name"
  expect_eq "$writers" "$(sql uwi "SELECT count(*) FROM asset_collections")" "round $round: one collection per file"
  expect_eq "$writers" "$(sql uwi "SELECT count(*) FROM assets")" "round $round: one version per file"
  check_catalog uwi "one UWI, round $round"
done
echo "ok: $(((same_rounds + uwi_rounds) * writers)) imports, $writers at a time, on a loaded machine"
