// Allocation failures: the k-th allocation of the SDK fails, swept over k
// until the operation runs without meeting a failure. Every path must give
// its documented code, release what it took and leave the caller's
// variables as described. Skipped under AddressSanitizer, which owns the
// allocator (the plain build runs these).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "reliability/failing_allocator.h"
#include "support/camera_fixture.h"
#include "support/files.h"

namespace {

namespace fa = fova_test::failing_allocator;
using fova_test::capture;

// Ends a sweep whose operation never gets through without a failure. Each test checks k after its
// loop, so reaching this bound fails the test.
constexpr int max_sweep = 200;

class Allocation : public fova_test::SimTest {
 protected:
  void SetUp() override {
    if (!fa::available) GTEST_SKIP() << "the sanitizer owns the allocator";
    SimTest::SetUp();
  }
  // Disarms again in case a test ended early, so that no pending failure reaches the allocations
  // of the next one.
  void TearDown() override { fa::disarm(); }
};

TEST_F(Allocation, ConstructionReleasesEverythingAtEveryFailure) {
  int k = 1;
  for (; k < max_sweep; ++k) {
    SCOPED_TRACE(k);
    FOVA_Camera *camera = nullptr;
    int result = 0;
    fa::arm(k);
    const auto printed = capture([&] { result = FOVA_Constr(&camera, 1, 32, 1, 32, 1, ""); });
    fa::disarm();
    // No failure was met, so k is one past the operation's last allocation. This pass checks the
    // successful case and ends the sweep.
    if (!fa::failed()) {
      ASSERT_EQ(result, RES_OK);
      ASSERT_NE(camera, nullptr);
      EXPECT_EQ(FOVA_Destr(camera), RES_OK);
      EXPECT_EQ(fa::outstanding(), 0) << "destruction releases every block";
      break;
    }
    // A failed allocation may also surface as RES_NO_DEVICE. Past the first allocation the output
    // must then name the lack of memory as well, which tells it from a camera that is not there.
    EXPECT_TRUE(result == RES_NO_DEVICE || result == RES_OUT_OF_MEMORY) << result;
    EXPECT_EQ(camera, nullptr) << "the handle variable is set back to null";
    EXPECT_EQ(fa::outstanding(), 0) << "everything taken is released";
    const std::string message = FOVA_Result_Message(result);
    // The message is cut at its "%s" and the label put in its place, giving "(ERROR) FOVA_Constr"
    // for RES_OUT_OF_MEMORY. It is searched for, not compared whole, because other lines may be
    // printed before it.
    EXPECT_NE(printed.out.find(message.substr(0, message.find("%s")) + "FOVA_Constr"),
              std::string::npos)
        << printed.out;
    if (result == RES_NO_DEVICE && k > 1) {
      EXPECT_NE(printed.out.find("Not enough memory."), std::string::npos) << printed.out;
    }
  }
  EXPECT_GT(k, 3) << "the sweep met the record, the link and its buffers";
  EXPECT_LT(k, max_sweep);
}

TEST_F(Allocation, CorrelationModeReportsOutOfMemoryAndHoldsNoEngine) {
  fova_test::Camera camera = fova_test::open_camera(1);
  ASSERT_NE(camera, nullptr);
  // The open camera holds blocks of its own, so leaks show as a difference from this count and not
  // from zero.
  const int base = fa::outstanding();
  int k = 1;
  for (; k < max_sweep; ++k) {
    SCOPED_TRACE(k);
    int result = 0;
    fa::arm(k);
    const auto printed =
        capture([&] { result = FOVA_Set_Correlation_Mode(camera.get(), 1, 10, 1); });
    fa::disarm();
    if (!fa::failed()) {
      ASSERT_EQ(result, RES_OK);
      EXPECT_NE(camera->corr_channels, nullptr);
      EXPECT_EQ(camera->corr_enabled, 1);
      break;
    }
    EXPECT_EQ(result, RES_OUT_OF_MEMORY);
    EXPECT_EQ(printed.out,
              "(ERROR) FOVA_Set_Correlation_Mode: There is not enough memory available to run the "
              "SDK.\n");
    EXPECT_EQ(camera->corr_channels, nullptr);
    EXPECT_EQ(camera->corr_enabled, 0);
    // The requested algorithm remains set after the failure; what marks the mode as off is
    // corr_enabled at 0 together with the null engine.
    EXPECT_EQ(camera->corr_algorithm, 1);
    EXPECT_EQ(fa::outstanding(), base) << "the half-built engine is released";
  }
  // Record, five arrays and ten delay lines.
  EXPECT_EQ(k, 1 + 1 + 5 + 10);
  // Switching the mode off must release the engine the last pass built, bringing the count back to
  // where it was before the sweep.
  EXPECT_EQ(FOVA_Set_Correlation_Mode(camera.get(), 1, 10, 0), RES_OK);
  EXPECT_EQ(fa::outstanding(), base);
}

TEST_F(Allocation, CorrelatorConstructorLeavesNothingBehind) {
  int k = 1;
  for (; k < max_sweep; ++k) {
    SCOPED_TRACE(k);
    fa::arm(k);
    CorrChannels *engine = ConstrCorrChannels(4);
    fa::disarm();
    if (!fa::failed()) {
      EXPECT_EQ(CheckMemCorrChannels(engine), 1);
      DestrCorrChannels(engine);
      EXPECT_EQ(fa::outstanding(), 0);
      break;
    }
    // The constructor may return null or a partly built engine. The check must give 0 for both,
    // and a partly built one is still the caller's to destroy.
    EXPECT_EQ(CheckMemCorrChannels(engine), 0);
    if (engine != nullptr) DestrCorrChannels(engine);
    EXPECT_EQ(fa::outstanding(), 0);
  }
  // Four channels take one record, five arrays and four delay lines. That makes 10 allocations, so
  // the first clean pass is k = 11.
  EXPECT_EQ(k, 1 + 1 + 5 + 4);
}

TEST_F(Allocation, FrameReaderReportsOutOfMemoryAndClosesTheFile) {
  // Three leading bytes, then the four pixel values 1 to 4, which the reader must hand back
  // widened to 16 bits.
  std::vector<uint8_t> bytes{2, 2, 8, 1, 2, 3, 4};
  fova_test::write_file("small.fova", bytes);
  std::vector<uint16_t> pixels(4);
  uint16_t dims[2] = {0, 0};
  int result = 0;
  fa::arm(1);
  const auto printed =
      capture([&] { result = FOVA_ReadFOVAFileFormatImage("small.fova", 1, pixels.data(), dims); });
  fa::disarm();
  ASSERT_TRUE(fa::failed());
  EXPECT_EQ(result, RES_OUT_OF_MEMORY);
  EXPECT_EQ(printed.out,
            "(ERROR) FOVA_ReadFOVAFileFormatImage: There is not enough memory available to run the "
            "SDK.\n");
  EXPECT_EQ(fa::outstanding(), 0);
  // The call allocates only once, so a failure set for the second allocation never strikes. Arming
  // serves here to count the allocations of a successful read.
  fa::arm(2);
  EXPECT_EQ(FOVA_ReadFOVAFileFormatImage("small.fova", 1, pixels.data(), dims), RES_OK);
  fa::disarm();
  EXPECT_EQ(fa::counted(), 1) << "one scratch block per call";
  EXPECT_EQ(pixels, (std::vector<uint16_t>{1, 2, 3, 4}));
  EXPECT_EQ(fa::outstanding(), 0);
}

}  // namespace
