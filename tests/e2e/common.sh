# Shared start of the end-to-end scripts, sourced with the binary as $1:
# the binary as an absolute path, a scratch folder removed on exit, and the
# failure helpers.
quarvel="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

expect_eq() {  # expected actual label
  if [ "$1" != "$2" ]; then
    printf 'FAIL: %s\n--- expected\n%s\n--- actual\n%s\n' "$3" "$1" "$2" >&2
    exit 1
  fi
}

expect_failure() {  # expected-stderr label command...: status 1, nothing on standard output
  local expected="$1" label="$2"
  shift 2
  set +e
  "$@" > "$work/failure.out" 2> "$work/failure.err"
  local rc=$?
  set -e
  expect_eq 1 "$rc" "exit status: $label"
  expect_eq "$expected" "$(cat "$work/failure.err")" "message: $label"
  expect_eq "" "$(cat "$work/failure.out")" "no output: $label"
}

# The versions of every collection that break its line: the newest alone is
# active, the first supersedes none and each later one the version committed
# before it. Prints the ids of the versions out of line (none: empty).
versions_out_of_line() {  # catalog
  sqlite3 "$1" "
    WITH v AS (SELECT id, collection_id, status, json_extract(manifest_json, '$.supersedes') AS supersedes,
                      row_number() OVER (PARTITION BY collection_id ORDER BY created_at_unix_seconds, rowid) AS n,
                      count(*) OVER (PARTITION BY collection_id) AS total
               FROM assets)
    SELECT v.id FROM v LEFT JOIN v AS before ON before.collection_id = v.collection_id AND before.n = v.n - 1
    WHERE v.supersedes IS NOT before.id OR (v.n = v.total) != (v.status != 'superseded')"
}

# A well binding for the imports and the seeding helper.
write_well_binding() {  # file well wellbore
  printf '{"well_name":"%s","wellbore_name":"%s","uwi":null,"api":null,"operator_aliases":[]}\n' "$2" "$3" > "$1"
}

# The start of the map scripts: a project at $work/p, the binding
# $work/a.json (Well A, WB A), and a survey in EPSG:32631 written by
# make_survey_segy.py with map placement and imported through the seeding
# helper. Prints the survey's asset id.
seed_mapped_survey() {  # sgy collection NI NX NS OX OY IX IY XX XY
  local sgy="$1" collection="$2"
  shift 2
  "$quarvel" create-project "$work/p" > /dev/null
  write_well_binding "$work/a.json" "Well A" "WB A"
  /usr/bin/python3 "${QUARVEL_TEST_FIXTURES:?}/seismic/make_survey_segy.py" "$sgy" "$@"
  "${QUARVEL_TEST_SEED:?the seeding helper}" import-volume --project "$work/p" --input "$sgy" --binding "$work/a.json" \
    --crs-id EPSG:32631 --collection "$collection" | jq -r .asset.id
}

# Stages: a command run with QUARVEL_TEST_STOP_AT=NAME[:N] stops itself
# (SIGSTOP) the N-th time it reaches the stage NAME, where the test then
# kills it or lets it go on (kill -CONT): the event lands at that stage
# whatever the machine's speed. A command that ends before its stage, or has
# not reached it within a generous bound, fails the test's set-up.
proc_state() {  # pid: R, S, D, T (stopped), Z, ... or nothing once it is gone
  local stat
  stat="$(cat "/proc/$1/stat" 2> /dev/null)" || return 0
  stat="${stat##*) }"
  echo "${stat%% *}"
}
await_stage() {  # pid label
  local deadline=$((SECONDS + 600))
  while :; do
    case "$(proc_state "$1")" in
      T) return 0 ;;
      Z | X | "") fail "set-up: $2: the command ended before it reached its stage" ;;
    esac
    [ "$SECONDS" -lt "$deadline" ] || fail "set-up: $2: the stage was not reached within 600 s"
    sleep 0.01
  done
}

# A command run again and again beside the test until stop_beside, at least
# once: start_beside returns once its first run has started, so that it
# overlaps what the test does next. The first failure ends the loop, and
# stop_beside fails with its message.
start_beside() {  # command...
  rm -f "$work"/beside.{stop,failed,started,count}
  (
    n=0
    while :; do
      "$@" > /dev/null 2> "$work/beside.err" &
      p=$!
      [ -e "$work/beside.started" ] || touch "$work/beside.started"
      wait "$p" || { cp "$work/beside.err" "$work/beside.failed"; break; }
      n=$((n + 1))
      [ ! -e "$work/beside.stop" ] || break
    done
    echo "$n" > "$work/beside.count"
  ) &
  beside_pid=$!
  local deadline=$((SECONDS + 600))
  until [ -e "$work/beside.started" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "set-up: the command beside did not start within 600 s"
    sleep 0.01
  done
}
stop_beside() {  # failure message; sets beside_runs (runs that completed)
  touch "$work/beside.stop"
  wait "$beside_pid"
  [ ! -e "$work/beside.failed" ] || { cat "$work/beside.failed" >&2; fail "$1"; }
  beside_runs="$(cat "$work/beside.count")"
}
