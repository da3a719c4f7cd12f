// A camera that goes away, unplugged before an operation or in the middle of
// it (a transfer cut, a sequence of words cut), is never success: each
// operation that meets it gives RES_NO_DEVICE with its message, the link
// records it, and what was already taken from the camera is kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "support/camera_fixture.h"

namespace {

namespace fs = std::filesystem;
using fova_test::sim;

constexpr int now = 0;  // unplugged before the operation, not at one of its calls

struct Case {
  const char *name;
  void (*arrange)(FOVA_Camera *);  // the state the camera goes away in
  int kind;                        // the kind of call it goes with, or `now`
  int nth;                         // which call of that kind, counted in the operation
  const char *label;
  int (*call)(FOVA_Camera *);
  void (*check)(const FOVA_Camera &);  // what the failure leaves, or null
};

std::vector<uint16_t> image(1024, 7);
int16_t flag = -1;
uintmax_t stream_before = 0;  // size of the stream file when the operation began
double moved = 0;

constexpr uintmax_t block = 8 << 20;
constexpr uintmax_t frame_bytes = 1024;  // full frame, 8-bit
constexpr int64_t ms = 1'000'000;

uintmax_t stream_size() { return fs::exists("run.fova") ? fs::file_size("run.fova") : 0; }

void nothing(FOVA_Camera *) {}
void live(FOVA_Camera *c) { ASSERT_EQ(FOVA_Set_Live_Mode_ON(c), RES_OK); }
void prepared(FOVA_Camera *c) { ASSERT_EQ(FOVA_Prepare_Snap(c), RES_OK); }
// Two whole 8 MiB pieces and a remainder.
void prepared_large(FOVA_Camera *c) {
  ASSERT_EQ(FOVA_Set_Camera_Par(c, 2000, 16400, 1), RES_OK);
  prepared(c);
}

// An 8-bit stream (25.6 MB/s) whose camera has recorded for `ns` more.
void streaming_for(FOVA_Camera *c, int64_t ns) {
  ASSERT_EQ(FOVA_Set_Camera_Par(c, 2000, 10, 1), RES_OK);
  ASSERT_EQ(FOVA_Start_ContAcq(c, "run"), RES_OK);
  sim().fovasim_clock_advance_ns(ns);
}
void streaming(FOVA_Camera *c) { streaming_for(c, 10 * ms); }
void drained_once(FOVA_Camera *c) {
  streaming(c);
  ASSERT_EQ(FOVA_Get_Memory(c, &moved), RES_OK);
  ASSERT_GT(moved, 0.0);
  sim().fovasim_clock_advance_ns(10 * ms);
}
// Held and drained: the last sample the camera gave shows an empty memory.
void drained_empty(FOVA_Camera *c) {
  streaming(c);
  fova_test::hold_camera(c);
  ASSERT_EQ(FOVA_Get_Memory(c, &moved), RES_OK);
  ASSERT_EQ(sim().fovasim_memory_bytes(0), 0u);
}
// More than two whole blocks wait.
void blocks_waiting(FOVA_Camera *c) { streaming_for(c, 800 * ms); }

int drain(FOVA_Camera *c) { return FOVA_Get_Memory(c, &moved); }
void stream_unchanged(const FOVA_Camera &) { EXPECT_EQ(stream_size(), stream_before); }
void stopped_on_whole_frames(const FOVA_Camera &c) {
  EXPECT_EQ(c.cont_acq_active, 0);
  EXPECT_EQ((stream_size() - 3) % frame_bytes, 0u);
  EXPECT_GT(stream_size(), 3u) << "what was drained stays";
}

void still_prepared(const FOVA_Camera &c) {
  EXPECT_EQ(c.snap_prepared, 1);
  EXPECT_EQ(c.snap_valid, 0);
}

const Case cases[] = {
    {"SnapStarted", nothing, now, 0, "FOVA_Prepare_Snap", FOVA_Prepare_Snap,
     [](const FOVA_Camera &c) { EXPECT_EQ(c.snap_prepared, 0); }},
    // Wire-in 1 is the gate, 2 and 3 the memory reset, 4 to 14 the hold word
    // with its settings: the camera goes as the run word follows.
    {"SnapStartCutBetweenItsWords", nothing, FOVASIM_EV_SET_WIRE_IN, 15, "FOVA_Prepare_Snap",
     FOVA_Prepare_Snap, [](const FOVA_Camera &c) { EXPECT_EQ(c.snap_prepared, 0); }},
    {"SnapRead", prepared, now, 0, "FOVA_Get_Snap", FOVA_Get_Snap, still_prepared},
    {"SnapReadCutInItsSecondPiece", prepared_large, FOVASIM_EV_PIPE_OUT, 2, "FOVA_Get_Snap",
     FOVA_Get_Snap, still_prepared},
    // Every frame arrived before the camera went: the snap is kept.
    {"SnapStoppedAfterItsFramesArrived", prepared, FOVASIM_EV_SET_WIRE_IN, 1, "FOVA_Get_Snap",
     FOVA_Get_Snap,
     [](const FOVA_Camera &c) {
       EXPECT_EQ(c.snap_prepared, 0);
       EXPECT_EQ(c.snap_valid, 1);
       EXPECT_EQ(c.snap_settings.n_frames, 10);
     }},
    {"LiveImage", live, now, 0, "FOVA_Get_Live_Img",
     [](FOVA_Camera *c) { return FOVA_Get_Live_Img(c, image.data()); },
     [](const FOVA_Camera &) { EXPECT_EQ(image[0], 7) << "nothing copied out"; }},
    {"StatusWord", nothing, now, 0, "FOVA_Get_Status", FOVA_Get_Status, nullptr},
    {"PixelDepth", nothing, now, 0, "FOVA_Is16Bit",
     [](FOVA_Camera *c) { return FOVA_Is16Bit(c, &flag); },
     [](const FOVA_Camera &) { EXPECT_EQ(flag, -1) << "nothing stored"; }},
    {"TriggerState", nothing, now, 0, "FOVA_IsTriggered",
     [](FOVA_Camera *c) { return FOVA_IsTriggered(c, &flag); },
     [](const FOVA_Camera &) { EXPECT_EQ(flag, -1) << "nothing stored"; }},
    {"LiveModeOn", nothing, now, 0, "FOVA_Set_Live_Mode_ON", FOVA_Set_Live_Mode_ON,
     [](const FOVA_Camera &c) { EXPECT_EQ(c.live_mode, 0); }},
    // Wire-in 1 is the gate, 2 to 12 the hold word with its settings: the
    // camera goes as the run word follows.
    {"LiveModeOnCutBetweenItsWords", nothing, FOVASIM_EV_SET_WIRE_IN, 13, "FOVA_Set_Live_Mode_ON",
     FOVA_Set_Live_Mode_ON, [](const FOVA_Camera &c) { EXPECT_EQ(c.live_mode, 0); }},
    {"LiveModeOff", live, now, 0, "FOVA_Set_Live_Mode_OFF", FOVA_Set_Live_Mode_OFF,
     [](const FOVA_Camera &c) { EXPECT_EQ(c.live_mode, 1); }},
    {"SettingsApplied", nothing, now, 0, "FOVA_Apply_Settings", FOVA_Apply_settings, nullptr},
    {"BackgroundUploadCut", nothing, FOVASIM_EV_PIPE_IN, 1, "FOVA_Set_Background_Img",
     [](FOVA_Camera *c) { return FOVA_Set_Background_Img(c, image.data()); }, nullptr},
    // A drain of a gone camera is never that of an empty memory: its last
    // sample still shows what waited then, or nothing at all.
    {"FirstDrain", streaming, now, 0, "FOVA_Get_Memory", drain, stream_unchanged},
    {"BetweenDrains", drained_once, now, 0, "FOVA_Get_Memory", drain, stream_unchanged},
    {"AfterAllWasDrained", drained_empty, now, 0, "FOVA_Get_Memory", drain, stream_unchanged},
    {"DrainCutInItsRemainder", streaming, FOVASIM_EV_PIPE_OUT, 1, "FOVA_Get_Memory", drain,
     stream_unchanged},
    // The first block has left the camera: it is written before the loss
    // of the camera is reported.
    {"DrainCutInItsSecondBlock", blocks_waiting, FOVASIM_EV_PIPE_OUT, 2, "FOVA_Get_Memory", drain,
     [](const FOVA_Camera &) { EXPECT_EQ(stream_size(), stream_before + block); }},
    {"Stop", drained_once, now, 0, "FOVA_Stop_ContAcq", FOVA_Stop_ContAcq, stopped_on_whole_frames},
    // Wire-in 1 is the gate, 2 to 12 the live-mode hold word: the camera
    // goes as the run word follows.
    {"StopCutBetweenItsWords", drained_once, FOVASIM_EV_SET_WIRE_IN, 13, "FOVA_Stop_ContAcq",
     FOVA_Stop_ContAcq, stopped_on_whole_frames},
};

class DeviceGone : public fova_test::CameraTest, public testing::WithParamInterface<Case> {};

TEST_P(DeviceGone, IsNeverSuccess) {
  const Case &c = GetParam();
  image.assign(1024, 7);
  flag = -1;
  c.arrange(camera.get());
  if (HasFatalFailure()) return;
  stream_before = stream_size();
  if (c.kind == now) {
    ASSERT_EQ(sim().fovasim_unplug(0), FOVASIM_OK);
  } else {
    ASSERT_EQ(sim().fovasim_unplug_at(0, c.kind, c.nth), FOVASIM_OK);
  }
  expect_failure([&] { return c.call(camera.get()); }, RES_NO_DEVICE, c.label);
  EXPECT_EQ(sim().fovasim_unplug(0), FOVASIM_E_ARGUMENT) << "unplugged during the operation";
  EXPECT_EQ(link->status, RES_NO_DEVICE) << "the link has recorded it";
  if (c.check != nullptr) c.check(*camera);
  // There is no reconnect: the camera stays gone for the handle.
  expect_failure([&] { return FOVA_Get_Status(camera.get()); }, RES_NO_DEVICE, "FOVA_Get_Status");
}

INSTANTIATE_TEST_SUITE_P(Moments, DeviceGone, testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
