#!/usr/bin/python3
"""Fails when an include runs against the floor order.

Between libraries: a library includes only itself and the floors below it
(and, on its own floor, only the floor-mates listed in SAME_FLOOR).

Inside the project library: each folder sits on a floor and includes only
its own folder and the floors below; every folder not listed is a workflow
(seismic, compute, well folders, vendors and the rest), which may include
the catalog and everything below but no other workflow unless WORKFLOW_USES
says so, and never the SQLite wrapper, the schema or the catalog's connection
accessor: workflows reach the catalog through its operations, never through
the connection. A workflow listed in SPLIT_WORKFLOWS is a group of
sub-folders, each a workflow of its own with its own uses.

Run from anywhere: scripts/check_includes.py [source root]
"""

import os
import re
import sys

LIBRARY_FLOORS = [
    ["quarvel_platform"],
    # The parallel back end: a shared object of its own on top of the
    # platform's interface to it.
    ["quarvel_core", "quarvel_parallel_tbb"],
    ["quarvel_parser", "quarvel_package"],
    ["quarvel_compute", "quarvel_operators", "quarvel_seismic"],
    ["quarvel_seismic_io", "quarvel_seismic_runtime"],
    ["quarvel_project"],
    ["quarvel_cli"],
]
# Floor-mates a library may include (never the other way round).
SAME_FLOOR = {
    "quarvel_package": {"quarvel_parser"},
    "quarvel_compute": {"quarvel_operators"},
    "quarvel_seismic": {"quarvel_compute", "quarvel_operators"},
    "quarvel_seismic_runtime": {"quarvel_seismic_io"},
}

# Folders of the project library, lowest first.
PROJECT_FLOORS = [
    ("project_contracts", "documents exchanged with callers"),
    ("project/base", "vocabulary, SQLite wrapper, schema, records, manifests"),
    ("project_assets", "asset tables and depth codes"),
    ("project/packages", "asset package formats and manifests"),
    ("project/catalog", "QuarvelProject and the catalog units that own the SQL"),
]
WORKFLOW_FLOOR = len(PROJECT_FLOORS)
# Top-level workflow folders whose sub-folders are workflows of their own.
SPLIT_WORKFLOWS = {"project_vendor_import"}
# Workflows that build on another workflow.
WORKFLOW_USES = {
    "project/well_views": {"project/wells"},
    "project/compute": {"project/wells", "project/well_views", "project/imports", "project/seismic"},
    # The vendor import: the documents and helpers both sides share, below
    # the connectors, below the entry points that dispatch to them. Vendor
    # objects are published through the imports (raw source bundles from the
    # shared helpers); Petrel horizon points and OpendTect volumes go into
    # survey assets.
    "project_vendor_import/common": {"project/imports"},
    "project_vendor_import/petrel": {"project_vendor_import/common", "project/imports", "project/seismic"},
    "project_vendor_import/opendtect": {"project_vendor_import/common", "project/imports", "project/seismic"},
    "project_vendor_import/dispatch": {
        "project_vendor_import/common",
        "project_vendor_import/petrel",
        "project_vendor_import/opendtect",
    },
    # Tops files are published through the imports.
    "project_well_import": {"project/imports"},
    # Section overlays project resolved trajectories onto surveys with the
    # well math, in time through the wellbore's time-depth model.
    "project/survey_map": {"project/wells", "project/well_views"},
}
# Only these floors hold the connection.
CATALOG_ONLY = {
    "quarvel_project/project/base/sqlite.hpp",
    "quarvel_project/project/base/schema.hpp",
    "quarvel_project/project/catalog/catalog_connection.hpp",
}

# Headers the build generates, open to every library.
GENERATED = {"quarvel_source_root.hpp"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def library_floor(lib):
    for i, floor in enumerate(LIBRARY_FLOORS):
        if lib in floor:
            return i
    return None


def project_folder(rel):
    """The floor folder of a path below src/quarvel_project/, and its floor."""
    for i, (folder, _) in enumerate(PROJECT_FLOORS):
        if rel == folder or rel.startswith(folder + "/"):
            return folder, i
    parts = rel.split("/")
    # A workflow: "project/<name>", a sub-folder "<group>/<name>" of a split
    # workflow, or a top-level "<name>" folder of its own. A file directly in
    # a split workflow's folder is the folder itself, which may use nothing.
    split = parts[0] == "project" or parts[0] in SPLIT_WORKFLOWS
    folder = "/".join(parts[:2]) if split and len(parts) >= 2 else parts[0]
    return folder, WORKFLOW_FLOOR


def check(root):
    errors = []
    src = os.path.join(root, "src")
    for dirpath, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith((".hpp", ".cpp")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, src)
            lib = rel.split("/")[0] if "/" in rel else None
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for match in INCLUDE.finditer(text):
                target = match.group(1)
                line = text.count("\n", 0, match.start()) + 1
                where = f"src/{rel}:{line}: includes {target}"
                target_lib = target.split("/")[0]
                if not target_lib.startswith("quarvel_") or target in GENERATED:
                    continue
                if library_floor(target_lib) is None:
                    errors.append(f"{where}: library {target_lib} is not in the floor table of scripts/check_includes.py")
                    continue
                if lib is None:  # the program's entry point sits above every library
                    continue
                if library_floor(lib) is None:
                    errors.append(f"src/{rel}: library {lib} is not in the floor table of scripts/check_includes.py")
                    break
                if target_lib != lib:
                    if library_floor(target_lib) > library_floor(lib) or (
                        library_floor(target_lib) == library_floor(lib) and target_lib not in SAME_FLOOR.get(lib, set())
                    ):
                        errors.append(f"{where}: {lib} may not include {target_lib} (floor order)")
                    continue
                # Tests and their support headers may build any project they need.
                if lib != "quarvel_project" or name.endswith(("_test.cpp", "_test_support.hpp")):
                    continue
                own, own_floor = project_folder(os.path.dirname(rel.split("/", 1)[1]))
                other, other_floor = project_folder(os.path.dirname(target.split("/", 1)[1]))
                if other == own:
                    continue
                if other_floor > own_floor:
                    errors.append(f"{where}: {own} (floor {own_floor}) may not include {other} (floor {other_floor})")
                elif other_floor == WORKFLOW_FLOOR and own_floor == WORKFLOW_FLOOR and other not in WORKFLOW_USES.get(own, set()):
                    errors.append(f"{where}: workflow {own} may not include workflow {other} (add it to WORKFLOW_USES)")
                elif own_floor == WORKFLOW_FLOOR and target in CATALOG_ONLY:
                    errors.append(f"{where}: workflow {own} may not hold the catalog connection")
    return errors


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    errors = check(root)
    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        print(f"include check: {len(errors)} include(s) against the floor order", file=sys.stderr)
        return 1
    print("include check: every include follows the floor order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
