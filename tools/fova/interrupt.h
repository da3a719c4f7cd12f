// Ctrl-C ends live view and streaming cleanly: the handler only sets a flag,
// which the command's loop checks between camera calls.
#pragma once

#include <csignal>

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

 private:
  struct sigaction previous_int_ {};
  struct sigaction previous_term_ {};
};

}  // namespace fova::cli
