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
# After a publication into an existing asset (a horizon import) and whatever
# settled it: the catalog passes its integrity check, the visible package is
# the active revision's byte for byte (each visible path the catalog's
# manifest lists, and nothing more under "sources"), its manifest is the
# catalog's, no revision folder lacks its row, no temporary entry is visible
# and staging is empty. Sets visible_store to the package's store folder.
expect_package_is_active_revision() {  # project asset label
  local p="$1" asset="$2" what="$3" db="$1/catalog.sqlite" pkg snap rel
  expect_eq ok "$(sqlite3 "$db" 'PRAGMA integrity_check')" "$what: integrity_check"
  pkg="$p/$(sqlite3 "$db" "SELECT package_rel_path FROM assets WHERE id = '$asset'")"
  snap="$p/$(sqlite3 "$db" "SELECT json_extract(revision_json, '$.package_snapshot_rel_path') FROM asset_revisions
                            WHERE asset_id = '$asset' ORDER BY created_at_unix_seconds DESC, rowid DESC LIMIT 1")"
  for rel in metadata.json asset_manifest.json \
    $(sqlite3 "$db" "SELECT json_extract(value, '$.relative_path') FROM assets,
                     json_each(json_extract(manifest_json, '$.bulk_data_descriptors')) WHERE assets.id = '$asset'"); do
    diff -r "$pkg/$rel" "$snap/$rel" > /dev/null || fail "$what: visible $rel differs from the active revision"
  done
  expect_eq "$(cd "$snap" && find sources -type f 2> /dev/null | sort)" \
    "$(cd "$pkg" && find sources -type f 2> /dev/null | sort)" "$what: visible sources"
  expect_eq "$(jq -S . "$pkg/asset_manifest.json")" \
    "$(sqlite3 "$db" "SELECT manifest_json FROM assets WHERE id = '$asset'" | jq -S .)" "$what: catalog manifest"
  expect_eq "" "$(comm -23 <(cd "$p/.quarvel/asset-revisions" && ls -d -- */* | sort) \
                          <(sqlite3 "$db" "SELECT asset_id || '/' || id FROM asset_revisions" | sort))" \
    "$what: revision folders without their row"
  expect_eq "" "$(ls -A "$p/.quarvel/staging" 2> /dev/null)" "$what: staging left empty"
  [ -z "$(find "$pkg" -name '*.next')" ] || fail "$what: a temporary entry is visible"
  visible_store="$pkg/store"
}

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

# The start of the horizon scripts: the sample survey and its Petrel horizon
# export (examples/make_seismic_sample.py) in $work, which becomes the
# current folder, TMPDIR under it, and the survey committed with the
# example's vendor-commit into a new project $work/NAME. Sets ex (the
# example requests) and survey (the survey's asset id).
commit_sample_survey() {  # project name
  ex="${QUARVEL_SOURCE_ROOT:?}/examples/requests"
  cd "$work"
  /usr/bin/python3 "${QUARVEL_SOURCE_ROOT}/examples/make_seismic_sample.py" "$work" > /dev/null
  export TMPDIR="$work/tmp"
  mkdir -p "$TMPDIR"
  "$quarvel" create-project "$1" > /dev/null
  sed "s/\"targetProjectRoot\": \"project\"/\"targetProjectRoot\": \"$1\"/" "$ex/vendor-commit.json" > survey-commit.json
  "$quarvel" vendor-commit survey-commit.json > committed.json
  survey="$(jq -r '.importedAssets[0].assetId' committed.json)"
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
