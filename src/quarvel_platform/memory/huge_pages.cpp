#include "quarvel_platform/memory/huge_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <ctime>

#include "quarvel_platform/tuning/thresholds.hpp"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace quarvel_platform::memory {

namespace {

constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
// Huge pages are faulted in this much at a time, each step timed.
constexpr std::uintptr_t kStep = 4 * kHuge;
// The rule and its figures: tuning/thresholds.hpp.
std::atomic<std::int64_t> g_slow_nanos_per_mib{tuning::kSlowHugePageNanosPerMiB};

// Set once a huge page came in slowly: the host holds the free memory, so
// every huge page after it would come back as slowly.
std::atomic<bool> g_small_pages{false};

std::int64_t now_nanos() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void populate(std::uintptr_t from, std::uintptr_t to) {
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

// Faults in [from, to), whole huge pages advised as such, a step at a time.
// After a slow step the rest of [from, advised_to) is advised back to small
// pages, and what is left of [from, to) is faulted in as those.
void populate_huge(std::uintptr_t from, std::uintptr_t to, std::uintptr_t advised_to) {
  while (from < to) {
    const std::uintptr_t end = to - from > kStep ? from + kStep : to;
    const std::int64_t start = now_nanos();
    populate(from, end);
    const std::int64_t spent = now_nanos() - start;
    const auto mib = static_cast<std::int64_t>((end - from) >> 20);
    from = end;
    if (spent >= g_slow_nanos_per_mib.load(std::memory_order_relaxed) * mib) {
      g_small_pages.store(true, std::memory_order_relaxed);
#ifdef MADV_NOHUGEPAGE
      if (advised_to > from) ::madvise(reinterpret_cast<void*>(from), advised_to - from, MADV_NOHUGEPAGE);
#endif
      populate(from, to);
      return;
    }
  }
}

}  // namespace

void prefault_pages(void* data, std::size_t bytes) {
  if (!data) return;
  // Fault the whole range in with one call rather than one trap per page;
  // older kernels refuse the advice and the pages fault in as they are used.
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  populate((begin + page - 1) & ~(page - 1), (begin + bytes) & ~(page - 1));
}

void advise_huge_pages(void* data, std::size_t bytes, Prefault prefault) {
  if (!data || bytes < kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
#ifdef MADV_HUGEPAGE
  if (last > first && !g_small_pages.load(std::memory_order_relaxed)) {
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    if (prefault == Prefault::Yes) {
      prefault_pages(data, first - begin);
      populate_huge(first, last, last);
      // The tail's huge page may be advised by the allocator that made it.
      if (last < begin + bytes && g_small_pages.load(std::memory_order_relaxed))
        ::madvise(reinterpret_cast<void*>(last), kHuge, MADV_NOHUGEPAGE);
      prefault_pages(reinterpret_cast<void*>(last), begin + bytes - last);
    } else {
      // The first huge page now, timed: whether the rest may come as huge
      // pages when it is touched.
      populate_huge(first, first + kHuge, last);
    }
    return;
  }
#endif
  if (prefault == Prefault::Yes) prefault_pages(data, bytes);
}

void set_slow_huge_page_for_tests(std::int64_t nanos_per_mib) {
  g_slow_nanos_per_mib.store(nanos_per_mib, std::memory_order_relaxed);
  g_small_pages.store(false, std::memory_order_relaxed);
}

}  // namespace quarvel_platform::memory
