// The fixed waits of the FPGA protocol. They go through usleep on purpose:
// a test program may provide its own usleep and run the protocol on a
// simulated clock.
#pragma once

#include <unistd.h>

#include <cstdint>

namespace fova::link {

inline void wait_ms(uint32_t ms) { ::usleep(static_cast<useconds_t>(ms) * 1000U); }

}  // namespace fova::link
