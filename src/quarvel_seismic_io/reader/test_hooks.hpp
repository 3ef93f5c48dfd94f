#pragma once
// Observation and failure points for tests: how many prefetch threads were
// started, a hook the prefetch thread calls before each chunk read (to fail
// or to change the file between reads), and a switch that makes every new
// memory map fail. Nothing in the program sets them.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quarvel_seismic_io::reader::internal {

extern std::atomic<std::size_t> prefetch_threads_started;
extern std::atomic<void (*)(std::uint64_t start_trace)> prefetch_before_read;
extern std::atomic<bool> refuse_maps;

}  // namespace quarvel_seismic_io::reader::internal
