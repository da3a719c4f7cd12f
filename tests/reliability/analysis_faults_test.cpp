// The image statistics under faults: in every state of a handle, and with
// each of their allocations failing. Built once the statistics unit is part
// of the library.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "reliability/failing_allocator.h"
#include "support/camera_fixture.h"

namespace {

namespace fa = fova_test::failing_allocator;
using fova_test::capture;
using fova_test::sim;

class AnalysisFaults : public fova_test::CameraTest {
 protected:
  void TearDown() override { fa::disarm(); }
  void snap(uint32_t frames) {
    ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, frames, 1), RES_OK);
    ASSERT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
    ASSERT_EQ(FOVA_Get_Snap(camera.get()), RES_OK);
  }
  void expect_save_refused() {
    int result = 0;
    const auto printed =
        capture([&] { result = FOVA_Save_Correlation_Img(camera.get(), "c.bin"); });
    EXPECT_EQ(result, RES_INVALID_OPERATION);
    EXPECT_EQ(
        printed.out,
        "(ERROR) FOVA_Save_Correlation_Img: The required operation is not valid. Please check the "
        "manual for further details.\n");
  }
  void expect(int (*call)(FOVA_Camera *, double *), const char *label, int code) {
    std::vector<double> image(1024, -1.0);
    int result = 0;
    const auto printed = capture([&] { result = call(camera.get(), image.data()); });
    EXPECT_EQ(result, code) << label;
    std::string message;
    if (code != RES_OK) {
      message = FOVA_Result_Message(code);
      message.replace(message.find("%s"), 2, label);
    }
    EXPECT_EQ(printed.out, message) << label;
  }
};

// A valid snap is all they need: live mode, a prepared snap and a running
// stream do not matter, and a drain that overwrote the buffer does.
TEST_F(AnalysisFaults, StatisticsInEveryState) {
  for (auto [call, label] : {std::pair{&FOVA_Average_Img, "FOVA_Average_Img"},
                             std::pair{&FOVA_StDev_Img, "FOVA_StDev_Img"}}) {
    expect(call, label, RES_INVALID_OPERATION);
  }
  snap(20);
  FOVA_Set_Live_Mode_ON(camera.get());
  expect(&FOVA_Average_Img, "FOVA_Average_Img", RES_OK);
  expect(&FOVA_StDev_Img, "FOVA_StDev_Img", RES_OK);
  FOVA_Set_Live_Mode_OFF(camera.get());
  ASSERT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
  expect(&FOVA_Average_Img, "FOVA_Average_Img", RES_OK);
  ASSERT_EQ(FOVA_Get_Snap(camera.get()), RES_OK);
  ASSERT_EQ(FOVA_Start_ContAcq(camera.get(), "s"), RES_OK);
  expect(&FOVA_StDev_Img, "FOVA_StDev_Img", RES_OK);
  sim().fovasim_clock_advance_ns(100 * 40000);
  double moved = 0;
  ASSERT_EQ(FOVA_Get_Memory(camera.get(), &moved), RES_OK);
  ASSERT_GT(moved, 0);
  expect(&FOVA_Average_Img, "FOVA_Average_Img", RES_INVALID_OPERATION);
  expect(&FOVA_StDev_Img, "FOVA_StDev_Img", RES_INVALID_OPERATION);
}

TEST_F(AnalysisFaults, StandardDeviationReportsOutOfMemoryAndWritesNothingMisleading) {
  if (!fa::available) GTEST_SKIP() << "the sanitizer owns the allocator";
  snap(20);
  std::vector<double> reference(1024);
  ASSERT_EQ(FOVA_StDev_Img(camera.get(), reference.data()), RES_OK);
  const int base = fa::outstanding();
  int k = 1;
  for (; k < 20; ++k) {
    SCOPED_TRACE(k);
    std::vector<double> image(1024, -1.0);
    int result = 0;
    fa::arm(k);
    const auto printed = capture([&] { result = FOVA_StDev_Img(camera.get(), image.data()); });
    fa::disarm();
    EXPECT_EQ(fa::outstanding(), base) << "the temporary is released";
    if (!fa::failed()) {
      EXPECT_EQ(result, RES_OK);
      EXPECT_EQ(image, reference);
      break;
    }
    EXPECT_EQ(result, RES_OUT_OF_MEMORY);
    EXPECT_EQ(printed.out,
              "(ERROR) FOVA_StDev_Img: There is not enough memory available to run the SDK.\n");
    for (double v : image) ASSERT_TRUE(v == 0.0 || v == -1.0) << "no partial result passes for one";
  }
  EXPECT_GT(k, 1) << "the call allocates";
}

