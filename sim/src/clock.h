// The lab clock: real time by default, or a manual clock that moves only
// when told, so that a test suite can run hours of protocol waits in seconds.
#pragma once

#include <cstdint>

namespace fovasim {

class Clock {
 public:
  Clock();

  // Nanoseconds since the lab started (monotonic in both modes).
  int64_t now() const;
  bool manual() const { return manual_; }
  // Switching keeps the time continuous: neither mode jumps back.
  void set_manual(bool manual);
  // Moves the clock forward (in real time too: the clock then runs ahead).
  void advance(int64_t ns);
  void advance_to(int64_t t);

 private:
  bool manual_ = false;
  int64_t manual_ns_ = 0;
  int64_t offset_ns_ = 0;  // real mode: now = steady clock + offset
};

}  // namespace fovasim
