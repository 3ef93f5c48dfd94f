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
