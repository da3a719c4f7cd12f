// Defaults from the environment (set for this program by its test
// registration): read when the lab is first used, ignored after a reset.
#include <cstdlib>

#include "module_session.h"

namespace simtest {
namespace {

std::vector<uint8_t> first_snap() {
  Session s;
  const Acquisition a{.exposure = 2000, .frames = 5};
  s.start(a, snap_word);
  return s.read_all(ep::pipe_frames, 1024, static_cast<long>(a.total_frames()) * 1024);
}

TEST(EnvironmentTest, DefaultsComeFromTheEnvironmentUntilAReset) {
  ASSERT_STREQ(std::getenv("FOVASIM_SCENE"), "flood") << "run through ctest";
  fovasim_clock_set_manual(1);
  const okFrontPanel_HANDLE h = okFrontPanel_Construct();
  EXPECT_EQ(okFrontPanel_GetDeviceCount(h), 3);
  okFrontPanel_Destruct(h);
  EXPECT_EQ(fovasim_pixel_rate(0, 5, 5), 4e5);
  EXPECT_EQ(fovasim_pixel_rate(2, 5, 5), 4e5);
  const std::vector<uint8_t> from_environment = first_snap();

  fovasim_reset();
  fovasim_clock_set_manual(1);
  EXPECT_EQ(fovasim_pixel_rate(0, 5, 5), 1e5);
  EXPECT_EQ(fovasim_set_serial(1, "X"), FOVASIM_E_ARGUMENT) << "one module again";
  EXPECT_NE(first_snap(), from_environment);

  fovasim_set_scene(0, FOVASIM_SCENE_FLOOD, 4e5, 0, 0);
  fovasim_set_seed(0, 78);
  EXPECT_NE(first_snap(), from_environment);
  fovasim_set_seed(0, 77);
  EXPECT_EQ(first_snap(), from_environment) << "the same scene and seed, set by hand";
}

}  // namespace
}  // namespace simtest
