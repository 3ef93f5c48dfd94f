/*
 * Builds and runs PROJ operations through function pointers taken from the shared library at run
 * time. create() fills the pointer table, gives the transformer a context with a log hook, then
 * builds the operation; transform() sends one point through it. Both gather PROJ's messages in the
 * State and turn them into ProjError text. PROJ keeps the raw address of the State for logging, so
 * it lives on the heap, where moving a transformer does not change that address.
 */
#include "quarvel_seismic_runtime/crs/proj_transformer.hpp"

#include <proj.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "quarvel_platform/process/shared_library.hpp"
#include "quarvel_platform/text/utf8.hpp"

#ifndef QUARVEL_PROJ_LIBRARY
// A build can define this beforehand to load PROJ under another file name.
#define QUARVEL_PROJ_LIBRARY "libproj.so"
#endif

namespace quarvel_seismic_runtime::crs {

namespace text = quarvel_platform::text;

namespace {

// The entry points used, resolved once from the shared library.
struct ProjApi {
  // decltype takes each signature from proj.h without evaluating the name, so the types follow the
  // header while nothing here has to link against PROJ.
  decltype(&proj_context_create) context_create = nullptr;
  decltype(&proj_context_destroy) context_destroy = nullptr;
  decltype(&proj_log_func) log_func = nullptr;
  decltype(&proj_log_level) log_level = nullptr;
  decltype(&proj_context_set_search_paths) set_search_paths = nullptr;
  decltype(&proj_context_errno) context_errno = nullptr;
  decltype(&proj_context_errno_string) errno_string = nullptr;
  decltype(&proj_create_crs_to_crs) create_crs_to_crs = nullptr;
  decltype(&proj_normalize_for_visualization) normalize = nullptr;
  decltype(&proj_destroy) destroy = nullptr;
  decltype(&proj_trans) trans = nullptr;
  decltype(&proj_errno) pj_errno = nullptr;
  decltype(&proj_errno_reset) errno_reset = nullptr;
  std::string failure;  // why loading failed, empty when it worked
};

// Concurrent first callers wait in call_once until the table is filled. A failed load is
// remembered too: later calls see the same failure text and do not try again.
const ProjApi& proj_api() {
  static ProjApi api;
  static std::once_flag once;
  std::call_once(once, [] {
    quarvel_platform::process::SharedLibrary lib(QUARVEL_PROJ_LIBRARY);
    if (lib.loaded()) {
      lib.resolve("proj_context_create", api.context_create);
      lib.resolve("proj_context_destroy", api.context_destroy);
      lib.resolve("proj_log_func", api.log_func);
      lib.resolve("proj_log_level", api.log_level);
      lib.resolve("proj_context_set_search_paths", api.set_search_paths);
      lib.resolve("proj_context_errno", api.context_errno);
      lib.resolve("proj_context_errno_string", api.errno_string);
      lib.resolve("proj_create_crs_to_crs", api.create_crs_to_crs);
      lib.resolve("proj_normalize_for_visualization", api.normalize);
      lib.resolve("proj_destroy", api.destroy);
      lib.resolve("proj_trans", api.trans);
      lib.resolve("proj_errno", api.pj_errno);
      lib.resolve("proj_errno_reset", api.errno_reset);
    }
    // Copied after the resolve calls, because create() tests only this string before it uses the
    // pointers.
    api.failure = lib.failure();
  });
  return api;
}

}  // namespace

struct ProjTransformer::State {
  const ProjApi* api = nullptr;
  PJ_CONTEXT* ctx = nullptr;
  PJ* pj = nullptr;
  // PROJ's messages since the last step started.
  std::vector<std::string> messages;

  // The operation goes before the context it was made in. Either pointer can still be null, since
  // create() may throw halfway and leave the cleanup to the unique_ptr.
  ~State() {
    if (pj) api->destroy(pj);
    if (ctx) api->context_destroy(ctx);
  }

  // `data` is the State registered in create(). Blank messages are dropped, and a repeated one is
  // kept once so that it does not fill the error text.
  static void log(void* data, int /*level*/, const char* message) {
    if (!message) return;
    auto* self = static_cast<State*>(data);
    std::string m(text::trim(text::lossy_utf8(message)));
    if (m.empty()) return;
    for (const auto& seen : self->messages)
      if (seen == m) return;
    self->messages.push_back(std::move(m));
  }

