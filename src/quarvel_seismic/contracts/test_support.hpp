#pragma once
// Helpers for the contract tests: read a document and report either its
// compact re-write or the reader's message.

#include <string>
#include <string_view>

#include "quarvel_platform/json/codec.hpp"

namespace quarvel_seismic::contracts::testing {

// A table row: the document read, then either the compact text written back
// (`written`) or the reader's message without its position (`error`).
struct ReadCase {
  std::string input;
  std::string written;
  std::string error;
};

template <typename T>
std::string read_then_write(std::string_view text) {
  try {
    return quarvel_platform::json::to_compact(quarvel_platform::json::from_str<T>(text));
  } catch (const quarvel_platform::json::Error& e) {
    return "error: " + e.message();
  }
}

inline std::string expected_outcome(const ReadCase& c) { return c.error.empty() ? c.written : "error: " + c.error; }

// The full text of a refusal, position included.
template <typename T>
std::string read_failure_text(std::string_view text) {
  try {
    quarvel_platform::json::from_str<T>(text);
  } catch (const quarvel_platform::json::Error& e) {
    return e.what();
  }
  return "<read succeeded>";
}

}  // namespace quarvel_seismic::contracts::testing
