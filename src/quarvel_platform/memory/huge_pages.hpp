#pragma once
// Large buffers that are filled once from start to end (a file's bytes,
// decoded columns): backed by huge pages where the system allows it, and
// optionally faulted in with one call instead of one trap per page.

#include <cstddef>
#include <string>
#include <vector>

namespace quarvel_platform::memory {

// Whether the whole range is faulted in at once: right when all of it will
// be written, wasteful when a reservation may stay partly unused.
enum class Prefault { No, Yes };

// A hint only: does nothing for ranges under 2 MiB or when refused.
void advise_huge_pages(void* data, std::size_t bytes, Prefault prefault);

template <typename T>
void reserve_large(std::vector<T>& v, std::size_t n, Prefault prefault) {
  v.reserve(n);
  advise_huge_pages(v.data(), v.capacity() * sizeof(T), prefault);
}

inline void reserve_large(std::string& s, std::size_t n, Prefault prefault) {
  s.reserve(n);
  advise_huge_pages(s.data(), s.capacity(), prefault);
}

}  // namespace quarvel_platform::memory
