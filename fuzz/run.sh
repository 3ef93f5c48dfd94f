#!/usr/bin/env bash
# Runs fuzz targets built by fuzz/build.sh, each for a while from its seeds
# (fuzz/targets.sh): a crash, a leak, undefined behaviour or an input that
# takes longer than FUZZ_INPUT_TIMEOUT seconds (default 25) fails the run
# and leaves the input in out_dir/artifacts.
#   fuzz/run.sh out_dir seconds [target...]
# JOBS targets run at once (default 1); FUZZ_RUNS bounds the inputs of each
# run (default: only the time). FUZZ_LEVELS names the processor levels
# (quarvel_platform/cpu) each target runs at, one after the other, each
# LEVEL or LEVEL:SECONDS (its own time): "widest" (the default) leaves
# QUARVEL_CPU_LEVEL unset, any other level is its value. New inputs go to
# out_dir/corpus-<target>, which later runs (and levels) start from too.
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

declare -a levels=() level_seconds=()
for entry in ${FUZZ_LEVELS:-widest}; do
  levels+=("${entry%%:*}")
  if [[ "$entry" == *:* ]]; then level_seconds+=("${entry#*:}"); else level_seconds+=("$seconds"); fi
done

# A run's name: the target, and the level unless it is the widest.
run_name() { if [ "$2" = widest ]; then echo "$1"; else echo "$1-$2"; fi; }

run_one() {  # target level seconds first: its log in out_dir/fuzz_<run>.log, its status in .status
  local t="$1" level="$2" time="$3" name
  name="$(run_name "$1" "$2")"
  local seeds="$out/seeds-$t" log="$out/fuzz_$name.log"
  # The seeds are written once, for the first level.
  if [ "$4" = first ]; then
    rm -rf "$seeds"
    mkdir -p "$seeds"
    if declare -F "seeds_$t" > /dev/null; then "seeds_$t" "$seeds"; fi
  fi
  mkdir -p "$out/corpus-$t"
  local status=0 cap=()
  [ "$level" = widest ] || cap=(env "QUARVEL_CPU_LEVEL=$level")
  # shellcheck disable=SC2086
  "${cap[@]}" "$out/fuzz_$t" -max_total_time="$time" ${FUZZ_RUNS:+-runs="$FUZZ_RUNS"} \
    -timeout="${FUZZ_INPUT_TIMEOUT:-25}" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$name-" ${fuzz_options[$t]:-} "$out/corpus-$t" "$seeds" > "$log" 2>&1 || status=$?
  echo "$status $(ls "$seeds" | wc -l)" > "$log.status"
}

started=$SECONDS
for t in "${targets[@]}"; do
  [ -x "$out/fuzz_$t" ] || { echo "fuzz/run.sh: no $out/fuzz_$t (fuzz/build.sh builds it)" >&2; exit 1; }
done
# One level after the other, so that no two runs of a target share its corpus.
for k in "${!levels[@]}"; do
  level="${levels[$k]}"
  for t in "${targets[@]}"; do
    rm -f "$out/fuzz_$(run_name "$t" "$level").log.status"
    run_one "$t" "$level" "${level_seconds[$k]}" "$([ "$k" -eq 0 ] && echo first || echo later)" &
    while [ "$(jobs -rp | wc -l)" -ge "${JOBS:-1}" ]; do wait -n || true; done
  done
  wait
done

failed=()
for k in "${!levels[@]}"; do
  level="${levels[$k]}"
  for t in "${targets[@]}"; do
    name="$(run_name "$t" "$level")"
    log="$out/fuzz_$name.log"
    read -r status seeds < "$log.status" || status=1
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    if [ "$status" -eq 0 ]; then
      echo "fuzz_$t at $level: ${runs:-?} inputs in at most ${level_seconds[$k]} s, from $seeds seeds"
    else
      echo "fuzz_$t at $level: FAILED (status $status):" >&2
      tail -n 40 "$log" >&2
      failed+=("$name")
    fi
  done
done
echo "fuzz runs: $((SECONDS - started)) s for ${#targets[@]} targets at ${#levels[@]} levels, ${JOBS:-1} at a time"
echo "fuzz: $((${#targets[@]} * ${#levels[@]} - ${#failed[@]})) runs passed, ${#failed[@]} failed"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz targets with findings: ${failed[*]} (inputs in $out/artifacts)" >&2
  exit 1
fi
