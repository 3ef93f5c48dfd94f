#pragma once
// A PROJ coordinate transformation between two reference systems named by
// identifier ("EPSG:32631"), with its own context. PROJ is loaded on first
// use, so commands that never reproject do not pay for it at start-up.
// PROJ's messages never reach standard error: they are kept and become the
// error texts.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quarvel_seismic_runtime::crs {

// A failure with the full text callers report: "failed to set PROJ search
// path: {}", "failed to build PROJ transformer: {}" or "PROJ coordinate
// transform failed: {}", each with PROJ's own message. Callers wrap it in
// their own error kind.
class ProjError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// QUARVEL_PROJ_RESOURCE_PATH trimmed; none when unset, blank or not UTF-8.
std::optional<std::string> proj_resource_path_from_env();

struct ProjectedXY {
  double x = 0.0;
  double y = 0.0;
};

class ProjTransformer {
 public:
  // The transformation from `source` to `target` with no area of use,
  // normalised so that x is easting (or longitude) and y northing (or
  // latitude) on both sides. A `resource_path` becomes PROJ's only search
  // path for its database and grids.
  static ProjTransformer create(std::string_view source, std::string_view target,
                                const std::optional<std::string>& resource_path);

  ProjTransformer(ProjTransformer&&) noexcept;
  ProjTransformer& operator=(ProjTransformer&&) noexcept;
  ~ProjTransformer();

  // The forward transform of one point (no height, no epoch). A PROJ error
  // or a non-finite result (PROJ's HUGE_VAL) throws.
  ProjectedXY transform(double x, double y);

 private:
  struct State;
  explicit ProjTransformer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quarvel_seismic_runtime::crs
