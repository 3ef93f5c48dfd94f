#pragma once
// Reads of a memory map whose file shrank after mapping fault with SIGBUS.
// The tight loops that read mapped bytes run inside a guard: a SIGBUS on an
// address inside the guarded bytes, on the guarding thread, jumps back out of
// the loop and the guard reports the fault instead of the process dying.
//
// The guarded function must not throw, and must hold no object with a
// destructor across a read of the guarded bytes (the jump skips them): plain
// loops over bytes into preallocated outputs.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quarvel_seismic_io::detail {

// Calls fn(ctx); false when a SIGBUS hit [begin, begin + length) meanwhile.
bool call_with_bus_guard(const std::uint8_t* begin, std::size_t length, void (*fn)(void*) noexcept, void* ctx);

template <typename F>
bool with_bus_guard(std::span<const std::uint8_t> bytes, F& f) {
  return call_with_bus_guard(
      bytes.data(), bytes.size(), [](void* c) noexcept { (*static_cast<F*>(c))(); }, &f);
}

}  // namespace quarvel_seismic_io::detail
