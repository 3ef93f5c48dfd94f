// libFuzzer target: arbitrary bytes through the OpendTect survey file readers
// (.survey, .par, .attr, .well, .wlm, .wll, .wlt) and the text rules under
// them. Readers either return or fail with a LasError.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "quarvel_core/error.hpp"
#include "quarvel_platform/fs/files.hpp"
#include "quarvel_project/project_vendor_import/opendtect/scan.hpp"
#include "quarvel_project/project_vendor_import/opendtect/text_rules.hpp"
#include "quarvel_project/project_vendor_import/opendtect/wells.hpp"

namespace od = quarvel_project::project_vendor_import::opendtect;
namespace fs = std::filesystem;
namespace models = quarvel_seismic::contracts::models;

namespace {

const fs::path& scratch() {
  static const fs::path dir = [] {
    // Memory-backed when the machine has it: the input is rewritten every run.
    fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path d = base / ("quarvel-opendtect-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(d);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const fs::path file = scratch() / "F03-2^1.wll";
  ::unlink(file.c_str());
  quarvel_platform::fs::write_file(file, bytes);

  quarvel_project::project_contracts::AssetBindingInput binding;
  binding.well_name = "F03-2";
  reader([&] { (void)od::parse_opendtect_survey(file); });
  reader([&] { (void)od::parse_opendtect_input_id_from_par(file); });
  reader([&] { (void)od::parse_opendtect_storage_id_from_attr(file, "farstack"); });
  reader([&] { (void)od::parse_opendtect_well_track(file); });
  reader([&] { (void)od::parse_opendtect_well_markers(file); });
  reader([&] { (void)od::parse_opendtect_log_bytes(file, bytes, binding); });
  reader([&] {
    (void)od::parse_opendtect_time_depth_text(file, bytes, models::TimeDepthTransformSourceKind::VelocityFunction1D);
  });
  (void)od::find_data_section_offset(bytes);
  (void)od::parse_indexed_records(bytes);
  (void)od::parse_opendtect_storage_id_from_definition(bytes);
  return 0;
}
