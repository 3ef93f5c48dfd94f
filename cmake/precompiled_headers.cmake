# Precompiled headers for every library and test executable made by
# quarvel_library(), so that new libraries and folders get them without a
# line of their own.
#
# A target precompiles:
# - the headers nearly every source of the tree pays for (the standard
#   library, {fmt}, the JSON codec and LasError; GoogleTest for tests);
# - the quarvel headers that at least a quarter of its own sources include
#   (counted when CMake configures), which catches each library's own
#   heavy umbrella headers such as the project class.
# Off by default: measured on the project sources under a loaded machine, a
# precompiled set with the project class (a 260 MB image per target) saved
# about 10 % of a source's CPU time and the common set alone about 2 %; the
# cost sits in each source's own instantiation and code generation of the
# JSON codec, not in parsing. Every source must compile without the set.

option(QUARVEL_PCH "Build with precompiled headers" OFF)

set(QUARVEL_PCH_COMMON
  <algorithm> <array> <cstdint> <cstring> <filesystem> <functional> <map> <memory>
  <optional> <set> <string> <string_view> <unordered_map> <utility> <variant> <vector>
  <fmt/format.h>
  "${CMAKE_CURRENT_SOURCE_DIR}/src/quarvel_platform/json/codec.hpp"
  "${CMAKE_CURRENT_SOURCE_DIR}/src/quarvel_core/error.hpp")
set(QUARVEL_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# The quarvel headers included by at least a quarter of `sources`.
function(quarvel_frequent_headers out)
  set(counts "")
  list(LENGTH ARGN total)
  set(seen "")
  foreach(f IN LISTS ARGN)
    file(STRINGS ${f} lines REGEX "^#include \"quarvel_[a-z_]+/[^\"]+\\.hpp\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" h "${line}")
      string(MAKE_C_IDENTIFIER "${h}" key)
      if(NOT DEFINED _n_${key})
        set(_n_${key} 0)
        list(APPEND seen ${h})
      endif()
      math(EXPR _n_${key} "${_n_${key}} + 1")
    endforeach()
  endforeach()
  set(result "")
  foreach(h IN LISTS seen)
    string(MAKE_C_IDENTIFIER "${h}" key)
    math(EXPR scaled "${_n_${key}} * 4")
    if(total GREATER 3 AND NOT scaled LESS total
       AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/src/${h}")
      list(APPEND result "${CMAKE_CURRENT_SOURCE_DIR}/src/${h}")
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# target: a library or executable; kind: LIB or TEST; the rest: its sources.
function(quarvel_precompile target kind)
  if(NOT QUARVEL_PCH)
    return()
  endif()
  quarvel_frequent_headers(frequent ${ARGN})
  set(headers ${QUARVEL_PCH_COMMON})
  if(kind STREQUAL "TEST")
    list(APPEND headers ${QUARVEL_PCH_TEST})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers} ${frequent})
endfunction()
