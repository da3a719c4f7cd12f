// Captures what a call prints on standard output and standard error: the
// SDK's messages are part of its contract.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace fova_test {

struct Captured {
  std::string out;
  std::string err;
};

// Runs `call` with file descriptors 1 and 2 redirected to temporary files and
// gives what was written to each (C streams are flushed around the call).
Captured capture(const std::function<void()> &call);

// The lines of captured text, without their line ends.
std::vector<std::string> lines_of(const std::string &text);

}  // namespace fova_test
