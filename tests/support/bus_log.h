// The module's bus trace as short readable lines, so a test can state a
// protocol sequence as it would be written down:
//   "set 0x0B=0x8000/0xFFFF", "update", "sample", "get 0x24", "trigger 6",
//   "out 0xA2 1024 4096" (endpoint, block size, length), "in 0x80 1024 2048",
//   "wait 10000" (microseconds), and the names of the other calls
//   ("version", "construct", "open", "board_model", ...).
#pragma once

#include <string>
#include <vector>

#include "fovasim.h"

namespace fova_test {

std::string describe(const fovasim_event &event);

// Every recorded event, described, oldest first.
std::vector<std::string> bus_log();

// The events of `log` that start with one of the prefixes, in order.
std::vector<std::string> only(const std::vector<std::string> &log,
                              const std::vector<std::string> &prefixes);

}  // namespace fova_test
