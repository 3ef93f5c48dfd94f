#!/usr/bin/env bash
# list-project-wells and list-project-wellbores end to end, on catalogs whose
# rows were written by hand with the sqlite3 tool (a current one and an older
# one that the open migrates).
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
cd "$work"

# A minimal asset manifest for a catalog row.
manifest() {  # kind asset collection wellbore
  printf '{"asset_kind":"%s","asset_schema_version":"0.1.0","logical_asset_id":"logical_%s","storage_asset_id":"%s","well_id":"well_b","wellbore_id":"%s","asset_collection_id":"%s","source_artifacts":[],"provenance":{"source_path":"s.las","original_filename":"s.las","source_fingerprint":"f","imported_at_unix_seconds":0},"diagnostics":[],"extents":{},"bulk_data_descriptors":[],"reference_metadata":{"identifiers":{"operator_aliases":[]},"depth_reference":"Unknown","unit_system":{}},"created_at_unix_seconds":0,"imported_at_unix_seconds":0}' \
    "$1" "$3" "$2" "$4" "$3"
}

"$quarvel" create-project p > /dev/null
expect_eq "[]" "$("$quarvel" list-project-wells p)" "no wells"
expect_eq "[]" "$("$quarvel" list-project-wellbores p well_none)" "wellbores of an unknown well"

sqlite3 p/catalog.sqlite <<SQL
INSERT INTO wells VALUES ('well_b', 'Beta', 'beta', 'U-2', NULL,
  '{"primary_name":"Beta","uwi":"U-2","api":null,"operator_aliases":["Acme"]}',
  '{"field_name":"Troll","province_state":null,"operator_history":[{"organisation_name":"Acme","source":"las_header"}],"extra":{"k":[1]}}',
  20);
INSERT INTO wells VALUES ('well_a', 'Alpha', 'alpha', NULL, NULL, '{"operator_aliases":[]}', NULL, 10);
INSERT INTO wellbores VALUES ('wb_main', 'well_b', 'main', 'main',
  '{"primary_name":null,"uwi":"U-2","api":null,"operator_aliases":[]}', NULL, NULL, NULL, NULL, NULL, NULL, 21);
INSERT INTO wellbores VALUES ('wb_side', 'well_b', 'ST1', 'st1',
  '{"primary_name":"ST1","uwi":null,"api":null,"operator_aliases":[]}', '{"sequence_number":2,"status":"drilled"}',
  '{"vertical_datum":"KB","azimuth_reference":"grid_north"}', 'asset_t', NULL, 'asset_tops_2', NULL, 22);
INSERT INTO asset_collections VALUES ('c_tops', 'wb_side', 'top_set', 'Tops', 'logical_c_tops', 'bound', 30);
INSERT INTO asset_collections VALUES ('c_traj', 'wb_side', 'trajectory', 'Survey', 'logical_c_traj', 'bound', 30);
INSERT INTO asset_collections VALUES ('c_logs', 'wb_main', 'log', 'Logs', 'logical_c_logs', 'bound', 30);
INSERT INTO assets VALUES ('asset_tops_1', 'logical_c_tops', 'c_tops', 'well_b', 'wb_side', 'top_set', 'superseded',
  'assets/tops/asset_tops_1.quarvel-asset', '$(manifest TopSet asset_tops_1 c_tops wb_side)', 31, NULL, NULL);
INSERT INTO assets VALUES ('asset_tops_2', 'logical_c_tops', 'c_tops', 'well_b', 'wb_side', 'top_set', 'bound',
  'assets/tops/asset_tops_2.quarvel-asset', '$(manifest TopSet asset_tops_2 c_tops wb_side)', 32, NULL, NULL);
INSERT INTO assets VALUES ('asset_t', 'logical_c_traj', 'c_traj', 'well_b', 'wb_side', 'trajectory', 'bound',
  'assets/trajectory/asset_t.quarvel-asset', '$(manifest Trajectory asset_t c_traj wb_side)', 33, NULL, NULL);
SQL

identifiers() {  # indent primary uwi aliases
  printf '%s"identifiers": {\n%s  "primary_name": %s,\n%s  "uwi": %s,\n%s  "api": null,\n%s  "operator_aliases": %s\n%s}' \
    "$1" "$1" "$2" "$1" "$3" "$1" "$1" "$4" "$1"
}

expected_wells="$(cat <<EOF
[
  {
    "well": {
      "id": "well_a",
      "name": "Alpha",
$(identifiers '      ' null null '[]'),
      "metadata": null
    },
    "wellbore_count": 0,
    "asset_count": 0
  },
  {
    "well": {
      "id": "well_b",
      "name": "Beta",
$(identifiers '      ' '"Beta"' '"U-2"' '[
          "Acme"
        ]'),
      "metadata": {
        "field_name": "Troll",
        "block_name": null,
        "basin_name": null,
        "country": null,
        "province_state": null,
        "location_text": null,
        "interest_type": null,
        "operator_history": [
          {
            "organisation_name": "Acme",
            "organisation_id": null,
            "effective_at": null,
            "terminated_at": null,
            "source": "las_header",
            "note": null
          }
        ],
        "default_vertical_measurement_id": null
      }
    },
    "wellbore_count": 2,
    "asset_count": 3
  }
]
EOF
)"
expect_eq "$expected_wells" "$("$quarvel" list-project-wells p)" "list-project-wells"

