#!/usr/bin/env bash
# The twenty built-in log functions through run-project-compute on a
# generated 10,000-row log with nulls, each derived curve read back with
# DuckDB and compared bit for bit with the NumPy references.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$1"
/usr/bin/python3 "$QUARVEL_TEST_FIXTURES/compute/project_runs_check.py" "$quarvel" "$work" \
  "$QUARVEL_SOURCE_ROOT/tests/peers" || fail "derived curves differ from the references"
