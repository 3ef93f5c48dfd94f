#!/usr/bin/env bash
# Many writers on one loaded machine: rounds of WRITERS `import-las-asset`
# processes started together, each round into a fresh project, every file of
# a round naming one new UWI, while a busy loop runs on every core and a
# process writes and flushes large files on the same disk. Prints how many
# imports failed (and with what), the median and longest time of those that
# succeeded, and the machine's load.
#
#   bench/concurrent_imports.sh QUARVEL [WRITERS=16] [TOTAL=240] [WORK_FOLDER]
#
# LOOPS_PER_CORE (default 1) and DISK_WRITERS (default 1) set the load.
set -euo pipefail

quarvel="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
writers="${2:-16}"
total="${3:-240}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d "${4:-${TMPDIR:-/tmp}}/concurrent-imports.XXXXXX")"
source "$here/../tests/e2e/background_load.sh"
trap 'stop_background_load; rm -rf "$work"' EXIT
sample="$here/../examples/sample.las"
cd "$work"

echo "load before: $(uptime)"
start_background_load "$work" 1800 "${LOOPS_PER_CORE:-1}" "${DISK_WRITERS:-1}"
sleep 2
rounds=$(((total + writers - 1) / writers))
failures=0
: > times.txt
: > errors.txt
for round in $(seq 1 "$rounds"); do
  rm -rf p && "$quarvel" create-project p > /dev/null
  rm -f gate
  pids=()
  for i in $(seq 1 "$writers"); do
    sed -e "s|100071405209W500|1$(printf %02d "$round")071405209W500|" \
      -e "s|^ 1500.0000   78.5312| 1500.0000   7$((i % 10)).53$((i / 10))|" "$sample" > "w$i.las"
    (while [ ! -e gate ]; do sleep 0.005; done
      start=$(date +%s.%N)
      if "$quarvel" import-las-asset p "w$i.las" > /dev/null 2> "err.$i"; then status=ok; else status=failed; fi
      echo "$status $(echo "$(date +%s.%N) - $start" | bc)" > "time.$i") &
    pids+=($!)
  done
  touch gate
  for pid in "${pids[@]}"; do wait "$pid"; done
  for i in $(seq 1 "$writers"); do
    read -r status seconds < "time.$i"
    echo "$status $seconds" >> times.txt
    if [ "$status" = failed ]; then
      failures=$((failures + 1))
      echo "round $round writer $i after ${seconds}s: $(cat "err.$i")" >> errors.txt
    fi
  done
  wells="$(sqlite3 p/catalog.sqlite 'SELECT count(*) FROM wells')"
  [ "$wells" = 1 ] || echo "round $round: $wells wells for one UWI" >> errors.txt
done
echo "load during: $(uptime)"
stop_background_load
imports=$((rounds * writers))
echo "imports: $imports ($writers at a time, $rounds rounds), failed: $failures"
awk '$1 == "ok" { print $2 }' times.txt | sort -n | awk '{ t[NR] = $1 } END {
  if (NR) printf "succeeded: median %.2f s, longest %.2f s\n", t[int((NR + 1) / 2)], t[NR] }'
cat errors.txt
