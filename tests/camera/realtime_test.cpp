// The real path: a camera opened and closed with the protocol's real waits
// on the module's real-time clock.
#include <gtest/gtest.h>

#include <chrono>

#include "FOVA_SDK.h"
#include "support/camera.h"
#include "support/fixture.h"

namespace {

class RealTime : public fova_test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    fova_test::use_real_time(true);
  }
  void TearDown() override { fova_test::use_real_time(false); }
};

TEST_F(RealTime, OpensAndClosesACameraWithRealWaits) {
  const auto start = std::chrono::steady_clock::now();
  const int64_t module_start = fova_test::sim().fovasim_clock_now_ns();
  auto camera = fova_test::open_camera();
  ASSERT_NE(camera, nullptr);
  // RAM reset 510 ms, three hold-off changes of 300 ms, gate off 100 ms.
  EXPECT_EQ(fova_test::total_wait_us(), 1510000u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1510));
  EXPECT_GE(fova_test::sim().fovasim_clock_now_ns() - module_start, int64_t{1510} * 1000000);
  EXPECT_EQ(FOVA_Destr(camera.release()), RES_OK);
}

}  // namespace
