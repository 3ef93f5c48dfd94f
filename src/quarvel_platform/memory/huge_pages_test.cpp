#include "quarvel_platform/memory/huge_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarvel_platform::memory {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A fresh anonymous range of `bytes` starting on a 2 MiB boundary.
class Fresh {
 public:
  explicit Fresh(std::size_t bytes) : bytes_(bytes) {
    map_ = ::mmap(nullptr, bytes + 2 * kMiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map_ == MAP_FAILED) throw std::runtime_error("mmap failed");
    const auto at = (reinterpret_cast<std::uintptr_t>(map_) + 2 * kMiB - 1) & ~std::uintptr_t{2 * kMiB - 1};
    data_ = reinterpret_cast<char*>(at);
  }
  ~Fresh() { ::munmap(map_, bytes_ + 2 * kMiB); }
  char* data() const { return data_; }

  // Resident 4 KiB pages of [from, to) bytes into the range.
  std::size_t resident(std::size_t from, std::size_t to) const {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> v((to - from) / page);
    if (::mincore(data_ + from, to - from, v.data()) != 0) throw std::runtime_error("mincore failed");
    std::size_t n = 0;
    for (unsigned char c : v) n += c & 1;
    return n * page / 4096;
  }

  // The advice flags ("hg", "nh") of the mapping that holds byte `at`.
  std::string advice(std::size_t at) const {
    const auto address = reinterpret_cast<std::uintptr_t>(data_ + at);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
      std::uintptr_t lo = 0, hi = 0;
      char dash = 0;
      std::istringstream head(line);
      if (head >> std::hex >> lo >> dash >> hi && dash == '-') {
        inside = lo <= address && address < hi;
        continue;
      }
      if (inside && line.rfind("VmFlags:", 0) == 0) {
        std::string flags;
        if (line.find(" hg") != std::string::npos) flags += "hg";
        if (line.find(" nh") != std::string::npos) flags += "nh";
        return flags;
      }
    }
    return "?";
  }

 private:
  std::size_t bytes_;
  void* map_;
  char* data_;
};

class HugePages : public ::testing::Test {
 protected:
  void TearDown() override { set_slow_huge_page_for_tests(1'000'000); }
};

TEST_F(HugePages, PrefaultedRangeIsResidentWhicheverPagesItGets) {
  struct Case {
    const char* name;
    std::int64_t slow_nanos_per_mib;  // 0: every huge page counts as slow
  };
  for (const Case& c : {Case{"huge pages kept", std::int64_t{1} << 40}, Case{"small pages chosen", 0}}) {
    SCOPED_TRACE(c.name);
    set_slow_huge_page_for_tests(c.slow_nanos_per_mib);
    Fresh range(20 * kMiB);
    // Starting past the boundary, ending inside a huge page: head and tail
    // are small pages either way.
    const std::size_t from = 4096, to = 19 * kMiB + 8192;
    advise_huge_pages(range.data() + from, to - from, Prefault::Yes);
    EXPECT_EQ(range.resident(from, to), (to - from) / 4096);
    // A second range after the choice is made keeps to it.
    Fresh next(8 * kMiB);
    advise_huge_pages(next.data(), 8 * kMiB, Prefault::Yes);
    EXPECT_EQ(next.resident(0, 8 * kMiB), 8 * kMiB / 4096);
    if (c.slow_nanos_per_mib == 0) {
      // The first step came as huge pages, the rest was advised back.
      EXPECT_EQ(range.advice(2 * kMiB), "hg");
      EXPECT_EQ(range.advice(12 * kMiB), "nh");
      EXPECT_EQ(next.advice(0), "");
    } else {
      EXPECT_EQ(range.advice(12 * kMiB), "hg");
      EXPECT_EQ(next.advice(0), "hg");
    }
  }
}

TEST_F(HugePages, WithoutPrefaultOnlyTheFirstHugePageComesAtOnce) {
  set_slow_huge_page_for_tests(0);
  Fresh range(16 * kMiB);
  advise_huge_pages(range.data(), 16 * kMiB, Prefault::No);
  EXPECT_EQ(range.resident(0, 2 * kMiB), 2 * kMiB / 4096);
  EXPECT_EQ(range.resident(2 * kMiB, 16 * kMiB), 0u);
  EXPECT_EQ(range.advice(8 * kMiB), "nh");
  // Written later, the rest faults in as small pages and holds its bytes.
  for (std::size_t i = 0; i < 16 * kMiB; i += 4096) range.data()[i] = static_cast<char>(i >> 12);
  for (std::size_t i = 0; i < 16 * kMiB; i += 4096) ASSERT_EQ(range.data()[i], static_cast<char>(i >> 12));
}

}  // namespace
}  // namespace quarvel_platform::memory