// Each allocation of a correlation image failing in turn, in both modes: the
// call reports RES_OUT_OF_MEMORY (a failure before the old image is dropped
// keeps it, any later one leaves none) or, where it can do without the
// block, computes the same image; nothing leaks; and once no allocation
// fails the image is the one an undisturbed call computes.
TEST_F(AnalysisFaults, CorrelationImageAtEveryAllocationFailure) {
  if (!fa::available) GTEST_SKIP() << "the sanitizer owns the allocator";
  snap(64);
  struct Mode {
    const char *name;
    int32_t algorithm, lags;
  };
  for (const Mode &mode : {Mode{"multi-tau", 1, 4}, Mode{"FFT", 0, 16}}) {
    SCOPED_TRACE(mode.name);
    ASSERT_EQ(FOVA_Set_Correlation_Mode(camera.get(), mode.algorithm, mode.lags, 1), RES_OK);
    ASSERT_EQ(FOVA_Correlation_Img(camera.get()), RES_OK);
    const CorrIm *first = camera->corr_image;
    ASSERT_NE(first, nullptr);
    const size_t values = size_t(first->n_lags) * first->n_pixels;
    const std::vector<double> reference(first->curves, first->curves + values);
    const std::vector<double> tau(first->tau, first->tau + first->n_lags);

    int k = 1;
    int fallbacks = 0;
    for (; k < 50; ++k) {
      SCOPED_TRACE(k);
      // A fresh previous image for every cell.
      ASSERT_EQ(FOVA_Correlation_Img(camera.get()), RES_OK);
      const CorrIm *previous = camera->corr_image;
      const int base = fa::outstanding();
      int result = 0;
      fa::arm(k);
      const auto printed = capture([&] { result = FOVA_Correlation_Img(camera.get()); });
      fa::disarm();
      if (!fa::failed()) {
        ASSERT_EQ(result, RES_OK);
        ASSERT_NE(camera->corr_image, nullptr);
        EXPECT_EQ(fa::outstanding(), base) << "the old image released, the new one held";
        const CorrIm &image = *camera->corr_image;
        EXPECT_EQ(std::vector<double>(image.curves, image.curves + values), reference);
        EXPECT_EQ(std::vector<double>(image.tau, image.tau + image.n_lags), tau);
        break;
      }
      if (result == RES_OK) {
        // A scratch buffer the computation can do without (the multi-tau
        // tiles fall back to the engine): the same image all the same.
        ++fallbacks;
        EXPECT_EQ(printed.out, "");
        ASSERT_NE(camera->corr_image, nullptr);
        const CorrIm &image = *camera->corr_image;
        EXPECT_EQ(std::vector<double>(image.curves, image.curves + values), reference);
        EXPECT_EQ(fa::outstanding(), base);
        continue;
      }
      EXPECT_EQ(result, RES_OUT_OF_MEMORY);
      EXPECT_EQ(
          printed.out,
          "(ERROR) FOVA_Correlation_Img: There is not enough memory available to run the SDK.\n");
      if (camera->corr_image != nullptr) {
        EXPECT_EQ(camera->corr_image, previous) << "only the old image may remain";
        EXPECT_EQ(fa::outstanding(), base) << "nothing leaks";
      } else {
        EXPECT_EQ(fa::outstanding(), base - 3)
            << "the old image (record and two arrays) released, nothing else kept";
        expect_save_refused();
      }
    }
    EXPECT_GT(k, 2) << "the mean image and the image record were tried";
    EXPECT_LT(fallbacks, k - 1) << "some failures are reported";
  }
}

}  // namespace
