#pragma once
// What a per-sample analysis kernel returns: a value, or the static text of
// its failure. Kernels run millions of times inside parallel loops, so they
// neither allocate nor throw; the calling thread turns the failure that it
// reports into a SeismicStoreError.

namespace quarvel_seismic_runtime::analysis {

template <typename T>
struct Outcome {
  T value{};
  const char* error = nullptr;

  static constexpr Outcome fail(const char* message) { return Outcome{T{}, message}; }
  constexpr bool ok() const { return error == nullptr; }
};

}  // namespace quarvel_seismic_runtime::analysis
