#include <cstdlib>
#include <new>

#include "quarvel_cli/cli.hpp"
#include "quarvel_platform/memory/huge_pages.hpp"

// Every command is one short process that fills large buffers once (file
// bytes, columns, encoded pages) and on virtual machines each fresh 4 KiB
// page costs a trap: large blocks ask for huge pages, which cuts the traps
// of a LAS import from some 45,000 to 20,000 without raising its peak.
namespace {
constexpr std::size_t kHugeBlock = std::size_t{4} << 20;
}  // namespace

void* operator new(std::size_t n) {
  for (;;) {
    if (void* p = std::malloc(n == 0 ? 1 : n)) {
      if (n >= kHugeBlock)
        quarvel_platform::memory::advise_huge_pages(p, n, quarvel_platform::memory::Prefault::No);
      return p;
    }
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) { return quarvel_cli::main(argc, argv); }
