// Live images, the background upload and snaps through the camera
// operations, on the simulated camera.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "support/camera_fixture.h"

namespace {

using fova_test::bus_log;
using fova_test::capture;
using fova_test::only;
using fova_test::sim;

constexpr const char *invalid = "The required operation is not valid";

// Joins the first four bytes, low byte first, into the frame number that the stamp scene writes:
// 0x2C, 0x01, 0, 0 reads as 300. Each byte is widened before its shift so that a high fourth byte
// cannot reach the sign bit of an int.
uint32_t stamp_of(const uint8_t *frame) {
  return uint32_t{frame[0]} | uint32_t{frame[1]} << 8 | uint32_t{frame[2]} << 16 |
         uint32_t{frame[3]} << 24;
}

class Snap : public fova_test::CameraTest {
 protected:
  // A snap of `frames` full frames at exposure 2000 (8-bit unless asked).
  int take(uint32_t frames, bool depth16 = false) {
    // Dead-time correction is the switch these tests use to get 16-bit pixels. It is set on every
    // call, so a take in 8 bits after one in 16 bits does not inherit the wider depth.
    FOVA_Set_DeadTime_Correction(camera.get(), depth16 ? 1 : 0);
    EXPECT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, frames, 1), RES_OK);
    EXPECT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
    // Only the last step's result is returned. A failed setup step is recorded by its EXPECT, and
    // the caller still gets the outcome of the snap itself.
    return FOVA_Get_Snap(camera.get());
  }
};

TEST_F(Snap, PrepareBuildsTheWordFirstThenResetsThenStarts) {
  ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, 10, 1), RES_OK);
  EXPECT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
  EXPECT_EQ(camera->snap_prepared, 1);
  // Filtering leaves the writes to word 0x00, the waits and the reads of 0x20, so other bus
  // traffic can change without breaking this test.
  const auto steps = only(bus_log(), {"set 0x00=", "wait", "get 0x20"});
  // Writes read as value/mask, and their order is the point. Bit 0x1000 is raised and then dropped
  // to pulse the reset before the start word is sent. The two long words differ in bit 0 alone,
  // the bit that holds the camera: 0x0207 sets it and 0x0206 releases it.
  EXPECT_EQ(steps, (std::vector<std::string>{"set 0x00=0x0200/0x0200", "wait 100000",  // gate off
                                             "set 0x00=0x1000/0x1000", "wait 10000",   // RAM reset
                                             "set 0x00=0x0000/0x1000", "wait 500000", "wait 10000",
                                             "set 0x00=0x0207/0xF9FF", "wait 100000", "get 0x20",
                                             "get 0x20",  // depth check
                                             "wait 100000", "wait 10000", "set 0x00=0x0206/0xF9FF",
                                             "wait 100000", "get 0x20", "wait 100000"}));
}

TEST_F(Snap, TheFramesReadAreTheFramesRecorded) {
  sim().fovasim_set_scene(0, FOVASIM_SCENE_STAMP, 2.0e5, 0, 0);
  ASSERT_EQ(take(1000), RES_OK);
  EXPECT_EQ(camera->snap_valid, 1);
  // A successful read uses up the preparation, so another snap needs FOVA_Prepare_Snap again.
  EXPECT_EQ(camera->snap_prepared, 0);
  EXPECT_EQ(camera->snap_settings.n_frames, 1000);
  EXPECT_EQ(camera->snap_settings.exposure, 2000);
  const uint8_t *data = camera->link->data;
  ASSERT_EQ(data[0], 8);
  // Byte 0 gives the depth in bits and the frames follow without gaps. Frame 2 of an 8-bit snap
  // therefore starts at byte 1 + 2 * 1024 = 2049.
  for (uint32_t f = 0; f < 1000; ++f) ASSERT_EQ(stamp_of(data + 1 + f * 1024), f);
  // The camera is held afterwards.
  EXPECT_NE(sim().fovasim_wire_in(0, 0x00) & 0x0001u, 0u);
}

