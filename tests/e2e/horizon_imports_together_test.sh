#!/usr/bin/env bash
# Horizon imports into one survey at the same moment (vendor-commit of six
# Petrel exports, each with its own horizon, and targetSurveyAssetId): each
# waits for the one ahead of it and builds on what it committed, so every
# import succeeds, the survey ends with all six horizons, and its revisions
# form one line, each the parent of the next.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
commit_sample_survey project
db=project/catalog.sqlite
folder="horizons/Seismic Interpretation (time)"

imports=6
for i in $(seq 1 "$imports"); do
  cp "$folder/Anticline.dat" "$folder/H$i.dat"
  sed -e "s/@SURVEY@/$survey/g" -e "s/Anticline\.dat/H$i.dat/g" "$ex/vendor-commit.horizons.json" > "commit.$i.json"
done
rm "$folder/Anticline.dat"

rm -f gate
pids=()
for i in $(seq 1 "$imports"); do
  (while [ ! -e gate ]; do sleep 0.005; done
    exec "$quarvel" vendor-commit "commit.$i.json" > "out.$i" 2> "err.$i") &
  pids+=($!)
done
touch gate
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || { cat "err.$((i + 1))" >&2; fail "import $((i + 1)) failed"; }
done

pkg="project/$(sqlite3 "$db" "SELECT package_rel_path FROM assets WHERE id = '$survey'")"
expect_eq "h1 h2 h3 h4 h5 h6" "$(jq -r '[.horizons[].id] | sort | join(" ")' "$pkg/store/horizons/manifest.json")" \
  "horizons of the survey"
expect_eq "$((imports + 1))" "$(sqlite3 "$db" "SELECT count(*) FROM asset_revisions WHERE asset_id = '$survey'")" \
  "one revision per import"
# One line: one revision without a parent, and no parent shared by two.
expect_eq "1" "$(sqlite3 "$db" "SELECT count(*) FROM asset_revisions WHERE asset_id = '$survey'
                                AND parent_revision_id IS NULL")" "revisions without a parent"
expect_eq "" "$(sqlite3 "$db" "SELECT parent_revision_id FROM asset_revisions WHERE asset_id = '$survey'
                               AND parent_revision_id IS NOT NULL GROUP BY parent_revision_id HAVING count(*) > 1")" \
  "a parent revision with two children"
expect_eq ok "$(sqlite3 "$db" 'PRAGMA integrity_check')" "integrity_check"
expect_eq "" "$(ls -A project/.quarvel/staging)" "staging left empty"
echo "horizon imports together: $imports imports into one survey, all kept"
