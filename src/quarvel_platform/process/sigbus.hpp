#pragma once
// SIGBUS handlers that take only the faults of their own mappings: the rest
// is handed on.

#include <signal.h>

namespace quarvel_platform::process {

// A SIGBUS the handler does not take: to the handler that was there before
// it (`previous`), or, when that was the default, back to the default, so
// that the retried access ends the process as it would have.
void pass_sigbus_on(const struct sigaction& previous, int sig, siginfo_t* info, void* uctx);

}  // namespace quarvel_platform::process
