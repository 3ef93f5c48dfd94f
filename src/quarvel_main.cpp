#include <cstdlib>
#include <new>

#include "quarvel_cli/cli.hpp"
#include "quarvel_platform/memory/huge_pages.hpp"

// Every command is one short process that fills large buffers once (file
// bytes, columns, encoded pages, grids) and on virtual machines each fresh
// 4 KiB page costs a trap: large blocks ask for huge pages. Blocks of 4 MiB
// and more, and any block of whole huge pages (a multiple of 2 MiB), start on
// a 2 MiB boundary, so that all of them but the last partial 2 MiB can be
// backed by huge pages (malloc's own mappings start just past a 4 KiB page,
// which leaves the first and last 2 MiB in small pages). A LAS import takes
// some 13,000 traps instead of 45,000; a block filled only in part may keep up
// to 2 MiB more resident.
namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeBlock = std::size_t{4} << 20;

void* allocate(std::size_t n) {
  void* p = nullptr;
  if (n >= kHugeBlock || (n >= kHugePage && n % kHugePage == 0)) {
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
