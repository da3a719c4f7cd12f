// While a continuous acquisition runs, every operation that would send a
// command word or read the pixel pipe through the handle is refused before
// anything reaches the camera: the stream file stays as it was, the camera
// keeps recording, and the next drains continue the same frames. After the
// stop each operation works again.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "support/camera_fixture.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using fova_test::bus_log;
using fova_test::capture;
using fova_test::sim;

constexpr size_t frame_bytes = 1024;  // full frame, 8-bit

using Setup = void (*)(FOVA_Camera *);

struct Guarded {
  const char *label;
  int (*call)(FOVA_Camera *);
  // What the call needs besides a stopped stream (a prepared snap, live
  // mode), given before the stream starts so that only the stream can
  // refuse it, and again after the stop; or null.
  Setup before, after;
};

std::vector<uint16_t> image(1024, 3);

void live_on(FOVA_Camera *c) { ASSERT_EQ(FOVA_Set_Live_Mode_ON(c), RES_OK); }
void prepared(FOVA_Camera *c) { ASSERT_EQ(FOVA_Prepare_Snap(c), RES_OK); }
// Held, the snap does not run into the stream: its start resets the camera
// memory, which sets a running recording back to its first frame.
void prepared_and_held(FOVA_Camera *c) {
  prepared(c);
  fova_test::hold_camera(c);
}
// The self-calibrations take over the settings but the sub-array; a small
// one keeps their hundred snaps quick.
void small_sub_array(FOVA_Camera *c) { FOVA_Set_Camera_SubArray(c, 1, 2, 1, 2); }

const Guarded guarded[] = {
    {"FOVA_Prepare_Snap", FOVA_Prepare_Snap, nullptr, nullptr},
    {"FOVA_Get_Snap", FOVA_Get_Snap, prepared_and_held, prepared},
    {"FOVA_Set_Live_Mode_ON", FOVA_Set_Live_Mode_ON, nullptr, nullptr},
    {"FOVA_Set_Live_Mode_OFF", FOVA_Set_Live_Mode_OFF, nullptr, nullptr},
    {"FOVA_Apply_Settings", FOVA_Apply_settings, nullptr, nullptr},
    {"FOVA_Get_Live_Img", [](FOVA_Camera *c) { return FOVA_Get_Live_Img(c, image.data()); },
     live_on, live_on},
    {"FOVA_Set_Background_Img",
     [](FOVA_Camera *c) { return FOVA_Set_Background_Img(c, image.data()); }, nullptr, nullptr},
    {"FOVA_CalibrateDeadTime", FOVA_Calibrate_DeadTime, nullptr, small_sub_array},
    {"FOVA_CalibrateGate", FOVA_Calibrate_Gate, nullptr, small_sub_array},
};

class StreamGuard : public fova_test::CameraTest, public testing::WithParamInterface<Guarded> {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    sim().fovasim_set_scene(0, FOVASIM_SCENE_STAMP, 3.0e6, 0, 0);
    ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, 10, 1), RES_OK);
  }
  void drain() {
    double moved = 0;
    ASSERT_EQ(FOVA_Get_Memory(camera.get(), &moved), RES_OK);
    EXPECT_GT(moved, 0.0) << "the camera still records";
  }
};

TEST_P(StreamGuard, RefusedWhileTheStreamRunsAndWorksAfterItsStop) {
  const Guarded &g = GetParam();
  if (g.before != nullptr) g.before(camera.get());
  if (HasFatalFailure()) return;
  ASSERT_EQ(FOVA_Start_ContAcq(camera.get(), "run"), RES_OK);
  drain();
  const auto size = fs::file_size("run.fova");

  sim().fovasim_trace_clear();
  expect_failure([&] { return g.call(camera.get()); }, RES_INVALID_OPERATION, g.label);
  EXPECT_TRUE(bus_log().empty()) << "nothing reached the camera";
  EXPECT_EQ(fs::file_size("run.fova"), size);
  EXPECT_EQ(camera->cont_acq_active, 1);

  drain();
  drain();
  ASSERT_EQ(FOVA_Stop_ContAcq(camera.get()), RES_OK);
  // One acquisition: its frames, numbered from 0, without a restart or a
  // foreign frame between them.
  const auto bytes = fova_test::read_file("run.fova");
  ASSERT_EQ((bytes.size() - 3) % frame_bytes, 0u);
  ASSERT_GT(bytes.size(), 3 + frame_bytes);
  for (size_t i = 0; 3 + (i + 1) * frame_bytes <= bytes.size(); ++i) {
    const uint8_t *at = bytes.data() + 3 + i * frame_bytes;
    const uint32_t stamp =
        uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
    ASSERT_EQ(stamp, i) << "frame " << i;
  }

  if (g.after != nullptr) g.after(camera.get());
  if (HasFatalFailure()) return;
  int result = RES_INVALID_OPERATION;
  capture([&] { result = g.call(camera.get()); });
  EXPECT_EQ(result, RES_OK) << "works again after the stop";
}

INSTANTIATE_TEST_SUITE_P(Calls, StreamGuard, testing::ValuesIn(guarded),
                         [](const auto &info) { return std::string(info.param.label); });

}  // namespace
