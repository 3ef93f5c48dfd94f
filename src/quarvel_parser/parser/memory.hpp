#pragma once
// Large buffers of a read (the file's bytes, the curve columns) are filled
// once from start to end: they are backed by huge pages where the system
// allows it and faulted in with one call instead of one trap per page.

#include <cstddef>
#include <string>
#include <vector>

namespace quarvel_parser::parser {

// A hint only: does nothing for ranges under 2 MiB or when refused.
void advise_huge_pages(void* data, std::size_t bytes);

template <typename T>
void reserve_large(std::vector<T>& v, std::size_t n) {
  v.reserve(n);
  advise_huge_pages(v.data(), v.capacity() * sizeof(T));
}

inline void reserve_large(std::string& s, std::size_t n) {
  s.reserve(n);
  advise_huge_pages(s.data(), s.capacity());
}

}  // namespace quarvel_parser::parser
