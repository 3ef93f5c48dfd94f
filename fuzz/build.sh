#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer. Not part of the default build.
#   fuzz/build.sh [out_dir]   then   out_dir/fuzz_las corpus -max_total_time=600
#                                    out_dir/fuzz_zarr corpus -max_total_time=600
#                                    out_dir/fuzz_well_sources corpus -max_total_time=600
#                                    out_dir/fuzz_operator_manifest corpus -max_total_time=600
#                                    out_dir/fuzz_petrel corpus -max_total_time=600
#                                    out_dir/fuzz_opendtect corpus -max_total_time=600
#                                    out_dir/fuzz_odbind_probe corpus -max_total_time=600
#                                    out_dir/fuzz_external_response corpus -max_total_time=600
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="${1:-$root/build-fuzz}"
mkdir -p "$out/obj"
CXX="${CXX:-clang++}"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -ffp-contract=off -I"$root/src"
       -DQUARVEL_SOURCE_ROOT="\"$root\"" $(pkg-config --cflags libpcre2-8 blosc libzstd zlib))

# build_target NAME SOURCES... -- LINK_FLAGS...
# A changed header rebuilds everything; otherwise only changed sources.
build_target() {
  local name="$1"; shift
  local sources=() libs=()
  while [[ $# -gt 0 && "$1" != "--" ]]; do sources+=("$1"); shift; done
  [[ $# -gt 0 ]] && shift
  libs=("$@")
  local stale_all=0
  if [[ ! -f "$out/$name" ]] || [[ -n "$(find "$root/src" -name '*.hpp' -newer "$out/$name" -print -quit)" ]]; then
    stale_all=1
  fi
  local objs=() src obj
  for src in "${sources[@]}"; do
    obj="$out/obj/$(echo "${src#$root/}" | tr / _).o"
    if [[ $stale_all -eq 1 || ! -f "$obj" || "$src" -nt "$obj" ]]; then
      # -fsanitize=fuzzer at compile time only instruments; the main comes at link.
      "$CXX" "${flags[@]/-fsanitize=fuzzer,address,undefined/-fsanitize=fuzzer-no-link,address,undefined}" -c "$src" -o "$obj"
    fi
    objs+=("$obj")
  done
  "$CXX" "${flags[@]}" "${objs[@]}" -o "$out/$name" "${libs[@]}"
  echo "$out/$name"
}

# The LAS reader and everything below it (its own folders whole, tests left out).
mapfile -t own < <(find "$root/src/quarvel_core/asset" "$root/src/quarvel_core/metadata" "$root/src/quarvel_core/table" "$root/src/quarvel_parser/parser" -name '*.cpp' ! -name '*_test.cpp' | sort)
las_reader=(
  "$root"/src/quarvel_platform/json/{value,writer,number_format,codec}.cpp
  "$root"/src/quarvel_platform/text/{utf8,encoding,number}.cpp
  "$root"/src/quarvel_platform/hash/siphash.cpp
  "$root"/src/quarvel_platform/memory/huge_pages.cpp
  "$root"/src/quarvel_platform/parallel/parallel.cpp "$root"/src/quarvel_parallel_tbb/tbb_backend.cpp
  "$root"/src/quarvel_core/{error,storage_kind}.cpp
  "${own[@]}"
)
build_target fuzz_las "${las_reader[@]}" "$here"/las_fuzz.cpp -- $(pkg-config --libs libpcre2-8) -lfmt -ltbb

# The well source text parsers (the LAS summaries of the same folder need the reader).
build_target fuzz_well_sources "${las_reader[@]}" \
  "$root"/src/quarvel_platform/text/case_mapping.cpp "$root"/src/quarvel_platform/text/lines.cpp \
  "$root"/src/quarvel_platform/fs/{files,tree,transaction}.cpp "$root"/src/quarvel_platform/hash/{blake3,uuid}.cpp \
  "$root"/src/quarvel_platform/paths/paths.cpp \
  "$root"/src/quarvel_project/project_well_import/{vocabulary,metadata_source,tops_source,deviation_source,ascii_logs,las_sources}.cpp \
  "$here"/well_sources_fuzz.cpp \
  -- $(pkg-config --libs libpcre2-8) -lfmt -ldl -ltbb

# The Zarr array reader.
build_target fuzz_zarr \
  "$root"/src/quarvel_platform/zarr/{array,codecs,metadata}.cpp \
  "$root"/src/quarvel_platform/json/{value,number_format}.cpp \
  "$root"/src/quarvel_platform/hash/{crc32c,blake3,uuid}.cpp \
  "$root"/src/quarvel_platform/fs/{files,mmap,tree,transaction}.cpp \
  "$here"/zarr_fuzz.cpp \
  -- $(pkg-config --libs blosc libzstd zlib) -lfmt

# The SEG-Y reader and import target is built by build_seismic.sh (it needs the runtime).

# The operator package manifest reader and the project manifest with its lock.
build_target fuzz_operator_manifest \
  "$root"/src/quarvel_platform/json/{value,writer,number_format,codec}.cpp \
  "$root"/src/quarvel_platform/text/utf8.cpp \
  "$root"/src/quarvel_platform/fs/{files,tree,transaction}.cpp "$root"/src/quarvel_platform/hash/{blake3,uuid}.cpp \
  "$root"/src/quarvel_core/{error,files}.cpp \
  "$root"/src/quarvel_compute/semantics/semantics.cpp "$root"/src/quarvel_compute/functions/records.cpp \
  "$root"/src/quarvel_compute/registry/{catalog,input_specs}.cpp \
  "$root"/src/quarvel_compute/operators/package_manifest.cpp \
  "$root"/src/quarvel_project/project/base/project_manifest.cpp \
  "$here"/operator_manifest_fuzz.cpp \
  -- -lfmt

# The Petrel bundle readers, the horizon rewrite and the vendor plan and commit
# request readers.
build_target fuzz_petrel \
  "$root"/src/quarvel_platform/json/{value,writer,number_format,codec}.cpp \
  "$root"/src/quarvel_platform/text/{utf8,number,lines}.cpp \
  "$root"/src/quarvel_platform/fs/{files,tree,transaction}.cpp "$root"/src/quarvel_platform/paths/paths.cpp \
  "$root"/src/quarvel_platform/hash/{blake3,uuid}.cpp \
  "$root"/src/quarvel_core/{error,files}.cpp \
  "$root"/src/quarvel_project/project_vendor_import/common/{vocabulary,line_stream}.cpp \
  "$root"/src/quarvel_project/project_vendor_import/petrel/{parsers,horizon_points}.cpp \
  "$here"/petrel_fuzz.cpp \
  -- -lfmt

# The OpendTect survey file readers.
build_target fuzz_opendtect "${las_reader[@]}" \
  "$root"/src/quarvel_platform/text/lines.cpp \
  "$root"/src/quarvel_platform/fs/{files,tree,transaction}.cpp "$root"/src/quarvel_platform/paths/paths.cpp \
  "$root"/src/quarvel_platform/hash/{blake3,uuid}.cpp \
  "$root"/src/quarvel_core/files.cpp "$root"/src/quarvel_core/dto/ids.cpp \
  "$root"/src/quarvel_project/project_vendor_import/common/vocabulary.cpp \
  "$root"/src/quarvel_project/project_vendor_import/opendtect/{text_rules,scan,wells}.cpp \
  "$here"/opendtect_fuzz.cpp \
  -- $(pkg-config --libs libpcre2-8) -lfmt -ltbb -ldl

# The reader of the ODBind probe script's output.
build_target fuzz_odbind_probe \
  "$root"/src/quarvel_platform/json/{value,writer,number_format,codec}.cpp \
  "$root"/src/quarvel_platform/text/{utf8,number}.cpp \
  "$root"/src/quarvel_platform/fs/{files,tree,transaction}.cpp "$root"/src/quarvel_platform/paths/paths.cpp \
  "$root"/src/quarvel_platform/hash/{blake3,uuid}.cpp \
  "$root"/src/quarvel_core/{error,files}.cpp \
  "$root"/src/quarvel_project/project_vendor_import/common/vocabulary.cpp \
  "$root"/src/quarvel_project/project_vendor_import/opendtect/probe_output.cpp \
  "$here"/odbind_probe_fuzz.cpp \
  -- -lfmt

# An external operator's answer: the response reader and the answer checks.
build_target fuzz_external_response \
  "$root"/src/quarvel_platform/json/{value,writer,number_format,codec,fast_read}.cpp \
  "$root"/src/quarvel_platform/memory/huge_pages.cpp \
  "$root"/src/quarvel_platform/text/utf8.cpp \
  "$root"/src/quarvel_core/error.cpp \
  "$root"/src/quarvel_compute/semantics/semantics.cpp "$root"/src/quarvel_compute/functions/records.cpp \
  "$root"/src/quarvel_compute/external/{operator_documents,answer_checks}.cpp \
  "$here"/external_response_fuzz.cpp \
  -- -lfmt
