#include "wait_clock.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace fova::cli {
namespace {

std::atomic<WaitFunction> routed{nullptr};

// A wait the FPGA protocol needs must last its whole length even when a
// signal (Ctrl-C in live view or streaming) arrives in the middle of it.
void wait_for_real(uint32_t microseconds) {
  timespec left{static_cast<time_t>(microseconds / 1000000),
                static_cast<long>(microseconds % 1000000) * 1000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

void route_waits(WaitFunction wait) { routed.store(wait); }

}  // namespace fova::cli

extern "C" int usleep(useconds_t microseconds) {
  const auto us = static_cast<uint32_t>(microseconds);
  if (const fova::cli::WaitFunction wait = fova::cli::routed.load()) {
    wait(us);
  } else {
    fova::cli::wait_for_real(us);
  }
  return 0;
}
