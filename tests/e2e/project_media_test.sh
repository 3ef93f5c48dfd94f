#!/usr/bin/env bash
# Projects on media that refuse writes, a catalog that lost its tables, a
# process out of memory and a package import that fails half way: each ends
# with a clear error (status 1), changes nothing stored, and what only reads
# still works.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
sample="${QUARVEL_SOURCE_ROOT}/examples/sample.las"
cd "$work"
chmod 755 "$work"

# A listing of every entry with its size and content hash, to show that
# nothing changed.
snapshot() {  # folder
  (cd "$1" && find . -printf '%y %m %s %p\n' | sort && find . -type f -print0 | sort -z | xargs -0 sha256sum)
}

expect_status_1() {  # label command...: status 1, nothing on standard output, a kind prefix on standard error
  local label="$1"
  shift
  set +e
  "$@" > "$work/failure.out" 2> "$work/failure.err"
  local rc=$?
  set -e
  expect_eq 1 "$rc" "exit status: $label"
  expect_eq "" "$(cat "$work/failure.out")" "no output: $label"
  grep -Eq '^(I/O|Storage|Validation) error: ' "$work/failure.err" || fail "$label: message: $(cat "$work/failure.err")"
}

"$quarvel" create-project p > /dev/null
"$quarvel" import-las-asset p "$sample" "GR run" > /dev/null
"$quarvel" import-las-asset p "$sample" "GR run" > /dev/null
well="$("$quarvel" list-project-wells p | jq -r '.[0].well.id')"
"$quarvel" project-summary p > summary.expected
"$quarvel" list-project-wells p > wells.expected
"$quarvel" list-project-wellbores p "$well" > wellbores.expected

# The reading commands, and an import that must fail, as one user.
reads_work_and_import_fails() {  # label runner...
  local label="$1"
  shift
  local before
  before="$(snapshot p)"
  expect_eq "$(cat summary.expected)" "$("$@" "$quarvel" project-summary p)" "$label: project-summary"
  expect_eq "$(cat wells.expected)" "$("$@" "$quarvel" list-project-wells p)" "$label: list-project-wells"
  expect_eq "$(cat wellbores.expected)" "$("$@" "$quarvel" list-project-wellbores p "$well")" \
    "$label: list-project-wellbores"
  "$@" "$quarvel" open-project p > /dev/null || fail "$label: open-project"
  expect_status_1 "$label: import" "$@" "$quarvel" import-las-asset p "$sample" "GR run"
  expect_eq "$before" "$(snapshot p)" "$label: nothing changed"
}

# Someone without the right to write: the owner of a read-only project when
# not root; as root, an unprivileged user (root writes through any mode).
as_other=()
if [ "$(id -u)" -eq 0 ] && command -v setpriv > /dev/null &&
  setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$quarvel"; then
  as_other=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  # Another user's project, writable only by its owner.
  reads_work_and_import_fails "another user's project" "${as_other[@]}"
fi

chmod 0444 p/catalog.sqlite
if [ "$(id -u)" -ne 0 ]; then
  reads_work_and_import_fails "read-only catalog" env
fi
find p -type d -exec chmod 0555 {} +
find p -type f -exec chmod 0444 {} +
if [ "$(id -u)" -ne 0 ]; then
  reads_work_and_import_fails "read-only folder and catalog" env
elif [ "${#as_other[@]}" -gt 0 ]; then
  reads_work_and_import_fails "read-only folder and catalog" "${as_other[@]}"
else
  echo "skipped: read-only runs (root without setpriv)"
fi
chmod -R u+w p

# A full disk: a small file system of its own, in a mount namespace where
# the system allows one. Reading works; an import fails and changes nothing.
full_disk() {
  mount -t tmpfs -o size=4m quarvel-full disk
  "$quarvel" create-project disk/p > /dev/null
  "$quarvel" import-las-asset disk/p "$sample" "GR run" > /dev/null
  "$quarvel" project-summary disk/p > disk-summary.expected
  head -c 8M /dev/zero > disk/fill 2> /dev/null || true
  local before
  before="$(snapshot disk/p)"
  expect_eq "$(cat disk-summary.expected)" "$("$quarvel" project-summary disk/p)" "full disk: project-summary"
  "$quarvel" list-project-wells disk/p > /dev/null || fail "full disk: list-project-wells"
  expect_status_1 "full disk: import" "$quarvel" import-las-asset disk/p "$sample" "GR run"
  expect_eq "$before" "$(snapshot disk/p)" "full disk: nothing changed"
}
mkdir disk
if unshare -rm true 2> /dev/null; then
  export quarvel sample work
  unshare -rm bash -c "set -euo pipefail; cd \"\$work\"; $(declare -f full_disk snapshot expect_eq fail expect_status_1); full_disk"
else
  echo "skipped: full disk (no mount namespace)"
fi

# A catalog emptied beside its packages is refused, not taken for a new
# project, and stays as it is; a folder without a catalog is still created.
: > p/catalog.sqlite
before="$(snapshot p)"
catalog_message="Validation error: project catalog 'p/catalog.sqlite' is empty while 'p/assets' holds asset packages"
expect_failure "$catalog_message" "project-summary on an emptied catalog" "$quarvel" project-summary p
expect_failure "$catalog_message" "import into an emptied catalog" "$quarvel" import-las-asset p "$sample"
expect_failure "$catalog_message" "create-project over an emptied catalog" "$quarvel" create-project p
expect_eq "$before" "$(snapshot p)" "emptied catalog: nothing changed"
mkdir fresh
"$quarvel" create-project fresh > /dev/null
[ -s fresh/catalog.sqlite ] || fail "create-project made no catalog"

# Out of memory ends as every other failure.
if (ulimit -v 200000 && "$quarvel" operation-catalog > /dev/null 2>&1); then
  expect_failure "I/O error: Cannot allocate memory (os error 12)" "out of memory" \
    bash -c 'ulimit -v 200000 && exec "$0" inspect-file /dev/zero' "$quarvel"
else
  echo "skipped: out of memory (the binary does not start under a small address space)"
fi

# A package import whose write fails (files limited to 1 KiB) leaves no
# folder, so the same command then succeeds; an existing folder is refused.
mkdir out
expect_failure "I/O error: File too large (os error 27)" "import with a failing write" \
  bash -c 'trap "" XFSZ && ulimit -f 1 && exec "$0" import "$1" out/a.laspkg' "$quarvel" "$sample"
expect_eq "" "$(ls -A out)" "the failed import left nothing"
"$quarvel" import "$sample" out/a.laspkg > /dev/null
[ -s out/a.laspkg/curves.parquet ] || fail "the retried import wrote no package"
before="$(snapshot out)"
expect_failure "Storage error: output directory 'out/a.laspkg' already exists" "import into an existing folder" \
  "$quarvel" import "$sample" out/a.laspkg
expect_eq "$before" "$(snapshot out)" "the refused import changed nothing"
echo "ok"
