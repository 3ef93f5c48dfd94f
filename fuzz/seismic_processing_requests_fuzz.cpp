// libFuzzer target: the input text through every reader of the project
// seismic processing documents (the four pipelines, the two selections, the
// run, preview and velocity scan requests). Whatever a reader accepts is
// written, read again and must come back equal, and written the same way
// twice. A crash, undefined behaviour, a refused written form or a changed
// value is a finding.
//
// Documents holding a number beyond the 32-bit float range are skipped: such
// a value reads as an infinity, which the writer prints as null, and that no
// 32-bit field reads back. (The engine refuses non-finite parameters before
// anything is written.)

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quarvel_platform/json/codec.hpp"
#include "quarvel_project/project/seismic/seismic_processing_documents.hpp"

namespace json = quarvel_platform::json;
namespace qp = quarvel_project::project;

namespace {

bool beyond_f32(const json::Value& v) {
  if (v.is_number()) return std::fabs(v.as_f64()) > static_cast<double>(FLT_MAX);
  if (v.is_array()) {
    for (const auto& item : v.items())
      if (beyond_f32(item)) return true;
  } else if (v.is_object()) {
    for (const auto& m : v.members())
      if (beyond_f32(m.value)) return true;
  }
  return false;
}

template <typename T>
void round_trip(const json::Value& document) {
  T first;
  try {
    first = json::read<T>(document);
  } catch (const json::Error&) {
    return;
  }
  const std::string written = json::to_compact(first);
  T second;
  try {
    second = json::from_str<T>(written);
  } catch (const json::Error&) {
    std::abort();  // the written form must read back
  }
  if (!(second == first)) std::abort();
  if (json::to_compact(second) != written) std::abort();
  if (!(json::from_str<T>(json::to_pretty(first)) == first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  json::Value document;
  try {
    document = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const json::Error&) {
    return 0;
  }
  if (beyond_f32(document)) return 0;
  round_trip<qp::ProjectTraceLocalProcessingPipeline>(document);
  round_trip<qp::ProjectSubvolumeProcessingPipeline>(document);
  round_trip<qp::ProjectPostStackNeighborhoodProcessingPipeline>(document);
  round_trip<qp::ProjectGatherProcessingPipeline>(document);
  round_trip<qp::ProjectSectionSelection>(document);
  round_trip<qp::ProjectGatherSelection>(document);
  round_trip<qp::ProjectTraceLocalProcessingRunRequest>(document);
  round_trip<qp::ProjectSubvolumeProcessingRunRequest>(document);
  round_trip<qp::ProjectPostStackNeighborhoodProcessingRunRequest>(document);
  round_trip<qp::ProjectGatherProcessingRunRequest>(document);
  round_trip<qp::ProjectTraceLocalProcessingPreviewRequest>(document);
  round_trip<qp::ProjectSubvolumeProcessingPreviewRequest>(document);
  round_trip<qp::ProjectPostStackNeighborhoodProcessingPreviewRequest>(document);
  round_trip<qp::ProjectGatherProcessingPreviewRequest>(document);
  round_trip<qp::ProjectVelocityScanRequest>(document);
  return 0;
}
