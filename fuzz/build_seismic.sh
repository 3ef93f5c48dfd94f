#!/usr/bin/env bash
# Builds the seismic store fuzz targets with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer. Not part of the default build.
#   fuzz/build_seismic.sh [out_dir]   then   out_dir/fuzz_qmvol corpus -max_total_time=600
#                                     and    out_dir/fuzz_seismic_metadata corpus -max_total_time=600
#                                     and    out_dir/fuzz_qmgath corpus -max_total_time=600
#                                     and    out_dir/fuzz_horizon_xyz, out_dir/fuzz_horizon_manifest, out_dir/fuzz_gather
#                                     and    out_dir/fuzz_seismic_processing_requests (the project processing documents)
#                                     and    out_dir/fuzz_segy corpus -max_len=65536 -max_total_time=600
#                                            (seeds: the generated SEG-Y fixtures behind one option byte)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="${1:-$root/build-fuzz}"
mkdir -p "$out/obj"
# clang 14 cannot compile libstdc++ 12's views, which the pipeline records use.
CXX="${CXX:-$(command -v clang++-16 || echo clang++)}"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -ffp-contract=off -I"$root/src"
       -DQUARVEL_SOURCE_ROOT="\"$root\"")
# The runtime's metadata and storage, and what they stand on (tests left out).
mapfile -t own < <(find "$root/src/quarvel_seismic_runtime" "$root/src/quarvel_seismic/contracts" \
                        "$root/src/quarvel_seismic_io" "$root/src/quarvel_platform/json" "$root/src/quarvel_platform/text" \
                        "$root/src/quarvel_platform/fs" "$root/src/quarvel_platform/paths" \
                        "$root/src/quarvel_platform/memory" "$root/src/quarvel_platform/zarr" "$root/src/quarvel_platform/pool" \
                        "$root/src/quarvel_platform/parallel" "$root/src/quarvel_parallel_tbb" -name '*.cpp' ! -name '*_test.cpp' | sort)
sources=(
  "${own[@]}"
  "$root"/src/quarvel_platform/hash/{siphash,uuid,blake3,crc32c,content_hash,hash_feed,streamed_tree_hash}.cpp
  "$root"/src/quarvel_core/error.cpp
)
stale_all=0
if [[ ! -f "$out/fuzz_qmvol" ]] || [[ -n "$(find "$root/src" -name '*.hpp' -newer "$out/fuzz_qmvol" -print -quit)" ]]; then
  stale_all=1
fi
objs=()
for src in "${sources[@]}"; do
  obj="$out/obj/seismic_$(echo "${src#$root/}" | tr / _).o"
  if [[ $stale_all -eq 1 || ! -f "$obj" || "$src" -nt "$obj" ]]; then
    "$CXX" "${flags[@]/-fsanitize=fuzzer,address,undefined/-fsanitize=fuzzer-no-link,address,undefined}" -c "$src" -o "$obj" &
    while [[ $(jobs -r | wc -l) -ge 4 ]]; do wait -n; done
  fi
  objs+=("$obj")
done
wait
for target in qmvol seismic_metadata qmgath horizon_xyz horizon_manifest segy gather seismic_processing_requests; do
  "$CXX" "${flags[@]}" "${objs[@]}" "$here/${target}_fuzz.cpp" -o "$out/fuzz_$target" -lfmt -ltbb -lfftw3f -lzstd -llz4 -lblosc -lz
  echo "$out/fuzz_$target"
done
