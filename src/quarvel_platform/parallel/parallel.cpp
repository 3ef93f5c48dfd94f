#include "quarvel_platform/parallel/parallel.hpp"

#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "quarvel_platform/process/shared_library.hpp"

#ifndef QUARVEL_PARALLEL_LIBRARY
#define QUARVEL_PARALLEL_LIBRARY "libquarvel_parallel.so"
#endif

// Defined when the back end is linked into the program itself (the fuzz
// targets); otherwise it comes from the shared object.
extern "C" const quarvel_platform::parallel::backend::Api* quarvel_parallel_backend() __attribute__((weak));

namespace quarvel_platform::parallel {

namespace {

std::atomic<const backend::Api*> g_loaded{nullptr};

// The folder of the running program, with a final '/', or "".
std::string program_folder() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
  buf.resize(static_cast<std::size_t>(n));
  auto slash = buf.rfind('/');
  return slash == std::string::npos ? std::string() : buf.substr(0, slash + 1);
}

struct Loaded {
  const backend::Api* api = nullptr;
  std::string failure;
};

Loaded load() {
  Loaded out;
  if (quarvel_parallel_backend) {
    out.api = quarvel_parallel_backend();
    return out;
  }
  // The library beside the program first, then the loader's own search (the
  // program's run path, LD_LIBRARY_PATH, the system folders).
  std::vector<std::string> paths;
  if (std::string folder = program_folder(); !folder.empty()) paths.push_back(folder + QUARVEL_PARALLEL_LIBRARY);
  paths.emplace_back(QUARVEL_PARALLEL_LIBRARY);
  process::SharedLibrary lib(QUARVEL_PARALLEL_LIBRARY, std::move(paths));
  const backend::Api* (*entry)() = nullptr;
  const backend::Api* table = lib.resolve("quarvel_parallel_backend", entry) ? entry() : nullptr;
  if (!table) {
    out.failure = lib.failure().empty() ? std::string(QUARVEL_PARALLEL_LIBRARY) + " has no quarvel_parallel_backend"
                                        : lib.failure();
  } else if (table->version != backend::kVersion) {
    out.failure = std::string(QUARVEL_PARALLEL_LIBRARY) + " is of another version (" + std::to_string(table->version) +
                  ", this program needs " + std::to_string(backend::kVersion) + ")";
  } else {
    out.api = table;
  }
  return out;
}

}  // namespace

const backend::Api& api() {
  if (const backend::Api* a = g_loaded.load(std::memory_order_acquire)) return *a;
  // Never unloaded: pool workers run until the process ends.
  static const Loaded loaded = [] {
    Loaded l = load();
    if (l.api) g_loaded.store(l.api, std::memory_order_release);
    return l;
  }();
  if (!loaded.api) throw std::runtime_error("parallel runtime unavailable: " + loaded.failure);
  return *loaded.api;
}

const backend::Api* loaded_api() { return g_loaded.load(std::memory_order_acquire); }

int max_concurrency() { return api().max_concurrency(); }

}  // namespace quarvel_platform::parallel
