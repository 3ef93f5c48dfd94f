#!/usr/bin/env bash
# Runs fuzz targets built by fuzz/build.sh, each for a while from its seeds
# (fuzz/targets.sh): a crash, a leak, undefined behaviour or an input that
# takes longer than FUZZ_INPUT_TIMEOUT seconds (default 25) fails the run
# and leaves the input in out_dir/artifacts.
#   fuzz/run.sh out_dir seconds [target...]
# JOBS targets run at once (default 1); FUZZ_RUNS bounds the inputs of each
# run (default: only the time). New inputs go to out_dir/corpus-<target>,
# which later runs start from too.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="$(cd "$1" && pwd)"
seconds="$2"
shift 2
source "$here/targets.sh"
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=("${fuzz_targets[@]}")
mkdir -p "$out/artifacts"

run_one() {  # target: its log in out_dir/fuzz_<target>.log, its status in .status
  local t="$1" seeds="$out/seeds-$1" log="$out/fuzz_$1.log"
  rm -rf "$seeds"
  mkdir -p "$seeds" "$out/corpus-$t"
  if declare -F "seeds_$t" > /dev/null; then "seeds_$t" "$seeds"; fi
  local status=0
  # shellcheck disable=SC2086
  "$out/fuzz_$t" -max_total_time="$seconds" ${FUZZ_RUNS:+-runs="$FUZZ_RUNS"} -timeout="${FUZZ_INPUT_TIMEOUT:-25}" \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/artifacts/$t-" ${fuzz_options[$t]:-} \
    "$out/corpus-$t" "$seeds" > "$log" 2>&1 || status=$?
  echo "$status $(ls "$seeds" | wc -l)" > "$log.status"
}

started=$SECONDS
for t in "${targets[@]}"; do
  [ -x "$out/fuzz_$t" ] || { echo "fuzz/run.sh: no $out/fuzz_$t (fuzz/build.sh builds it)" >&2; exit 1; }
  rm -f "$out/fuzz_$t.log.status"
  run_one "$t" &
  while [ "$(jobs -rp | wc -l)" -ge "${JOBS:-1}" ]; do wait -n || true; done
done
wait

failed=()
for t in "${targets[@]}"; do
  log="$out/fuzz_$t.log"
  read -r status seeds < "$log.status" || status=1
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  if [ "$status" -eq 0 ]; then
    echo "fuzz_$t: ${runs:-?} inputs in at most $seconds s, from $seeds seeds"
  else
    echo "fuzz_$t: FAILED (status $status):" >&2
    tail -n 40 "$log" >&2
    failed+=("$t")
  fi
done
echo "fuzz runs: $((SECONDS - started)) s for ${#targets[@]} targets, ${JOBS:-1} at a time"
echo "fuzz: $((${#targets[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz targets with findings: ${failed[*]} (inputs in $out/artifacts)" >&2
  exit 1
fi
