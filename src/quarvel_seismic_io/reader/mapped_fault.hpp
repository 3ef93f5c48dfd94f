#pragma once
// The error of a mapped read that faulted because the file shrank under its
// map, or of a mapped range that no longer lies inside the file.

#include <cstdint>

#include "quarvel_seismic_io/reader/read_error.hpp"

namespace quarvel_seismic_io::reader {

inline constexpr const char* kMappedFaultText =
    "mapped SEG-Y bytes could not be read: the file shrank while it was mapped";

inline ReadError mapped_fault_error() { return ReadError(IoError::other(kMappedFaultText)); }

}  // namespace quarvel_seismic_io::reader
