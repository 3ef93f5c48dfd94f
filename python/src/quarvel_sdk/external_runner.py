"""Runner of external Python operators.

Quarvel starts this module once per external compute run, as

    python -m quarvel_sdk.external_runner --entrypoint TEXT --manifest-dir DIR

in the folder DIR that holds the package's "operator-package.json", with the
folder of the ``quarvel_sdk`` package first on ``PYTHONPATH``. Only the
standard library is used.

The contract for package authors:

* Standard input holds one request document, compact JSON::

      {"operator_id": "...", "package_name": "...", "package_version": "...",
       "parameters": {"name": {"Number": 3.0}, ...},
       "payload": {"kind": "log", "inputs": {...}, "output_mnemonic": null}}

  The payload's "kind" is "log" (``inputs`` maps each input name to a curve
  with ``curve_name``, ``original_mnemonic``, ``unit``, ``semantic_type``,
  ``depths`` and ``values``; a missing sample is null) or one of
  "trajectory", "top_set", "pressure_observation", "drilling_observation"
  (``rows``, all rows of the asset in order). ``parameters`` holds only what
  the caller gave.

* The entrypoint is found relative to DIR, in this order: a file (a path
  such as ``operator.py`` or ``src/op.py``), the same path with ".py" added,
  a package folder (holding ``__init__.py``), and otherwise a module name
  imported with DIR first on the import path (``tools.ops`` or a module
  installed into the package's environment). An absolute path is used as it
  stands.

* The entrypoint module defines ``run(request)``. It receives the whole
  request as plain Python values and returns the payload of the answer: for
  a log, ``{"kind": "log", "computed_curve": {"curve_name": ...,
  "original_mnemonic": ..., "unit": ..., "description": ...,
  "semantic_type": ..., "values": [...]}}`` with one value per input sample;
  for rows, ``{"kind": <the same kind>, "rows": [...]}``. A NaN or infinite
  number in the payload is sent as null (a missing value).

* The runner writes ``{"payload": <what run returned>}`` on standard output
  and exits 0. Anything the operator prints goes to standard error, so it
  cannot spoil the answer. When loading or running the operator raises, the
  traceback goes to standard error and the runner exits 1; Quarvel then
  reports the run as failed with that text.
"""

import argparse
import importlib
import importlib.util
import json
import math
import os
import sys
import traceback


def _finite_or_none(value):
    if isinstance(value, float):
        return value if math.isfinite(value) else None
    if isinstance(value, dict):
        return {k: _finite_or_none(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_finite_or_none(v) for v in value]
    return value


def _load_file(path, name):
    spec = importlib.util.spec_from_file_location(name, path)
    if spec is None or spec.loader is None:
        raise ImportError("cannot load operator entrypoint %r" % path)
    module = importlib.util.module_from_spec(spec)
    sys.modules[name] = module
    spec.loader.exec_module(module)
    return module


def _load_package(folder):
    init = os.path.join(folder, "__init__.py")
    if not os.path.isfile(init):
        raise ImportError("operator entrypoint folder %r has no __init__.py" % folder)
    name = os.path.basename(os.path.normpath(folder)) or "quarvel_operator"
    spec = importlib.util.spec_from_file_location(name, init, submodule_search_locations=[folder])
    module = importlib.util.module_from_spec(spec)
    sys.modules[name] = module
    spec.loader.exec_module(module)
    return module


def load_entrypoint(entrypoint, manifest_dir):
    """The module an entrypoint text names, relative to the manifest folder."""
    path = entrypoint if os.path.isabs(entrypoint) else os.path.join(manifest_dir, entrypoint)
    if os.path.isfile(path):
        return _load_file(path, "quarvel_operator_entrypoint")
    if os.path.isfile(path + ".py"):
        return _load_file(path + ".py", "quarvel_operator_entrypoint")
    if os.path.isdir(path):
        return _load_package(path)
    if manifest_dir not in sys.path:
        sys.path.insert(0, manifest_dir)
    return importlib.import_module(entrypoint)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="quarvel_sdk.external_runner")
    parser.add_argument("--entrypoint", required=True)
    parser.add_argument("--manifest-dir", required=True)
    args = parser.parse_args(argv)

    answer = sys.stdout
    try:
        request = json.loads(sys.stdin.buffer.read().decode("utf-8"))
        # What the operator prints must not mix with the answer.
        sys.stdout = sys.stderr
        module = load_entrypoint(args.entrypoint, os.path.abspath(args.manifest_dir))
        run = getattr(module, "run", None)
        if not callable(run):
            raise AttributeError("operator entrypoint %r defines no run(request)" % args.entrypoint)
        payload = run(request)
        try:
            text = json.dumps({"payload": payload}, separators=(",", ":"), allow_nan=False)
        except ValueError:  # a NaN or infinity somewhere: walk it only then
            text = json.dumps({"payload": _finite_or_none(payload)}, separators=(",", ":"), allow_nan=False)
    except BaseException:  # the runner's whole job is to report it
        sys.stdout = answer
        traceback.print_exc(file=sys.stderr)
        sys.stderr.flush()
        return 1
    sys.stdout = answer
    answer.write(text)
    answer.write("\n")
    answer.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