TEST_F(Snap, FramesArePickedWidenedToSixteenBits) {
  sim().fovasim_set_scene(0, FOVASIM_SCENE_STAMP, 2.0e6, 0, 0);
  std::vector<uint16_t> image(1024);
  // Before the first snap even position 1 is out of range. The label expected here differs from
  // the name of the exported function.
  expect_failure([&] { return FOVA_Get_Img_Position(camera.get(), image.data(), 1); },
                 RES_OUT_OF_RANGE, "FOVA_Get_Image_Position");

  for (bool depth16 : {false, true}) {
    ASSERT_EQ(take(300, depth16), RES_OK);
    const uint8_t *data = camera->link->data;
    const int bytes = depth16 ? 2 : 1;
    ASSERT_EQ(data[0], depth16 ? 16 : 8);
    ASSERT_EQ(FOVA_Get_Img_Position(camera.get(), image.data(), 3), RES_OK);
    // Positions count from 1, so position 3 is the frame at index 2. It starts at byte 2049 with
    // 8-bit pixels and at byte 4097 with 16-bit ones.
    const uint8_t *frame3 = data + 1 + 2 * 1024 * bytes;
    for (int p = 0; p < 1024; ++p) {
      const uint16_t expected =
          depth16 ? static_cast<uint16_t>(frame3[2 * p] | frame3[2 * p + 1] << 8) : frame3[p];
      ASSERT_EQ(image[p], expected) << p;
    }
    // The stamp says it is the third frame of the snap.
    EXPECT_EQ(depth16
                  ? uint32_t{image[0]} | uint32_t{image[1]} << 16
                  : uint32_t{image[0]} | image[1] << 8 | image[2] << 16 | uint32_t{image[3]} << 24,
              2u);
    // The last frame is still accepted. The loop below tries the nearest positions outside the
    // range, 0 and 301.
    ASSERT_EQ(FOVA_Get_Img_Position(camera.get(), image.data(), 300), RES_OK);
    for (uint32_t frame : {0u, 301u}) {
      expect_failure([&] { return FOVA_Get_Img_Position(camera.get(), image.data(), frame); },
                     RES_OUT_OF_RANGE, "FOVA_Get_Image_Position");
    }
  }
}

TEST_F(Snap, SixteenBitSnapsAreLimitedTo65536Frames) {
  FOVA_Set_DeadTime_Correction(camera.get(), 1);
  // Setting 70000 frames succeeds although 16-bit pixels are already selected: the limit is
  // enforced when the snap is prepared.
  ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, 70000, 1), RES_OK);
  int result = 0;
  const auto printed = capture([&] { result = FOVA_Prepare_Snap(camera.get()); });
  EXPECT_EQ(result, RES_INVALID_OPERATION);
  // The refusal prints two messages, first the specific reason and then the general text for the
  // returned code.
  EXPECT_EQ(printed.out,
            "(ERROR) When the background subtraction, dead-time correction or normal "
            "acquisition mode are enabled, a maximum of 65536 images can be acquired\n"
            "(ERROR) FOVA_Prepare_Snap: The required operation is not valid. Please check the "
            "manual for further details.\n");
  EXPECT_EQ(camera->snap_prepared, 0);
  EXPECT_NE(sim().fovasim_wire_in(0, 0x00) & 0x0001u, 0u) << "the camera stays held";

  // The limit is inclusive, so exactly 65536 frames must pass.
  ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, 65536, 1), RES_OK);
  EXPECT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);

  // 8-bit pixels allow the whole 131,072.
  FOVA_Set_DeadTime_Correction(camera.get(), 0);
  // Both limits come to the same amount of data: 131072 frames of 1024 bytes and 65536 frames of
  // 2048 bytes are each 134,217,728 bytes.
  ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, 131072, 1), RES_OK);
  EXPECT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
}

