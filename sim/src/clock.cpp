/*
 * Gives time in nanoseconds from construction, as the steady clock plus an offset or as a stored
 * value, and carries the reading over when switching between them.
 */
#include "clock.h"

#include <chrono>

namespace fovasim {
namespace {

int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Clock::Clock() : offset_ns_(-steady_ns()) {}

int64_t Clock::now() const { return manual_ ? manual_ns_ : steady_ns() + offset_ns_; }

void Clock::set_manual(bool manual) {
  if (manual == manual_) return;
  // Read before manual_ changes, since now depends on the mode being left.
  const int64_t t = now();
  manual_ = manual;
  if (manual_) {
    manual_ns_ = t;
  } else {
    offset_ns_ = t - steady_ns();
  }
}

void Clock::advance(int64_t ns) {
  if (ns <= 0) return;
  if (manual_) {
    manual_ns_ += ns;
  } else {
    offset_ns_ += ns;
  }
}

// A time already past gives a negative step, which advance ignores.
void Clock::advance_to(int64_t t) { advance(t - now()); }

}  // namespace fovasim
