#pragma once
// Large buffers that are filled once from start to end (a file's bytes,
// decoded columns): backed by huge pages where the system allows it, and
// optionally faulted in with one call instead of one trap per page.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quarvel_platform::memory {

// Whether the whole range is faulted in at once: right when all of it will
// be written, wasteful when a reservation may stay partly unused.
enum class Prefault { No, Yes };

// A hint only: does nothing for ranges under 2 MiB or when refused. Without
// a prefault the first huge page is faulted in at once. Once a huge page
// has come in slowly (memory that a virtual machine's host took back), the
// process keeps to small pages.
void advise_huge_pages(void* data, std::size_t bytes, Prefault prefault);

// For tests: how slow a huge page must come in (ns a MiB; 0 takes every
// one as slow) for the process to keep to small pages, and a fresh choice.
void set_slow_huge_page_for_tests(std::int64_t nanos_per_mib);

// Faults a range of fresh memory in with one call (any size; a hint only):
// for buffers under 2 MiB that will be written whole.
void prefault_pages(void* data, std::size_t bytes);

// Room for n elements, faulted in at once.
template <typename T>
void reserve_prefaulted(std::vector<T>& v, std::size_t n) {
  v.reserve(n);
  prefault_pages(v.data(), v.capacity() * sizeof(T));
}

template <typename T>
void reserve_large(std::vector<T>& v, std::size_t n, Prefault prefault) {
  v.reserve(n);
  advise_huge_pages(v.data(), v.capacity() * sizeof(T), prefault);
}

// A copy of a large vector, its pages faulted in at once before the copy.
template <typename T>
std::vector<T> copy_large(const std::vector<T>& v) {
  std::vector<T> out;
  reserve_large(out, v.size(), Prefault::Yes);
  out.assign(v.begin(), v.end());
  return out;
}

inline void reserve_large(std::string& s, std::size_t n, Prefault prefault) {
  s.reserve(n);
  advise_huge_pages(s.data(), s.capacity(), prefault);
}

}  // namespace quarvel_platform::memory
