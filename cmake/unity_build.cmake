# Unity builds for every library and test executable made by quarvel_library().
#
# Most of a source's compile time is spent instantiating and optimising the
# same inline code (the JSON codec of the shared documents, {fmt}, the
# standard containers) that its neighbours instantiate too. A target compiles
# its sources in batches of QUARVEL_UNITY_BATCH files, one translation unit per
# batch, in the order of the target's source list (sorted paths, so a batch
# holds neighbours of one folder), and pays for that code once per batch.
#
# Rules for sources that this brings:
# - Names with internal linkage (unnamed namespace, `static`) of one batch
#   share one translation unit: two definitions of one name with one
#   signature do not compile; overloads of one name would compile and could
#   change which function a call picks, so the test "unity_batches"
#   (scripts/unity_names.py) refuses them. Rename one of them, keep the
#   source's own names in a namespace of its own inside its unnamed one
#   (`namespace { namespace survey_map_test { ... } }`, as the test sources
#   whose helpers share names with their neighbours' do), or keep the
#   source alone with quarvel_unity_alone(). A new source can shift later
#   sources of its target into the next batch.
# - A source with its own compile options or definitions is compiled alone
#   (CMake keeps such sources out of batches).
# -DQUARVEL_UNITY=OFF compiles every source alone; every source must still
#   compile so.

option(QUARVEL_UNITY "Compile each target's sources in batches" ON)
# 16 rather than 8: the project library's sources took 13 % less CPU time
# (216 s against 249 s, both on 2 CPUs of one loaded machine at once), and
# two compile jobs still always find a batch to build.
set(QUARVEL_UNITY_BATCH 16 CACHE STRING "Sources per unity batch")

function(quarvel_unity target)
  if(QUARVEL_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUARVEL_UNITY_BATCH})
  endif()
endfunction()

# Sources (relative to src/) compiled on their own.
function(quarvel_unity_alone)
  foreach(f IN LISTS ARGN)
    set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/src/${f} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# Sources that share a file-scope name with a neighbour of their batch.
quarvel_unity_alone(
  quarvel_cli/doctor.cpp
  quarvel_cli/fixtures.cpp
  quarvel_compute/registry/gassmann.cpp
  quarvel_parser/parser/number.cpp
  quarvel_parser/parser/substitute.cpp
  quarvel_platform/fs/mmap.cpp
  quarvel_platform/hash/resumable_tree_hash.cpp
  quarvel_platform/parquet/arrow_schema.cpp
  quarvel_project/project/catalog/revision_state.cpp
  quarvel_project/project/compute/external_operators.cpp
  quarvel_project/project_vendor_import/common/connector_contract.cpp
  quarvel_project/project_vendor_import/dispatch/commit.cpp
  quarvel_project/project_vendor_import/petrel/scan.cpp
  quarvel_seismic_io/inspect/inspect_error.cpp
  quarvel_seismic_runtime/analysis/rock_physics.cpp
  quarvel_seismic_runtime/error.cpp
  quarvel_seismic_runtime/horizons/grid_store.cpp
  quarvel_seismic_runtime/identity/source_identity.cpp
  quarvel_seismic_runtime/ingest/spatial.cpp
  quarvel_seismic_runtime/mdio/describe.cpp
  quarvel_seismic_runtime/processing/materialize.cpp
  quarvel_seismic_runtime/processing/neighborhood_attributes.cpp
  quarvel_seismic_runtime/prestack_store/handle.cpp
  quarvel_seismic_runtime/storage/qmvol.cpp
  quarvel_seismic_runtime/storage/tile_recommendation.cpp
)

if(QUARVEL_UNITY AND QUARVEL_BUILD_TESTS)
  add_test(NAME unity_batches COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/scripts/unity_names.py ${CMAKE_BINARY_DIR})
endif()

