#!/usr/bin/env bash
# The project commands end to end: create-project, open-project,
# project-summary and list-project-surveys on real folders.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
cd "$work"

summary_of() {  # root wells wellbores collections assets
  printf '{\n  "root": "%s",\n  "catalog_path": "%s/catalog.sqlite",\n  "manifest_path": "%s/quarvel-project.json",\n  "well_count": %s,\n  "wellbore_count": %s,\n  "asset_collection_count": %s,\n  "asset_count": %s\n}' \
    "$1" "$1" "$1" "$2" "$3" "$4" "$5"
}

# create-project on a relative root keeps the root's form in every path.
out="$("$quarvel" create-project p/q)"
expect_eq "$(summary_of p/q 0 0 0 0)" "$out" "create-project output for a relative root"
[ -d p/q/assets ] || fail "assets folder missing"
[ -f p/q/catalog.sqlite ] || fail "catalog missing"
[ ! -e p/q/.quarvel ] || fail ".quarvel must not be created by create-project"

# The printed document ends with exactly one newline.
"$quarvel" project-summary p/q > raw.txt
[ "$(tail -c 1 raw.txt | od -An -c | tr -d ' ')" = '\n' ] || fail "missing final newline"
[ "$(tail -c 2 raw.txt | od -An -c | tr -d ' ')" = '}\n' ] || fail "more than one final newline"

expect_eq "$(summary_of p/q 0 0 0 0)" "$("$quarvel" open-project p/q)" "open-project output"
expect_eq "$(summary_of p/q 0 0 0 0)" "$("$quarvel" project-summary p/q)" "project-summary output"
expect_eq "$(summary_of "$work/abs" 0 0 0 0)" "$("$quarvel" create-project "$work/abs")" "absolute root"
expect_eq "[]" "$("$quarvel" list-project-surveys p/q)" "list-project-surveys on a new project"

# The manifest as written by create-project.
manifest="$(cat p/q/quarvel-project.json)"
created="$(sed -n 's/^  "created_at_unix_seconds": \([0-9]*\),$/\1/p' p/q/quarvel-project.json)"
[ -n "$created" ] || fail "creation time missing in: $manifest"
expect_eq "$(printf '{\n  "schema_version": "0.6.0",\n  "created_at_unix_seconds": %s,\n  "operator_lock": {\n    "schema_version": 1,\n    "packages": []\n  }\n}' "$created")" \
  "$manifest" "project manifest"

# A second create-project keeps a readable manifest and every catalog row.
sqlite3 p/q/catalog.sqlite "INSERT INTO wells VALUES ('well_1','Alpha','alpha',NULL,NULL,'{\"primary_name\":\"Alpha\",\"uwi\":null,\"api\":null,\"operator_aliases\":[]}',NULL,1)"
sqlite3 p/q/catalog.sqlite "INSERT INTO wellbores (id, well_id, primary_name, normalized_name, identifiers_json, created_at_unix_seconds) VALUES ('wb_1','well_1','Alpha','alpha','{\"primary_name\":\"Alpha\",\"uwi\":null,\"api\":null,\"operator_aliases\":[]}',1)"
cp p/q/quarvel-project.json before.json
sleep 1
expect_eq "$(summary_of p/q 1 1 0 0)" "$("$quarvel" create-project p/q)" "create-project over an existing project"
cmp -s before.json p/q/quarvel-project.json || fail "create-project rewrote a readable manifest"

# Failures: no manifest (status 1, message on stderr, nothing on stdout).
set +e
"$quarvel" open-project nowhere/at/all > out.txt 2> err.txt
status=$?
set -e
expect_eq 1 "$status" "status of open-project without a project"
expect_eq "" "$(cat out.txt)" "stdout of a failed command"
expect_eq "Validation error: project manifest not found at 'nowhere/at/all/quarvel-project.json'" "$(cat err.txt)" \
  "open-project without a project"
[ ! -e nowhere ] || fail "a failed open created folders"

mkdir broken
printf '{"schema_version":"0.6.0"}' > broken/quarvel-project.json
set +e
"$quarvel" project-summary broken > out.txt 2> err.txt
status=$?
set -e
expect_eq 1 "$status" "status for a malformed manifest"
expect_eq "Serialization error: missing field \`created_at_unix_seconds\` at line 1 column 26" "$(cat err.txt)" \
  "malformed manifest"
set +e
"$quarvel" list-project-surveys broken > out.txt 2> err.txt
status=$?
set -e
expect_eq 1 "$status" "list-project-surveys opens the project first"

# An older catalog and manifest, made by the sqlite3 tool, open and migrate.
mkdir old
printf '{\n  "schema_version": "0.2.0",\n  "created_at_unix_seconds": 1500000000\n}' > old/quarvel-project.json
sqlite3 old/catalog.sqlite <<'SQL'
CREATE TABLE wells (id TEXT PRIMARY KEY, primary_name TEXT NOT NULL, normalized_name TEXT NOT NULL,
  uwi TEXT, api TEXT, identifiers_json TEXT NOT NULL, created_at_unix_seconds INTEGER NOT NULL);
INSERT INTO wells VALUES ('well_1', 'Alpha', 'alpha', NULL, NULL,
  '{"primary_name":"Alpha","uwi":null,"api":null,"operator_aliases":[]}', 10);
CREATE TABLE wellbores (id TEXT PRIMARY KEY, well_id TEXT NOT NULL, primary_name TEXT NOT NULL,
  normalized_name TEXT NOT NULL, identifiers_json TEXT NOT NULL, created_at_unix_seconds INTEGER NOT NULL);
INSERT INTO wellbores VALUES ('wb_1', 'well_1', 'Alpha', 'alpha',
  '{"primary_name":"Alpha","uwi":null,"api":null,"operator_aliases":[]}', 11);
SQL
expect_eq "$(summary_of old 1 1 0 0)" "$("$quarvel" open-project old)" "open-project on an older catalog"
expect_eq "id|well_id|primary_name|normalized_name|identifiers_json|created_at_unix_seconds|metadata_json|geometry_json|definitive_trajectory_asset_id|definitive_marker_set_asset_id|definitive_top_set_asset_id|active_well_time_depth_model_asset_id" \
  "$(sqlite3 old/catalog.sqlite "SELECT group_concat(name, '|') FROM pragma_table_info('wellbores')")" "migrated wellbore columns"
expect_eq "0.6.0" "$(sqlite3 old/catalog.sqlite "SELECT value FROM project_meta WHERE key = 'schema_version'")" "schema version row"
expect_eq "9" "$(sqlite3 old/catalog.sqlite "SELECT count(*) FROM sqlite_master WHERE type = 'table'")" "table count"
expect_eq "$(printf '{\n  "schema_version": "0.2.0",\n  "created_at_unix_seconds": 1500000000\n}')" \
  "$(cat old/quarvel-project.json)" "open never rewrites the manifest"

# A wrong operand count prints the usage with status 0.
set +e
"$quarvel" create-project > out.txt 2> err.txt
status=$?
set -e
expect_eq 0 "$status" "usage status"
expect_eq "" "$(cat out.txt)" "usage stdout"
grep -q "create-project <project_root>" err.txt || fail "usage text missing"

echo "project e2e: ok"
