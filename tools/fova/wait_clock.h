// The SDK waits for the camera with usleep. This program defines usleep
// itself (exported, so the SDK's calls bind to it): a real wait that a
// signal cannot cut short, or, on request, a step of the simulated camera's
// manual clock, so that batch commands on the simulated camera need not sit
// through the protocol's fixed waits.
#pragma once

#include <cstdint>

namespace fova::cli {

using WaitFunction = void (*)(uint32_t microseconds);

// Routes every later SDK wait to `wait`; null restores real waiting.
void route_waits(WaitFunction wait);

}  // namespace fova::cli
