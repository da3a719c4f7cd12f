// Virtual time for the tests. The SDK waits with usleep; the test programs
// define their own usleep, which the SDK's calls bind to. In virtual mode (the
// default) a wait is recorded and moves the simulated camera's manual clock,
// so protocol waits cost nothing and can be asserted in order with the bus
// events. Real mode sleeps for real, with the module's clock in real time.
#pragma once

#include <cstdint>
#include <vector>

namespace fova_test {

// Switches between virtual waits on the module's manual clock (default) and
// real waits on its real-time clock.
void use_real_time(bool real);

// The waits requested since the last clear, in microseconds, in order.
const std::vector<uint32_t> &waits();
void clear_waits();
// Sum of the recorded waits in microseconds.
uint64_t total_wait_us();

}  // namespace fova_test
