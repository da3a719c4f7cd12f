// Ctrl-C (SIGINT) and SIGTERM end live view and streaming cleanly: the
// handler only notes the signal, which the command's loop checks between
// camera calls. The command then exits with the shell's status for the
// signal (128 + its number) once it has kept what was recorded.
#pragma once

#include <csignal>
#include <string>

namespace fova::cli {

class InterruptGuard {
 public:
  // Installs the handler for SIGINT and SIGTERM; the destructor puts the
  // previous ones back.
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard &) = delete;
  InterruptGuard &operator=(const InterruptGuard &) = delete;

  static bool interrupted();
  // The signal that asked to stop (the first), 0 for none.
  static int signal();

 private:
  struct sigaction previous_int_ {};
  struct sigaction previous_term_ {};
};

// "SIGINT (Ctrl-C)", "SIGTERM".
std::string signal_name(int signal);

// The exit status after a clean stop by `signal`: 130 for SIGINT, 143 for
// SIGTERM.
int stopped_status(int signal);

}  // namespace fova::cli
