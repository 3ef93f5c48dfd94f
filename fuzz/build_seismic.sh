#!/usr/bin/env bash
# Builds the seismic fuzz targets: fuzz/build.sh with those names
# (fuzz/targets.sh lists what each links).
#   fuzz/build_seismic.sh [out_dir]   then   out_dir/fuzz_qmvol corpus -max_total_time=600, ...
#                                            out_dir/fuzz_segy corpus -max_len=65536 -max_total_time=600
# fuzz/run.sh out_dir SECONDS segy runs one from its seeds (the generated
# SEG-Y fixtures behind one option byte).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec "$here/build.sh" "${1:-$(dirname "$here")/build-fuzz}" qmvol seismic_metadata qmgath horizon_xyz horizon_manifest \
  segy gather seismic_processing_requests
