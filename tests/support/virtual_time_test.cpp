// The test programs' own usleep takes the place of the C library's for the
// SDK's protocol waits, and moves the simulated camera's clock instead of
// sleeping.
#include <gtest/gtest.h>

#include <chrono>

#include "link/wait.h"
#include "support/fixture.h"

namespace {

using fova_test::sim;

class VirtualTime : public fova_test::SimTest {};

TEST_F(VirtualTime, ProtocolWaitsMoveTheModuleClockAndAreRecorded) {
  sim().fovasim_trace_enable(1);
  const int64_t before = sim().fovasim_clock_now_ns();
  const auto wall = std::chrono::steady_clock::now();

  fova::link::wait_ms(500);
  fova::link::wait_ms(10);
  fova::link::wait_ms(300);

  EXPECT_EQ(fova_test::waits(), (std::vector<uint32_t>{500000, 10000, 300000}));
  EXPECT_EQ(sim().fovasim_clock_now_ns() - before, int64_t{810} * 1000000);
  // The waits did not sleep: 810 ms of them took less than 810 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - wall, std::chrono::milliseconds(810));

  const auto waits = events(FOVASIM_EV_WAIT);
  ASSERT_EQ(waits.size(), 3u);
  EXPECT_EQ(waits[0].value, 500000u);
  EXPECT_EQ(waits[2].value, 300000u);
  // Events carry the clock at the start of the call.
  EXPECT_EQ(waits[2].time_ns - waits[0].time_ns, int64_t{510} * 1000000);
}

TEST_F(VirtualTime, RealModeSleepsForReal) {
  fova_test::use_real_time(true);
  const auto wall = std::chrono::steady_clock::now();
  fova::link::wait_ms(30);
  EXPECT_GE(std::chrono::steady_clock::now() - wall, std::chrono::milliseconds(30));
  fova_test::use_real_time(false);
}

}  // namespace
