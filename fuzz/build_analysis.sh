#!/usr/bin/env bash
# Builds the analysis request fuzz target: fuzz/build.sh analysis.
#   fuzz/build_analysis.sh [out_dir]   then   fuzz/run.sh out_dir 600 analysis
# (its seeds, one request per method, come from fuzz/targets.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/build.sh" "${1:-$(dirname "$here")/build-fuzz}" analysis
