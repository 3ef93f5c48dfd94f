#!/usr/bin/env bash
# What a publication names is on stable storage before the catalog commits
# it: each command runs under strace, and flush_order.py checks that every
# file of the new revision and of the visible package is flushed after its
# last write and before the catalog's flush of the publishing commit, that
# the folders their renames changed are flushed too, that the staging entry
# marking the publication is flushed before the commit, and that what the
# publication changes in a package after the commit (a horizon import's
# entries) is flushed before that entry goes. Roads: a LAS
# import, a survey commit with $TMPDIR on the project's file system and on
# another (a tmpfs mounted when the test runs as root, else /dev/shm when it
# is another file system), a trace-local run and a horizon import.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
root="${QUARVEL_SOURCE_ROOT}"
requests="$root/examples/requests"
checker="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/flush_order.py"
command -v strace > /dev/null || fail "strace is not installed"
cd "$work"
# The request documents name paths relative to this folder.
/usr/bin/python3 "$root/examples/make_seismic_sample.py" . 2> /dev/null
mkdir tmp
export TMPDIR="$work/tmp"
"$quarvel" create-project project > /dev/null
catalog="$work/project/catalog.sqlite"

# Runs one command under strace; prints its standard output.
traced() {  # log command...
  local log="$1"
  shift
  strace -f -tt -y -qq -o "$log" -e trace=%file,%desc "$@"
}

# The new asset's revision and package, and the folders they were renamed into.
check_published() {  # log asset label
  local log="$1" asset="$2" label="$3" pkg snap
  pkg="$work/project/$(sqlite3 "$catalog" "SELECT package_rel_path FROM assets WHERE id = '$asset'")"
  snap="$work/project/$(sqlite3 "$catalog" "SELECT json_extract(revision_json, '$.package_snapshot_rel_path')
                                            FROM asset_revisions WHERE asset_id = '$asset'
                                            ORDER BY created_at_unix_seconds DESC, rowid DESC LIMIT 1")"
  [ -d "$pkg" ] && [ -d "$snap" ] || fail "$label: package or revision missing"
  local faults
  if ! faults="$(/usr/bin/python3 "$checker" "$log" "$catalog" --dir "$(dirname "$pkg")" --dir "$(dirname "$snap")" \
    --entry "$work/project/.quarvel/staging/$asset" "$pkg" "$snap")"; then
    fail "$label: $faults"
  fi
}

# ---- a LAS import
out="$(traced las.log "$quarvel" import-las-asset project "$root/examples/sample.las" "GR run")"
check_published las.log "$(jq -r .asset.id <<< "$out")" "LAS import"

# ---- a survey commit, $TMPDIR on the project's file system
commit_survey() {  # log label
  local out
  out="$(traced "$1" "$quarvel" vendor-commit "$requests/vendor-commit.json")"
  survey="$(jq -r '.importedAssets[0].assetId' <<< "$out")"
  [ -n "$survey" ] && [ "$survey" != null ] || fail "$2: no survey committed"
  check_published "$1" "$survey" "$2"
}
commit_survey survey.log "survey commit"

# ---- the same with $TMPDIR on another file system
other=""
if [ "$(id -u)" = 0 ] && mkdir -p "$work/tmpfs" && mount -t tmpfs -o size=64m tmpfs "$work/tmpfs" 2> /dev/null; then
  other="$work/tmpfs"
  trap 'umount "$work/tmpfs" 2> /dev/null || true; rm -rf "$work"' EXIT
elif [ -d /dev/shm ] && [ "$(stat -c %d /dev/shm)" != "$(stat -c %d "$work")" ]; then
  other="$(mktemp -d /dev/shm/quarvel-durability.XXXXXX)"
  trap 'rm -rf "$other" "$work"' EXIT
fi
if [ -n "$other" ]; then
  TMPDIR="$other" commit_survey survey-other.log "survey commit, \$TMPDIR on another file system"
else
  echo "durability test: no second file system for \$TMPDIR, that road skipped"
fi

# ---- a trace-local run
sed "s/@SURVEY@/$survey/g" "$requests/run-project-trace-local-processing.json" > run.json
out="$(traced run.log "$quarvel" run-project-trace-local-processing project run.json)"
check_published run.log "$(jq -r .asset.id <<< "$out")" "trace-local run"

# ---- a horizon import into the survey: a new revision of the same asset
sed "s/@SURVEY@/$survey/g" "$requests/vendor-commit.horizons.json" > horizons.json
traced horizons.log "$quarvel" vendor-commit horizons.json > /dev/null
check_published horizons.log "$survey" "horizon import"

echo "durability test: every road flushed before its commit"
