#include "quarvel_platform/memory/huge_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace quarvel_platform::memory {

void prefault_pages(void* data, std::size_t bytes) {
  if (!data) return;
  // Fault the whole range in with one call rather than one trap per page;
  // older kernels refuse the advice and the pages fault in as they are used.
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  std::uintptr_t from = (begin + page - 1) & ~(page - 1);
  std::uintptr_t to = (begin + bytes) & ~(page - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

void advise_huge_pages(void* data, std::size_t bytes, Prefault prefault) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (!data || bytes < kHuge) return;
#ifdef MADV_HUGEPAGE
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
  if (prefault == Prefault::Yes) prefault_pages(data, bytes);
}

}  // namespace quarvel_platform::memory
