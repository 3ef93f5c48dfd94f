#pragma once
// What every command arm of the front end uses: its request documents read
// and parsed, its answer rendered or streamed to standard output. The entry
// and the table of command words are dispatch.hpp's.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "quarvel_core/error.hpp"
#include "quarvel_core/json_text.hpp"
#include "quarvel_platform/json/codec.hpp"

namespace quarvel_cli {

using Args = std::vector<std::string>;

// Writes all bytes to a descriptor; a failure is an I/O error.
void write_all(int fd, std::string_view text);
// The text of a request document named by an operand: "-" reads standard input.
std::string read_json_argument(std::string_view operand);

// Parses request text into a record; JSON failures become the serialization kind.
template <typename T>
T parse_request(std::string_view text) {
  try {
    return quarvel_platform::json::from_str<T>(text);
  } catch (const quarvel_platform::json::Error& e) {
    throw quarvel_core::LasError::json(e);
  }
}

template <typename T>
T read_request(std::string_view operand) {
  return parse_request<T>(read_json_argument(operand));
}

// Pretty JSON of a value (the printed document, without the final newline).
template <typename T>
std::string render(const T& value) {
  return quarvel_core::pretty_json(value);
}

// Standard output as a writer's sink; a failed write is an I/O error.
class StdoutSink final : public quarvel_platform::json::Sink {
 public:
  void write(std::string_view bytes) override;
};

// Prints the pretty JSON of a value and its final newline to standard output
// while it is rendered, block by block: the same bytes as printing render(),
// without the whole text in memory. For documents of many megabytes.
template <typename T>
void print_streamed(const T& value) {
  StdoutSink sink;
  quarvel_platform::json::Writer w(quarvel_platform::json::Layout::Pretty, quarvel_platform::json::FloatStyle::Ordinary,
                                   sink);
  try {
    quarvel_platform::json::write(w, value);
  } catch (const quarvel_platform::json::Error& e) {
    throw quarvel_core::LasError::json(e);
  }
  w.raw_tail("\n");
  w.flush();
}

// A large value a command built (a document of millions of cells), left
// to the end of the process: every command is one process, which the system
// takes apart at once when it ends, while freeing the value here would walk
// it cell by cell before the answer is printed.
template <typename T>
void keep_until_exit(T&& value) {
  new std::decay_t<T>(std::forward<T>(value));
}

// Command arms: each returns the document to print.
using Arm = std::string (*)(const Args& args);
// An arm of a large document prints it itself (print_streamed).
using PrintingArm = void (*)(const Args& args);

}  // namespace quarvel_cli
