#!/usr/bin/env bash
# A writer that finds the catalog's write lock taken waits for as long as
# the holder needs, well past any fixed busy wait, then succeeds: behind a
# writer of this program (which queues on the folder lock, then holds
# SQLite's) and behind a tool that holds only SQLite's lock. Each holder here
# keeps the lock for 6 s after the import has started, inserts a well with
# the UWI the import's file names, and commits: the import must find that
# well, not create another. The 6 s count from a file the test makes before
# it starts the import, so the import waits at least that long however slow
# the machine is.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
sample="${QUARVEL_SOURCE_ROOT}/examples/sample.las"
cd "$work"
uwi=100071405209W500  # the sample's
grep -q "$uwi" "$sample" || fail "set-up: the sample names the UWI $uwi"

# The holder: with or without the folder lock; prints "held" once it holds.
hold() {  # project folder-lock(yes|no) started-file
  /usr/bin/python3 - "$1" "$2" "$uwi" "$3" <<'PY'
import fcntl, os, sqlite3, sys, time
project, folder_lock, uwi, started = sys.argv[1:5]
if folder_lock == "yes":
    fd = os.open(project, os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(fd, fcntl.LOCK_EX)
db = sqlite3.connect(os.path.join(project, "catalog.sqlite"), isolation_level=None)
db.execute("BEGIN IMMEDIATE")
db.execute("INSERT INTO wells (id, primary_name, normalized_name, uwi, api, identifiers_json, metadata_json, "
           "created_at_unix_seconds) VALUES ('well_held', 'Held', 'held', ?1, NULL, ?2, NULL, 1)",
           (uwi, '{"primary_name":"Held","uwi":"%s","api":null,"operator_aliases":[]}' % uwi))
print("held", flush=True)
while not os.path.exists(started):
    time.sleep(0.01)
time.sleep(6)
db.execute("COMMIT")
PY
}

for folder_lock in yes no; do
  rm -rf p started && "$quarvel" create-project p > /dev/null
  hold p "$folder_lock" started > held.txt &
  holder=$!
  for _ in $(seq 2400); do [ -s held.txt ] && break; sleep 0.05; done
  [ -s held.txt ] || fail "set-up: the holder took the lock"
  start=$(date +%s%N)
  touch started
  "$quarvel" import-las-asset p "$sample" > out.json 2> err.txt || fail "folder lock $folder_lock: the import failed: $(cat err.txt)"
  waited_ms=$((($(date +%s%N) - start) / 1000000))
  wait "$holder"
  expect_eq "well_held false" "$(jq -r '"\(.resolution.well_id) \(.resolution.created_well)"' out.json)" \
    "folder lock $folder_lock: the import finds the holder's well"
  expect_eq "1" "$(sqlite3 p/catalog.sqlite 'SELECT count(*) FROM wells')" "folder lock $folder_lock: one well"
  [ "$waited_ms" -ge 5000 ] || fail "folder lock $folder_lock: set-up: the import waited ${waited_ms} ms only"
done
echo "ok"
