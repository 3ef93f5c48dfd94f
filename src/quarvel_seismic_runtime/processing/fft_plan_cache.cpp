/*
 * Loads FFTW at run time, hands out zeroed buffers from its allocator and keeps one forward and
 * one inverse plan per transform length. A request for plans takes the planner lock, looks the
 * length up in a map and plans it if absent; the returned pointers can then be used without the
 * lock. Running a plan first checks the caller's buffers and reports a misfit as text, whereas a
 * library that cannot be loaded is thrown as an exception.
 */
#include "quarvel_seismic_runtime/processing/fft_plan_cache.hpp"

#include <fftw3.h>

#include <climits>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>

#include <fmt/format.h>

#include "quarvel_platform/process/shared_library.hpp"

namespace quarvel_seismic_runtime::processing {

#ifndef QUARVEL_FFTW3F_LIBRARY
// The library name is a build setting; this default applies when the build defines none.
#define QUARVEL_FFTW3F_LIBRARY "libfftw3f.so.3"
#endif

namespace {

// FFTW is loaded on the first FFT buffer or plan, so commands without
// spectral work never map it.
struct FftwApi {
  // decltype takes the signatures from the FFTW header without calling the functions, so no
  // link-time reference to the library arises.
  decltype(&fftwf_malloc) malloc = nullptr;
  decltype(&fftwf_free) free = nullptr;
  decltype(&fftwf_alignment_of) alignment_of = nullptr;
  decltype(&fftwf_plan_dft_r2c_1d) plan_r2c = nullptr;
  decltype(&fftwf_plan_dft_c2r_1d) plan_c2r = nullptr;
  decltype(&fftwf_execute_dft_r2c) execute_r2c = nullptr;
  decltype(&fftwf_execute_dft_c2r) execute_c2r = nullptr;
  std::string failure;  // why loading failed, empty when it worked
};

const FftwApi& fftw() {
  // Initialised once even when several threads arrive together. A failed load is remembered too:
  // later calls throw the same text without another attempt.
  static const FftwApi* api = [] {
    auto* a = new FftwApi;  // never unloaded: plans live until exit
    quarvel_platform::process::SharedLibrary lib(QUARVEL_FFTW3F_LIBRARY);
    if (lib.loaded()) {
      lib.resolve("fftwf_malloc", a->malloc);
      lib.resolve("fftwf_free", a->free);
      lib.resolve("fftwf_alignment_of", a->alignment_of);
      lib.resolve("fftwf_plan_dft_r2c_1d", a->plan_r2c);
      lib.resolve("fftwf_plan_dft_c2r_1d", a->plan_c2r);
      lib.resolve("fftwf_execute_dft_r2c", a->execute_r2c);
      lib.resolve("fftwf_execute_dft_c2r", a->execute_c2r);
    }
    a->failure = lib.failure();
    return a;
  }();
  // Thrown outside the initializer, since an exception inside it would leave the static unset and
  // repeat the load on each call.
  if (!api->failure.empty()) throw std::runtime_error("FFT library unavailable: " + api->failure);
  return *api;
}

std::mutex& planner_mutex() {
  static std::mutex m;
  return m;
}

// Compares half-open byte ranges as integers. Ranges 0 to 16 and 16 to 32 only touch and do not
// overlap, because 16 < 16 is false. An empty range at null overlaps nothing, which lets length 0
// through.
bool overlaps(const void* a, std::size_t a_bytes, const void* b, std::size_t b_bytes) {
  auto pa = reinterpret_cast<std::uintptr_t>(a);
  auto pb = reinterpret_cast<std::uintptr_t>(b);
  return pa < pb + b_bytes && pb < pa + a_bytes;
}

// Sizes, distinct buffers and the planned alignment (fftwf_malloc's).
template <typename In, typename Out>
std::optional<std::string> check_buffers(std::span<In> input, std::size_t want_in, std::span<Out> output,
                                         std::size_t want_out) {
  // Sizes are checked before anything else, as FFTW receives bare pointers and would run past a
  // short buffer.
  if (input.size() != want_in)
    return fmt::format("input buffer holds {} values, the plan expects {}", input.size(), want_in);
  if (output.size() != want_out)
    return fmt::format("output buffer holds {} values, the plan expects {}", output.size(), want_out);
  if (overlaps(input.data(), input.size_bytes(), output.data(), output.size_bytes()))
    return std::string("input and output buffers overlap");
  const FftwApi& api = fftw();
  // Zero is the alignment of fftwf_malloc memory, on which the plans were made. A span starting
  // one float into such a buffer is refused here, since a vectorised plan may fault on it. The
  // const_cast only satisfies the signature.
  if (api.alignment_of(reinterpret_cast<float*>(const_cast<std::remove_const_t<In>*>(input.data()))) != 0 ||
      api.alignment_of(reinterpret_cast<float*>(output.data())) != 0)
    return std::string("buffer is not aligned as planned");
  return std::nullopt;
}

}  // namespace

// The caller owns the lock through the returned object; dropping the result unlocks at once.
std::unique_lock<std::mutex> lock_fftw_planner() { return std::unique_lock<std::mutex>(planner_mutex()); }

template <typename T>
FftwBuffer<T>::FftwBuffer(std::size_t size) : size_(size) {
  // An empty buffer keeps a null pointer and does not load FFTW.
  if (size == 0) return;
  // Without this test the byte count could wrap and yield a buffer far smaller than size_ claims.
  if (size > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
  data_ = static_cast<T*>(fftw().malloc(size * sizeof(T)));
  if (!data_) throw std::bad_alloc();
  std::memset(static_cast<void*>(data_), 0, size * sizeof(T));
}

template <typename T>
FftwBuffer<T>::~FftwBuffer() {
  // Empty and moved-from buffers hold null. A non-null pointer proves that the library loaded, so
  // fftw() cannot throw from this destructor.
  if (data_) fftw().free(data_);
}

// The constructor and destructor bodies are visible only here, so another element type needs its
// own line to link.
template class FftwBuffer<float>;
template class FftwBuffer<std::complex<float>>;

std::optional<std::string> ForwardFftPlan::process(std::span<float> input,
                                                   std::span<std::complex<float>> output) const {
  if (auto e = check_buffers(input, len_, output, bins())) return e;
  // Length 0 has no FFTW plan but still one bin, 0 / 2 + 1, which is the sum of no samples.
  if (len_ == 0) {
    output[0] = {0.0f, 0.0f};
    return std::nullopt;
  }
  fftw().execute_r2c(static_cast<fftwf_plan>(plan_), input.data(), reinterpret_cast<fftwf_complex*>(output.data()));
  return std::nullopt;
}

std::optional<std::string> InverseFftPlan::process(std::span<std::complex<float>> input,
                                                   std::span<float> output) const {
  if (auto e = check_buffers(input, bins(), output, len_)) return e;
  if (len_ == 0) return std::nullopt;
  // No scaling follows: a forward and an inverse run of length 8 return each sample multiplied by
  // 8, up to rounding.
  fftw().execute_c2r(static_cast<fftwf_plan>(plan_), reinterpret_cast<fftwf_complex*>(input.data()), output.data());
  return std::nullopt;
}

class FftPlanCache {
 public:
  // The lock covers lookup and insertion, so two threads asking for a new length share one plan.
  // Map nodes do not move when others are added, which keeps the returned pointers valid. If make
  // throws, nothing is stored and a later call tries again.
  static CachedFftPlans get(std::size_t n) {
    auto lock = lock_fftw_planner();
    // Never destroyed: plans may be executing on other threads at exit.
    static auto* entries = new std::map<std::size_t, Entry>;
    auto it = entries->find(n);
    if (it == entries->end()) it = entries->emplace(n, make(n)).first;
    return {&it->second.forward, &it->second.inverse};
  }

 private:
  struct Entry {
    ForwardFftPlan forward;
    InverseFftPlan inverse;
  };

  // Called with the planner lock held.
  static Entry make(std::size_t n) {
    Entry e;
    e.forward.len_ = n;
    e.inverse.len_ = n;
    if (n == 0) return e;
    // FFTW takes the length as an int, so a larger one must be refused before the cast.
    if (n > static_cast<std::size_t>(INT_MAX)) throw std::bad_alloc();
    const int len = static_cast<int>(n);
    // Planning needs real arrays, yet these are freed on return: execution gets the caller's
    // buffers, and only sizes, alignment and being out of place carry over.
    FftwBuffer<float> real(n);
    FftwBuffer<std::complex<float>> spectrum(n / 2 + 1);
    auto* bins = reinterpret_cast<fftwf_complex*>(spectrum.data());
    const FftwApi& api = fftw();
    e.forward.plan_ = api.plan_r2c(len, real.data(), bins, FFTW_ESTIMATE);
    e.inverse.plan_ = api.plan_c2r(len, bins, real.data(), FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    if (!e.forward.plan_ || !e.inverse.plan_) throw std::bad_alloc();
    return e;
  }
};

CachedFftPlans cached_fft_plans(std::size_t n) { return FftPlanCache::get(n); }

}  // namespace quarvel_seismic_runtime::processing
