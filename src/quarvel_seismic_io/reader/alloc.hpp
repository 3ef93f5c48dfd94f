#pragma once
// Buffers sized from file counts: a failed allocation is a ReadError (Io,
// out of memory), never an abort.

#include <cerrno>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <vector>

#include "quarvel_platform/memory/huge_pages.hpp"
#include "quarvel_seismic_io/reader/read_error.hpp"

namespace quarvel_seismic_io::reader::internal {

template <typename T>
void resize_or_fail(std::vector<T>& v, std::size_t n) {
  try {
    v.resize(n);
  } catch (const std::bad_alloc&) {
    throw ReadError(IoError::os(ENOMEM));
  } catch (const std::length_error&) {
    throw ReadError(IoError::os(ENOMEM));
  }
}

template <typename T>
void reserve_or_fail(std::vector<T>& v, std::size_t n) {
  try {
    v.reserve(n);
  } catch (const std::bad_alloc&) {
    throw ReadError(IoError::os(ENOMEM));
  } catch (const std::length_error&) {
    throw ReadError(IoError::os(ENOMEM));
  }
}

// An output filled once from start to end (a whole selection, a cube):
// backed by huge pages where the system allows it and faulted in with one
// call, so a gigabyte of samples does not cost a trap per page.
template <typename T>
void resize_large_or_fail(std::vector<T>& v, std::size_t n) {
  try {
    quarvel_platform::memory::reserve_large(v, n, quarvel_platform::memory::Prefault::Yes);
  } catch (const std::bad_alloc&) {
    throw ReadError(IoError::os(ENOMEM));
  } catch (const std::length_error&) {
    throw ReadError(IoError::os(ENOMEM));
  }
  resize_or_fail(v, n);
}

}  // namespace quarvel_seismic_io::reader::internal
