#include "quarvel_seismic_io/bus_guard.hpp"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include <mutex>

#include "quarvel_platform/process/sigbus.hpp"

namespace quarvel_seismic_io::detail {

namespace {

struct Guard {
  const std::uint8_t* begin;
  const std::uint8_t* end;
  sigjmp_buf env;
  Guard* outer;
};

thread_local Guard* t_guard = nullptr;
struct sigaction g_previous {};

void on_sigbus(int sig, siginfo_t* info, void* uctx) {
  Guard* g = t_guard;
  const auto* addr = static_cast<const std::uint8_t*>(info ? info->si_addr : nullptr);
  if (g && addr >= g->begin && addr < g->end) siglongjmp(g->env, 1);
  // Not ours: hand it to whoever was there before, or die as usual.
  quarvel_platform::process::pass_sigbus_on(g_previous, sig, info, uctx);
}

void install_handler() {
  struct sigaction sa {};
  sa.sa_sigaction = on_sigbus;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGBUS, &sa, &g_previous);
}

}  // namespace

bool call_with_bus_guard(const std::uint8_t* begin, std::size_t length, void (*fn)(void*) noexcept, void* ctx) {
  static std::once_flag once;
  std::call_once(once, install_handler);
  Guard g{begin, begin + length, {}, t_guard};
  t_guard = &g;
  // No signal mask is saved (that costs a system call per guard); after a
  // jump SIGBUS is still blocked from the handler and is unblocked below.
  if (sigsetjmp(g.env, 0) == 0) {
    fn(ctx);
    t_guard = g.outer;
    return true;
  }
  t_guard = g.outer;
  sigset_t bus;
  sigemptyset(&bus);
  sigaddset(&bus, SIGBUS);
  pthread_sigmask(SIG_UNBLOCK, &bus, nullptr);
  return false;
}

}  // namespace quarvel_seismic_io::detail
