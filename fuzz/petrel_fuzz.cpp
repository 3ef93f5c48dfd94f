// libFuzzer target: arbitrary bytes through the Petrel bundle readers (well
// header, grouped counts, tops rows, check-shots, deviation file, the
// coordinate reference line and the horizon rewrite) and the plan and commit
// request readers. Readers either return or fail with a LasError; request
// readers either return or fail with the JSON reader's error.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project_vendor_import/common/commit_documents.hpp"
#include "quarvel_project/project_vendor_import/petrel/horizon_points.hpp"
#include "quarvel_project/project_vendor_import/petrel/parsers.hpp"

namespace vendor = quarvel_project::project_vendor_import;
namespace petrel = quarvel_project::project_vendor_import::petrel;
namespace fs = std::filesystem;
namespace json = quarvel_platform::json;

namespace {

const fs::path& scratch() {
  static const fs::path dir = [] {
    // Memory-backed when the machine has it: the input is rewritten every run.
    fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path d = base / ("quarvel-petrel-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(d / "out");
    return d;
  }();
  return dir;
}

template <typename F>
void reader(F&& f) {
  try {
    f();
  } catch (const quarvel_core::LasError&) {
  }
}

template <typename T>
void request(std::string_view text) {
  try {
    auto value = json::from_str<T>(text);
    (void)json::to_compact(value);
  } catch (const json::Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const fs::path file = scratch() / "input.txt";
  ::unlink(file.c_str());
  quarvel_platform::fs::write_file(file, bytes);

  reader([&] { (void)petrel::parse_petrel_wellheader(file); });
  reader([&] { (void)petrel::parse_petrel_grouped_well_counts(file, 4, 0, {2}); });
  reader([&] { (void)petrel::parse_petrel_grouped_well_counts(file, 3, 2, {0, 1}); });
  reader([&] { (void)petrel::petrel_non_empty_row_count(file); });
  reader([&] { (void)petrel::parse_petrel_tops_rows_for_well(file, "A1"); });
  reader([&] { (void)json::to_compact(petrel::parse_petrel_checkshot_set_for_well(file, "A1")); });
  reader([&] { (void)petrel::parse_petrel_trajectory(file); });
  reader([&] { (void)petrel::infer_petrel_coordinate_reference({file}); });
  reader([&] {
    fs::path out = petrel::normalize_petrel_horizon_source_path(file, scratch() / "out");
    ::unlink(out.c_str());
  });

  request<vendor::VendorProjectPlanRequest>(bytes);
  request<vendor::VendorProjectCommitRequest>(bytes);
  return 0;
}