expected_wellbores="$(cat <<EOF
[
  {
    "wellbore": {
      "id": "wb_side",
      "well_id": "well_b",
      "name": "ST1",
$(identifiers '      ' '"ST1"' null '[]'),
      "metadata": {
        "sequence_number": 2,
        "status": "drilled",
        "purpose": null,
        "trajectory_type": null,
        "parent_wellbore_id": null,
        "target_formation": null,
        "primary_material": null,
        "location_text": null,
        "service_company_name": null,
        "default_vertical_measurement_id": null
      },
      "geometry": {
        "vertical_datum": "KB",
        "azimuth_reference": "grid_north"
      },
      "definitive_trajectory_asset_id": "asset_t",
      "definitive_marker_set_asset_id": null,
      "definitive_top_set_asset_id": "asset_tops_2",
      "active_well_time_depth_model_asset_id": null
    },
    "collection_count": 2,
    "asset_count": 3
  },
  {
    "wellbore": {
      "id": "wb_main",
      "well_id": "well_b",
      "name": "main",
$(identifiers '      ' null '"U-2"' '[]'),
      "metadata": null,
      "geometry": null,
      "definitive_trajectory_asset_id": null,
      "definitive_marker_set_asset_id": null,
      "definitive_top_set_asset_id": null,
      "active_well_time_depth_model_asset_id": null
    },
    "collection_count": 1,
    "asset_count": 0
  }
]
EOF
)"
expect_eq "$expected_wellbores" "$("$quarvel" list-project-wellbores p well_b)" "list-project-wellbores"
expect_eq "[]" "$("$quarvel" list-project-wellbores p well_a)" "a well without wellbores"
expect_eq "[]" "$("$quarvel" list-project-wellbores p 'well_b OR 1=1')" "the identifier is a value, not SQL"

# The printed document ends with exactly one newline.
"$quarvel" list-project-wells p > raw.txt
expect_eq ']' "$(tail -c 2 raw.txt | head -c 1)" "last character"
expect_eq "$(printf '\n' | od -An -c)" "$(tail -c 1 raw.txt | od -An -c)" "final newline"

# A document that does not read fails the whole listing (status 1, nothing on stdout).
sqlite3 p/catalog.sqlite "UPDATE wellbores SET metadata_json = 'null' WHERE id = 'wb_main'"
set +e
"$quarvel" list-project-wellbores p well_b > out.txt 2> err.txt
status=$?
set -e
expect_eq 1 "$status" "status of a bad row"
expect_eq "" "$(cat out.txt)" "no output for a bad row"
expect_eq "Storage error: project catalog error: Conversion error from type Text at index: 0, invalid type: null, expected struct WellboreMetadata at line 1 column 4" \
  "$(cat err.txt)" "message of a bad row"

# No project: the open fails first.
set +e
"$quarvel" list-project-wells nowhere > out.txt 2> err.txt
status=$?
set -e
expect_eq 1 "$status" "status without a project"
expect_eq "" "$(cat out.txt)" "no output without a project"
[ -s err.txt ] || { echo "FAIL: no message without a project" >&2; exit 1; }
[ ! -e nowhere ] || { echo "FAIL: a failed open created folders" >&2; exit 1; }

# Wrong operand counts print the usage with status 0.
"$quarvel" list-project-wells > out.txt 2> err.txt
expect_eq "" "$(cat out.txt)" "usage stdout"
grep -q 'list-project-wellbores <project_root> <well_id>' err.txt || { echo "FAIL: usage text" >&2; exit 1; }
"$quarvel" list-project-wellbores p > /dev/null 2>&1

# An older catalog (no document or pointer columns) gains them on open and lists.
mkdir old
printf '{\n  "schema_version": "0.2.0",\n  "created_at_unix_seconds": 1500000000\n}' > old/quarvel-project.json
sqlite3 old/catalog.sqlite <<'SQL'
CREATE TABLE wells (id TEXT PRIMARY KEY, primary_name TEXT NOT NULL, normalized_name TEXT NOT NULL,
  uwi TEXT, api TEXT, identifiers_json TEXT NOT NULL, created_at_unix_seconds INTEGER NOT NULL);
INSERT INTO wells VALUES ('well_1', 'Old', 'old', 'U', NULL,
  '{"primary_name":"Old","uwi":"U","api":null,"operator_aliases":[]}', 10);
CREATE TABLE wellbores (id TEXT PRIMARY KEY, well_id TEXT NOT NULL, primary_name TEXT NOT NULL,
  normalized_name TEXT NOT NULL, identifiers_json TEXT NOT NULL, created_at_unix_seconds INTEGER NOT NULL);
INSERT INTO wellbores VALUES ('wb_1', 'well_1', 'main', 'main',
  '{"primary_name":"Old","uwi":"U","api":null,"operator_aliases":[]}', 11);
SQL
expected_old="$(cat <<EOF
[
  {
    "well": {
      "id": "well_1",
      "name": "Old",
$(identifiers '      ' '"Old"' '"U"' '[]'),
      "metadata": null
    },
    "wellbore_count": 1,
    "asset_count": 0
  }
]
EOF
)"
expect_eq "$expected_old" "$("$quarvel" list-project-wells old)" "list-project-wells on an older catalog"
expected_old_bores="$(cat <<EOF
[
  {
    "wellbore": {
      "id": "wb_1",
      "well_id": "well_1",
      "name": "main",
$(identifiers '      ' '"Old"' '"U"' '[]'),
      "metadata": null,
      "geometry": null,
      "definitive_trajectory_asset_id": null,
      "definitive_marker_set_asset_id": null,
      "definitive_top_set_asset_id": null,
      "active_well_time_depth_model_asset_id": null
    },
    "collection_count": 0,
    "asset_count": 0
  }
]
EOF
)"
expect_eq "$expected_old_bores" "$("$quarvel" list-project-wellbores old well_1)" "list-project-wellbores on an older catalog"
expect_eq "1" "$(sqlite3 old/catalog.sqlite "SELECT count(*) FROM pragma_table_info('wells') WHERE name = 'metadata_json'")" \
  "wells gained metadata_json"
