/*
 * Turns SIGINT and SIGTERM into a process-wide flag that a loop can poll while an InterruptGuard
 * lives.
 */
#include "interrupt.h"

namespace fova::cli {
namespace {

volatile std::sig_atomic_t stop_signal = 0;

extern "C" void on_signal(int number) {
  // A second signal does not replace the first, so the one that began the stop is the one
  // reported.
  if (stop_signal == 0) stop_signal = number;
}

}  // namespace

InterruptGuard::InterruptGuard() {
  // Cleared before the handlers go in; the other way round, a signal arriving in between would be
  // lost.
  stop_signal = 0;
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // a wait for a key is cut short, the loop sees the flag at once
  sigaction(SIGINT, &action, &previous_int_);
  sigaction(SIGTERM, &action, &previous_term_);
}

InterruptGuard::~InterruptGuard() {
  sigaction(SIGINT, &previous_int_, nullptr);
  sigaction(SIGTERM, &previous_term_, nullptr);
}

bool InterruptGuard::interrupted() { return stop_signal != 0; }

int InterruptGuard::signal() { return stop_signal; }

std::string signal_name(int signal) {
  if (signal == SIGINT) return "SIGINT (Ctrl-C)";
  if (signal == SIGTERM) return "SIGTERM";
  return "signal " + std::to_string(signal);
}

int stopped_status(int signal) { return 128 + signal; }

}  // namespace fova::cli
