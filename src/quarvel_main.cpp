#include <cstdint>
#include <cstdlib>
#include <new>

#include "quarvel_cli/dispatch.hpp"
#include "quarvel_platform/memory/huge_pages.hpp"

// Every command is one short process that fills large buffers once (file
// bytes, columns, encoded pages, grids) and on virtual machines each fresh
// 4 KiB page costs a trap: large blocks ask for huge pages. Blocks of 4 MiB
// and more, and any block of whole huge pages (a multiple of 2 MiB), start on
// a 2 MiB boundary and are rounded up to whole huge pages, so that huge pages
// back all of them (malloc's own mappings start just past a 4 KiB page, which
// leaves the first and last 2 MiB in small pages, and a tail left in small
// pages costs up to 512 traps a block). The last huge page of a block is
// resident whole once its first byte is written: up to 2 MiB more a block.
namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeBlock = std::size_t{4} << 20;

void* allocate(std::size_t n) {
  void* p = nullptr;
  if (n >= kHugeBlock || (n >= kHugePage && n % kHugePage == 0)) {
    if (n > SIZE_MAX - kHugePage) return nullptr;
    n = (n + kHugePage - 1) & ~(kHugePage - 1);
    if (::posix_memalign(&p, kHugePage, n) != 0) return nullptr;
  } else {
    p = std::malloc(n == 0 ? 1 : n);
  }
  if (p && n >= kHugeBlock) quarvel_platform::memory::advise_huge_pages(p, n, quarvel_platform::memory::Prefault::No);
  return p;
}
}  // namespace

void* operator new(std::size_t n) {
  for (;;) {
    if (void* p = allocate(n)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) { return quarvel_cli::main(argc, argv); }
