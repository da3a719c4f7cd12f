// The fixture of tests that open cameras: a fresh simulated lab with the
// manual clock and an empty wait record.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/sim.h"
#include "support/virtual_time.h"

namespace fova_test {

class SimTest : public testing::Test {
 protected:
  void SetUp() override {
    sim().fovasim_reset();
    use_real_time(false);
    clear_waits();
  }

  // The trace events of one kind, in order.
  static std::vector<fovasim_event> events(int kind) {
    std::vector<fovasim_event> found;
    const size_t n = sim().fovasim_trace_size();
    for (size_t i = 0; i < n; ++i) {
      fovasim_event e{};
      if (sim().fovasim_trace_get(i, &e) == FOVASIM_OK && e.kind == kind) found.push_back(e);
    }
    return found;
  }

  static std::vector<fovasim_event> all_events() {
    std::vector<fovasim_event> found;
    const size_t n = sim().fovasim_trace_size();
    for (size_t i = 0; i < n; ++i) {
      fovasim_event e{};
      if (sim().fovasim_trace_get(i, &e) == FOVASIM_OK) found.push_back(e);
    }
    return found;
  }
};

}  // namespace fova_test
