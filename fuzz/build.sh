#!/usr/bin/env bash
# Builds the LAS reader fuzz target with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer. Not part of the default build.
#   fuzz/build.sh [out_dir]        then   out_dir/fuzz_las corpus -max_total_time=600
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="${1:-$root/build-fuzz}"
mkdir -p "$out/obj"
CXX="${CXX:-clang++}"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -ffp-contract=off -I"$root/src"
       -DQUARVEL_SOURCE_ROOT="\"$root\"" $(pkg-config --cflags libpcre2-8))
# The reader and everything below it (its own folders whole, tests left out).
mapfile -t own < <(find "$root/src/quarvel_core/asset" "$root/src/quarvel_core/metadata" "$root/src/quarvel_core/table" "$root/src/quarvel_parser/parser" -name '*.cpp' ! -name '*_test.cpp' | sort)
sources=(
  "$root"/src/quarvel_platform/json/{value,writer,number_format,codec}.cpp
  "$root"/src/quarvel_platform/text/{utf8,encoding}.cpp
  "$root"/src/quarvel_platform/hash/siphash.cpp
  "$root"/src/quarvel_platform/memory/huge_pages.cpp
  "$root"/src/quarvel_core/{error,storage_kind}.cpp
  "${own[@]}"
  "$here"/las_fuzz.cpp
)
# A changed header rebuilds everything; otherwise only changed sources.
stale_all=0
if [[ ! -f "$out/fuzz_las" ]] || [[ -n "$(find "$root/src" -name '*.hpp' -newer "$out/fuzz_las" -print -quit)" ]]; then
  stale_all=1
fi
objs=()
for src in "${sources[@]}"; do
  obj="$out/obj/$(echo "${src#$root/}" | tr / _).o"
  if [[ $stale_all -eq 1 || ! -f "$obj" || "$src" -nt "$obj" ]]; then
    # -fsanitize=fuzzer at compile time only instruments; the main comes at link.
    "$CXX" "${flags[@]/-fsanitize=fuzzer,address,undefined/-fsanitize=fuzzer-no-link,address,undefined}" -c "$src" -o "$obj"
  fi
  objs+=("$obj")
done
"$CXX" "${flags[@]}" "${objs[@]}" -o "$out/fuzz_las" $(pkg-config --libs libpcre2-8) -lfmt
echo "$out/fuzz_las"