  // The logged messages, else the text of the error number.
  std::string error_text(int err) const {
    // Messages "a" and "b" give "a; b", in the order logged.
    std::string out;
    for (const auto& m : messages) {
      if (!out.empty()) out += "; ";
      out += m;
    }
    if (!out.empty()) return out;
    if (err != 0) {
      // PROJ may have no text for a number; 7 would then read "PROJ error 7".
      if (const char* s = api->errno_string(ctx, err)) return s;
      return "PROJ error " + std::to_string(err);
    }
    return "unknown PROJ error";
  }
};

std::optional<std::string> proj_resource_path_from_env() {
  const char* raw = std::getenv("QUARVEL_PROJ_RESOURCE_PATH");
  if (!raw || !text::is_valid_utf8(raw)) return std::nullopt;
  std::string_view trimmed = text::trim(raw);
  if (trimmed.empty()) return std::nullopt;
  // Copied because the view points into the environment's own storage.
  return std::string(trimmed);
}

ProjTransformer::ProjTransformer(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here and not in the header, because unique_ptr needs the complete State to delete it.
ProjTransformer::ProjTransformer(ProjTransformer&&) noexcept = default;
ProjTransformer& ProjTransformer::operator=(ProjTransformer&&) noexcept = default;
ProjTransformer::~ProjTransformer() = default;

ProjTransformer ProjTransformer::create(std::string_view source, std::string_view target,
                                        const std::optional<std::string>& resource_path) {
  constexpr const char* kBuild = "failed to build PROJ transformer: ";
  const ProjApi& api = proj_api();
  if (!api.failure.empty()) throw ProjError(kBuild + api.failure);

  auto state = std::make_unique<State>();
  state->api = &api;
  state->ctx = api.context_create();
  if (!state->ctx) throw ProjError(std::string(kBuild) + "cannot create a PROJ context");
  // Set before anything else so no message reaches PROJ's default logger.
  api.log_func(state->ctx, state.get(), &State::log);
  // Keeps debug and trace output from turning up in error texts.
  api.log_level(state->ctx, PJ_LOG_ERROR);

  if (resource_path) {
    // c_str() would end at the NUL and PROJ would silently search a shortened path.
    if (resource_path->find('\0') != std::string::npos)
      throw ProjError("failed to set PROJ search path: the path contains a NUL byte");
    const char* list[] = {resource_path->c_str()};
    api.set_search_paths(state->ctx, 1, list);
    // The call returns no status, so the context's error number is the only sign of failure.
    if (int err = api.context_errno(state->ctx))
      throw ProjError("failed to set PROJ search path: " + state->error_text(err));
  }

  std::string src(source), dst(target);
  if (src.find('\0') != std::string::npos || dst.find('\0') != std::string::npos)
    throw ProjError(std::string(kBuild) + "a coordinate reference identifier contains a NUL byte");
  // Leaves only messages from building the operation in a build error.
  state->messages.clear();
  PJ* raw = api.create_crs_to_crs(state->ctx, src.c_str(), dst.c_str(), nullptr);
  if (!raw) throw ProjError(kBuild + state->error_text(api.context_errno(state->ctx)));
  PJ* normalized = api.normalize(state->ctx, raw);
  // Normalising returns a new object, so the first one is released whether or not that worked.
  api.destroy(raw);
  if (!normalized) throw ProjError(kBuild + state->error_text(api.context_errno(state->ctx)));
  state->pj = normalized;
  state->messages.clear();
  return ProjTransformer(std::move(state));
}

// Needs a transformer that has not been moved from, as the state is dereferenced directly.
ProjectedXY ProjTransformer::transform(double x, double y) {
  State& s = *state_;
  // The error number stays on the object until reset; without this, one failed point could make
  // the next one fail.
  s.api->errno_reset(s.pj);
  s.messages.clear();
  PJ_COORD in;
  in.v[0] = x;
  in.v[1] = y;
  in.v[2] = 0.0;
  // HUGE_VAL tells PROJ that no time is given, whereas 0 would be an actual time value.
  in.v[3] = HUGE_VAL;
  PJ_COORD out = s.api->trans(s.pj, PJ_FWD, in);
  int err = s.api->pj_errno(s.pj);
  // Infinite or NaN results throw even when err is 0. The fixed text serves only when PROJ left
  // neither a number nor a message.
  if (err != 0 || !std::isfinite(out.v[0]) || !std::isfinite(out.v[1])) {
    std::string why = err == 0 && s.messages.empty() ? "the transformed coordinate is not finite" : s.error_text(err);
    throw ProjError("PROJ coordinate transform failed: " + why);
  }
  return {out.v[0], out.v[1]};
}

}  // namespace quarvel_seismic_runtime::crs
