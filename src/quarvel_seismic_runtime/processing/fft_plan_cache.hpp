#pragma once
// The process-wide home of FFTW planning. FFTW's planner is not thread-safe,
// so every plan in the process is made under `lock_fftw_planner()`; executing
// a plan is thread-safe. Plans are made with FFTW_ESTIMATE on fftwf_malloc
// scratch and never destroyed: no FFTW_MEASURE and no wisdom, whose timing
// choices would change the last bits of results between runs.
//
// The real-data plans below run through FFTW's new-array execute calls, which
// need buffers of the planned sizes, out of place, with the planned
// alignment; FftwBuffer (fftwf_malloc) gives that alignment, and the plans
// check sizes and alignment, which FFTW itself does not.

#include <complex>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace quarvel_seismic_runtime::processing {

// Held while calling any FFTW planner function (fftwf_plan_*, fftw_plan_*).
std::unique_lock<std::mutex> lock_fftw_planner();

// A zero-filled buffer from fftwf_malloc, aligned as FFTW plans expect.
template <typename T>
class FftwBuffer {
 public:
  FftwBuffer() = default;
  explicit FftwBuffer(std::size_t size);
  FftwBuffer(FftwBuffer&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  FftwBuffer& operator=(FftwBuffer&& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    return *this;
  }
  FftwBuffer(const FftwBuffer&) = delete;
  FftwBuffer& operator=(const FftwBuffer&) = delete;
  ~FftwBuffer();

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  std::span<T> span() { return {data_, size_}; }
  std::span<const T> span() const { return {data_, size_}; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

extern template class FftwBuffer<float>;
extern template class FftwBuffer<std::complex<float>>;

// n real samples to n/2 + 1 complex bins, unnormalised.
class ForwardFftPlan {
 public:
  std::size_t len() const { return len_; }
  std::size_t bins() const { return len_ / 2 + 1; }
  FftwBuffer<float> make_input_vec() const { return FftwBuffer<float>(len_); }
  FftwBuffer<std::complex<float>> make_output_vec() const { return FftwBuffer<std::complex<float>>(bins()); }
  // The error text when the buffers do not fit the plan; the input is kept.
  std::optional<std::string> process(std::span<float> input, std::span<std::complex<float>> output) const;

 private:
  friend class FftPlanCache;
  std::size_t len_ = 0;
  void* plan_ = nullptr;  // fftwf_plan; none for length 0
};

// n/2 + 1 complex bins to n real samples, unnormalised. Bin 0 and, for even
// n, bin n/2 are taken as real. The input is destroyed.
class InverseFftPlan {
 public:
  std::size_t len() const { return len_; }
  std::size_t bins() const { return len_ / 2 + 1; }
  FftwBuffer<std::complex<float>> make_input_vec() const { return FftwBuffer<std::complex<float>>(bins()); }
  FftwBuffer<float> make_output_vec() const { return FftwBuffer<float>(len_); }
  std::optional<std::string> process(std::span<std::complex<float>> input, std::span<float> output) const;

 private:
  friend class FftPlanCache;
  std::size_t len_ = 0;
  void* plan_ = nullptr;
};

// The plans of one length; immutable, shared, alive until the process ends.
struct CachedFftPlans {
  const ForwardFftPlan* forward_plan = nullptr;
  const InverseFftPlan* inverse_plan = nullptr;
};

// The plans for length n from the process-wide cache, made on first use.
CachedFftPlans cached_fft_plans(std::size_t n);

}  // namespace quarvel_seismic_runtime::processing