TEST_F(Snap, AFailedTransferKeepsTheSnapPreparedAndPrintsNothing) {
  // A good snap comes first, so that there are valid earlier settings for the failed one to leave
  // alone.
  ASSERT_EQ(take(10), RES_OK);
  const FOVA_Settings first = camera->snap_settings;
  ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, 20000, 1), RES_OK);
  ASSERT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
  sim().fovasim_fail_pipe(0, 0xA1, 2, 1);  // the middle one of three pieces
  // Clearing the trace here leaves only the transfers of the failing FOVA_Get_Snap to be counted
  // at the end.
  sim().fovasim_trace_clear();
  int result = 0;
  const auto printed = capture([&] { result = FOVA_Get_Snap(camera.get()); });
  EXPECT_EQ(result, RES_TRANSFER_FAILED);
  EXPECT_EQ(printed.out, "");
  EXPECT_EQ(camera->snap_prepared, 1);
  EXPECT_EQ(camera->snap_valid, 1) << "still the earlier snap";
  EXPECT_EQ(camera->snap_settings.n_frames, first.n_frames);
  // The camera is stopped all the same.
  EXPECT_NE(sim().fovasim_wire_in(0, 0x00) & 0x0001u, 0u);
  // Two transfers mean that the first piece was read, the second failed and the third was not
  // attempted.
  EXPECT_EQ(only(bus_log(), {"out 0xA1"}).size(), 2u);
}

TEST_F(Snap, OperationsRefusedInTheirState) {
  std::vector<uint16_t> image(1024);
  // The order of this test matters. These two refusals need a camera that is neither live nor
  // prepared, while the later ones need live mode, which stays on once it is set.
  expect_failure([&] { return FOVA_Get_Live_Img(camera.get(), image.data()); },
                 RES_INVALID_OPERATION, "FOVA_Get_Live_Img");
  expect_failure([&] { return FOVA_Get_Snap(camera.get()); }, RES_INVALID_OPERATION,
                 "FOVA_Get_Snap");
  FOVA_Set_Live_Mode_ON(camera.get());
  expect_failure([&] { return FOVA_Set_Background_Img(camera.get(), image.data()); },
                 RES_INVALID_OPERATION, "FOVA_Set_Background_Img");
  sim().fovasim_trace_clear();
  expect_failure([&] { return FOVA_Prepare_Snap(camera.get()); }, RES_INVALID_OPERATION,
                 "FOVA_Prepare_Snap");
  // The gate was reprogrammed before the refusal; nothing else was sent.
  EXPECT_EQ(bus_log(),
            (std::vector<std::string>{"set 0x00=0x0200/0x0200", "update", "wait 100000"}));
}

TEST_F(Snap, NullPointersAreRefusedUnderEachLabel) {
  std::vector<uint16_t> image(1024);
  int16_t flag = 0;
  // Each row passes one null pointer and keeps the other argument valid. The camera is not live
  // and has no snap, so some rows would also fail on state or range. Expecting RES_NULL_POINTER
  // shows that the pointer check comes first.
  const std::vector<std::pair<const char *, std::function<int()>>> calls{
      {"FOVA_Get_Live_Img", [&] { return FOVA_Get_Live_Img(camera.get(), nullptr); }},
      {"FOVA_Get_Live_Img", [&] { return FOVA_Get_Live_Img(nullptr, image.data()); }},
      {"FOVA_Set_Background_Img", [&] { return FOVA_Set_Background_Img(camera.get(), nullptr); }},
      {"FOVA_Prepare_Snap", [&] { return FOVA_Prepare_Snap(nullptr); }},
      {"FOVA_Get_Snap", [&] { return FOVA_Get_Snap(nullptr); }},
      {"FOVA_Get_Image_Position", [&] { return FOVA_Get_Img_Position(camera.get(), nullptr, 1); }},
      {"FOVA_Is16Bit", [&] { return FOVA_Is16Bit(nullptr, &flag); }},
      {"FOVA_Is16Bit", [&] { return FOVA_Is16Bit(camera.get(), nullptr); }},
      {"FOVA_IsTriggered", [&] { return FOVA_IsTriggered(nullptr, &flag); }},
  };
  for (const auto &[label, call] : calls) expect_failure(call, RES_NULL_POINTER, label);
}

