#pragma once
// A shared library opened on first use (dlopen) and never closed: what it
// hands out (plans, contexts, pool threads) lives until the process ends.
// Loading never throws; failure() says why it did not load or which entry
// point it lacks, and the caller decides how to report it.

#include <dlfcn.h>

#include <string>
#include <vector>

namespace quarvel_platform::process {

class SharedLibrary {
 public:
  // Tries each of `paths` in turn (the loader's own search for a bare
  // name); `shown` names the library in failures. No paths: `shown` itself.
  explicit SharedLibrary(std::string shown, std::vector<std::string> paths = {}) : shown_(std::move(shown)) {
    if (paths.empty()) paths.push_back(shown_);
    for (const std::string& p : paths)
      if ((handle_ = ::dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL))) return;
    const char* why = ::dlerror();
    failure_ = "cannot load " + shown_ + ": " + (why ? why : "unknown error");
  }

  bool loaded() const { return handle_ != nullptr; }
  // Empty while everything asked for was found.
  const std::string& failure() const { return failure_; }

  // Resolves `symbol` into `out`; the first one missing is named in failure().
  template <typename F>
  bool resolve(const char* symbol, F& out) {
    out = handle_ ? reinterpret_cast<F>(::dlsym(handle_, symbol)) : nullptr;
    if (!out && failure_.empty()) failure_ = shown_ + " has no " + symbol;
    return out != nullptr;
  }

 private:
  std::string shown_;
  void* handle_ = nullptr;
  std::string failure_;
};

}  // namespace quarvel_platform::process
