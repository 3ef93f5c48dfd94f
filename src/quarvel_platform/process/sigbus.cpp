/*
 * Hands a SIGBUS to the previously installed handler, in the form its flags call for, or else
 * restores the default action and returns.
 */
#include "quarvel_platform/process/sigbus.hpp"

namespace quarvel_platform::process {

void pass_sigbus_on(const struct sigaction& previous, int sig, siginfo_t* info, void* uctx) {
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) return previous.sa_sigaction(sig, info, uctx);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler) {
    return previous.sa_handler(sig);
  }
  // A previous SIG_IGN or null handler ends here too, as SIG_DFL does.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGBUS, &dfl, nullptr);
}

}  // namespace quarvel_platform::process
