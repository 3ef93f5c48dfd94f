#pragma once
// Buffers sized from file counts: a failed allocation is a ReadError (Io,
// out of memory), never an abort.

#include <cerrno>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <vector>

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

}  // namespace quarvel_seismic_io::reader::internal