TEST_F(Snap, LiveImagesAreTheCamerasLatestFrame) {
  // Rows and columns 1 to 4 make a sub-array of 16 pixels, which arrive packed at the start of the
  // image.
  FOVA_Set_Camera_SubArray(camera.get(), 1, 4, 1, 4);
  sim().fovasim_set_scene(0, FOVASIM_SCENE_UNIFORM, 5.0e7, 0, 0);
  ASSERT_EQ(FOVA_Set_Live_Mode_ON(camera.get()), RES_OK);
  // The filler value reveals any write beyond the 16 pixels of the sub-array.
  std::vector<uint16_t> image(1024, 0xEEEE);
  ASSERT_EQ(FOVA_Get_Live_Img(camera.get(), image.data()), RES_OK);
  double sum = 0;
  for (int p = 0; p < 16; ++p) sum += image[p];
  // 5e7 photons/s for 20.74 us, less the dead time: some tens per pixel.
  EXPECT_GT(sum / 16, 10.0);
  EXPECT_EQ(image[16], 0xEEEE) << "only the sub-array is copied";
  // Live images come through pipe 0xA0, whereas snaps use 0xA1.
  sim().fovasim_fail_pipe(0, 0xA0, 1, 1);
  expect_failure([&] { return FOVA_Get_Live_Img(camera.get(), image.data()); }, RES_TRANSFER_FAILED,
                 "FOVA_Get_Live_Img");
}

TEST_F(Snap, BackgroundIsSubtractedByTheCamera) {
  // The background lies far above the signal. Without a floor at zero, 8 - 1000 would wrap to
  // 64544 in a 16-bit pixel.
  std::vector<uint16_t> background(1024, 1000);
  ASSERT_EQ(FOVA_Set_Background_Img(camera.get(), background.data()), RES_OK);
  FOVA_Set_Background_Subtraction(camera.get(), 1);
  ASSERT_EQ(take(20), RES_OK);
  // take() leaves dead-time correction off here, so the wider pixels are due to the subtraction
  // alone.
  ASSERT_EQ(camera->link->data[0], 16) << "background subtraction delivers 16-bit pixels";
  std::vector<uint16_t> image(1024);
  ASSERT_EQ(FOVA_Get_Img_Position(camera.get(), image.data(), 5), RES_OK);
  // About 8 photons per pixel less 1000: floored at zero everywhere.
  for (uint16_t v : image) ASSERT_EQ(v, 0);
}

TEST_F(Snap, DepthAndTriggerQueries) {
  // Starting from -1, a query that returned RES_OK without writing the flag would fail the next
  // check.
  int16_t flag = -1;
  // Exposures 1037 and 1038 sit on either side of the depth threshold: the shorter gives 16-bit
  // pixels and the longer 8-bit ones.
  FOVA_Set_Camera_Par(camera.get(), 1037, 10, 1);
  FOVA_Apply_settings(camera.get());
  EXPECT_EQ(FOVA_Is16Bit(camera.get(), &flag), RES_OK);
  EXPECT_EQ(flag, 1);
  FOVA_Set_Camera_Par(camera.get(), 1038, 10, 1);
  FOVA_Apply_settings(camera.get());
  FOVA_Is16Bit(camera.get(), &flag);
  EXPECT_EQ(flag, 0);
  // The flag is 0 from the depth query above, so reading 1 shows that the trigger query wrote it.
  sim().fovasim_set_trigger_input(0, 1);
  EXPECT_EQ(FOVA_IsTriggered(camera.get(), &flag), RES_OK);
  EXPECT_EQ(flag, 1);
}

class RealTimeSnap : public Snap {
 protected:
  // Real waiting is switched on after the base setup, so the waits made there are not slept
  // through.
  void SetUp() override {
    Snap::SetUp();
    fova_test::use_real_time(true);
  }
  // The switch is not tied to the fixture object, so it is turned off again to keep later tests
  // from waiting for real.
  void TearDown() override { fova_test::use_real_time(false); }
};

TEST_F(RealTimeSnap, FramesReadWithRealWaitsAreTheFramesRecorded) {
  sim().fovasim_set_scene(0, FOVASIM_SCENE_STAMP, 2.0e5, 0, 0);
  ASSERT_EQ(take(5000), RES_OK);
  const uint8_t *data = camera->link->data;
  for (uint32_t f = 0; f < 5000; ++f) ASSERT_EQ(stamp_of(data + 1 + f * 1024), f);
  // The waits listed in the word-order test for FOVA_Prepare_Snap add up to 1,030,000, so this
  // bound needs more waiting than those alone.
  EXPECT_GE(fova_test::total_wait_us(), 1210000u) << "prepare and get waited for real";
}

}  // namespace
