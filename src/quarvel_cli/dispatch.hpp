#pragma once
// The front end: one command per process, one pretty JSON document on
// standard output on success, usage and errors on standard error. The table
// of command words and their operand rules is in dispatch.cpp; the arms are
// arms.hpp's.

#include <string>
#include <string_view>
#include <vector>

#include "quarvel_cli/cli.hpp"

namespace quarvel_cli {

// Process entry: returns the exit status.
int main(int argc, char** argv);
int main_entry(const Args& args);
// Dispatches one command; throws LasError on failure.
void run(const Args& args);
void print_usage();

// The program name shown in the usage text.
std::string program_name(const Args& args);
// The usage lines, in order, with the program name filled in.
std::vector<std::string> usage_lines(std::string_view program);

}  // namespace quarvel_cli
