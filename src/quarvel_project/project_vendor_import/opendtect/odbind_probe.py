"""Asks OpendTect's Python bindings (ODBind) whether they load, list the
survey under a data root, and open one 3D volume. Prints one JSON document
(keys sorted) and exits 0 when the status is "ok", else 1.

  --basedir DIR      the OpendTect data root (required)
  --survey NAME      the survey directory name (required)
  --odbind-root DIR  the folder holding the odbind package (optional)
  --volume NAME      a 3D seismic volume to open (optional)
  --indent N         indentation of the output (default 2)
"""

import argparse
import json
import math
import os
import sys


def error_record(exc):
    return {"type": type(exc).__name__, "message": str(exc)}


def plain(value):
    """The value in a form json can always write: non-finite floats become
    null, array-like values (numpy) their tolist(), anything else its text."""
    if value is None or isinstance(value, (bool, str)):
        return value
    if isinstance(value, int):
        return value
    if isinstance(value, float):
        return value if math.isfinite(value) else None
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    tolist = getattr(value, "tolist", None)
    if callable(tolist):
        try:
            return plain(tolist())
        except Exception:
            pass
    return str(value)


def finish(result, indent):
    sys.stdout.write(json.dumps(plain(result), sort_keys=True, indent=indent, allow_nan=False) + "\n")
    sys.stdout.flush()
    sys.exit(0 if result.get("status") == "ok" else 1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--basedir", required=True)
    parser.add_argument("--survey", required=True)
    parser.add_argument("--odbind-root")
    parser.add_argument("--volume")
    parser.add_argument("--indent", type=int, default=2)
    args = parser.parse_args()

    if args.odbind_root:
        root = os.path.expanduser(args.odbind_root)
        if root not in sys.path:
            sys.path.insert(0, root)

    result = {"basedir": os.path.expanduser(args.basedir), "survey": args.survey, "status": "ok"}
    try:
        from odbind.survey import Survey
    except Exception as exc:
        result["status"] = "import_error"
        result["error"] = error_record(exc)
        finish(result, args.indent)

    try:
        result["surveyNames"] = Survey.names(args.basedir)
        survey = Survey(args.survey, args.basedir)
        result["surveyInfo"] = survey.info()
        result["has2d"] = survey.has2d
        result["has3d"] = survey.has3d
        result["surveyType"] = survey.survey_type
    except Exception as exc:
        result["status"] = "survey_error"
        result["error"] = error_record(exc)
        finish(result, args.indent)

    names = {}
    for group in ("Seismic Data", "Geometry", "Well"):
        try:
            names[group] = survey.get_object_names(group)
        except Exception as exc:
            names[group] = {"error": error_record(exc)}
    result["objectNames"] = names

    if args.volume:
        volume = {"name": args.volume}
        try:
            volume["hasObject"] = survey.has_object(args.volume, "Seismic Data")
        except Exception as exc:
            volume["hasObjectError"] = error_record(exc)
        try:
            volume["objectInfo"] = survey.get_object_info(args.volume, "Seismic Data")
        except Exception as exc:
            volume["objectInfoError"] = error_record(exc)
        try:
            from odbind.seismic3d import Seismic3D
        except Exception as exc:
            volume["openStatus"] = "import_error"
            volume["importError"] = error_record(exc)
        else:
            try:
                cube = Seismic3D(survey, args.volume)
                volume["shape"] = list(cube.shape)
                ranges = cube.ranges
                volume["ranges"] = {"inl": list(ranges.inlrg), "crl": list(ranges.crlrg), "z": list(ranges.zrg)}
                volume["components"] = cube.comp_names
                volume["openStatus"] = "ok"
            except Exception as exc:
                volume["openStatus"] = "error"
                volume["openError"] = error_record(exc)
        result["volumeProbe"] = volume

    finish(result, args.indent)


main()
