// The analysis on worker threads: every operation gives bit for bit the
// same result for 1, 2, 3 and all threads, and the thread count's bounds.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "analysis_snaps.h"
#include "support/camera_fixture.h"

namespace {

using fova_test::first_difference;
using fova_test::put_snap;
using fova_test::use_pixels;

// 21 x 31 pixels: ten whole tiles of 64 and a narrow one. More frames than
// one thread's chunk of the sums, not a power of two (FFT mode leaves
// some out).
constexpr uint16_t rows = 21, columns = 31;
constexpr uint32_t frames = 9192;

// Photon-like counts, each pixel its own mean; in 16-bit snaps the pixels
// of one tile count above what the tiled engine takes.
uint16_t count(uint32_t f, uint32_t p, int depth) {
  std::minstd_rand random(0x5eed ^ (f * 2654435761u) ^ (p * 40503u));
  random.discard(2);
  const uint32_t r = random();
  if (depth == 16 && p / 64 == 3) return static_cast<uint16_t>(250 + r % 400);
  return static_cast<uint16_t>(r % (p % 5 == 0 ? 256 : 3 + p % 11));
}

class AnalysisThreads : public fova_test::CameraTest {
 public:
  void TearDown() override {
    EXPECT_EQ(FOVA_Set_Threads(0), RES_OK);
    fova_test::CameraTest::TearDown();
  }
  uint32_t pixels() const { return static_cast<uint32_t>(link->settings->n_pixels); }
  // The image and, for the correlations, the curves and lag axis.
  std::vector<double> image(int (*op)(FOVA_Camera *, double *)) {
    std::vector<double> out(pixels());
    EXPECT_EQ(op(camera.get(), out.data()), RES_OK);
    return out;
  }
  std::vector<double> correlation(int algorithm, int lags) {
    EXPECT_EQ(FOVA_Set_Correlation_Mode(camera.get(), algorithm, lags, 1), RES_OK);
    EXPECT_EQ(FOVA_Correlation_Img(camera.get()), RES_OK);
    const CorrIm &im = *camera->corr_image;
    const size_t n = size_t{pixels()} * static_cast<size_t>(im.n_lags);
    std::vector<double> out(im.curves, im.curves + n);
    out.insert(out.end(), im.tau, im.tau + im.n_lags);
    return out;
  }
  // The snap's frames through a stream correlator in chunks that end
  // inside frames and span bands.
  std::vector<double> streamed(int channels, int depth) {
    FOVA_StreamCorr *state = nullptr;
    EXPECT_EQ(FOVA_StreamCorr_Constr(&state, channels, static_cast<int32_t>(pixels())), RES_OK);
    const size_t bytes = size_t{frames} * pixels() * (depth / 8);
    const uint8_t *data = link->data + 1;
    const size_t sizes[] = {1000, 3 << 20, 77};
    for (size_t at = 0, i = 0; at < bytes; ++i) {
      const size_t chunk = std::min(sizes[i % 3], bytes - at);
      EXPECT_EQ(FOVA_StreamCorr_Feed(state, data + at, static_cast<uint32_t>(chunk), depth),
                RES_OK);
      at += chunk;
    }
    const size_t lags = 8 * static_cast<size_t>(channels + 1);
    std::vector<double> out(lags * (pixels() + 1));
    EXPECT_EQ(FOVA_StreamCorr_Curves(state, fova_test::frame_period(*camera), out.data(),
                                     out.data() + lags),
              RES_OK);
    FOVA_StreamCorr_Destr(state);
    // The lag axis last, as the image gives it.
    std::rotate(out.begin(), out.begin() + static_cast<long>(lags), out.end());
    return out;
  }
};

TEST_F(AnalysisThreads, EveryOperationGivesTheSameBitsForAnyThreadCount) {
  struct Operation {
    const char *name;
    std::function<std::vector<double>(AnalysisThreads &, int depth)> run;
  };
  const Operation operations[] = {
      {"average", [](AnalysisThreads &t, int) { return t.image(FOVA_Average_Img); }},
      {"deviation", [](AnalysisThreads &t, int) { return t.image(FOVA_StDev_Img); }},
      {"multi-tau image", [](AnalysisThreads &t, int) { return t.correlation(1, 10); }},
      // Few enough channels that more threads also cut each tile's frames.
      {"multi-tau image, 4 channels", [](AnalysisThreads &t, int) { return t.correlation(1, 4); }},
      {"FFT image", [](AnalysisThreads &t, int) { return t.correlation(0, 300); }},
      {"stream correlator", [](AnalysisThreads &t, int depth) { return t.streamed(10, depth); }},
  };
  use_pixels(camera.get(), rows, columns);
  for (const int depth : {8, 16}) {
    put_snap(camera.get(), frames, depth,
             [depth](uint32_t f, uint32_t p) { return count(f, p, depth); });
    // The stream correlator against the snap's image on one thread.
    ASSERT_EQ(FOVA_Set_Threads(1), RES_OK);
    const std::vector<double> snap_image = correlation(1, 10);
    for (const Operation &op : operations) {
      ASSERT_EQ(FOVA_Set_Threads(1), RES_OK);
      const std::vector<double> one = op.run(*this, depth);
      if (std::string(op.name) == "stream correlator") {
        ASSERT_EQ(one.size(), snap_image.size());
        EXPECT_EQ(first_difference(one.data(), snap_image.data(), one.size()), -1)
            << depth << "-bit stream against the snap's image";
      }
      for (const int32_t threads : {2, 3, 0}) {
        ASSERT_EQ(FOVA_Set_Threads(threads), RES_OK);
        const std::vector<double> more = op.run(*this, depth);
        ASSERT_EQ(more.size(), one.size()) << op.name;
        EXPECT_EQ(first_difference(more.data(), one.data(), one.size()), -1)
            << op.name << ", " << depth << "-bit, " << threads << " threads (0: all)";
      }
    }
  }
}

TEST_F(AnalysisThreads, TheCountIsSetWithinItsBounds) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  int32_t n = 0;
  ASSERT_EQ(FOVA_Set_Threads(0), RES_OK);
  ASSERT_EQ(FOVA_Get_Threads(&n), RES_OK);
  EXPECT_EQ(n, CPU_COUNT(&set)) << "0 means the processors this process may run on";
  // Counts above the processors are taken as given.
  for (const int32_t count : {1, 5, 4 * CPU_COUNT(&set)}) {
    ASSERT_EQ(FOVA_Set_Threads(count), RES_OK);
    ASSERT_EQ(FOVA_Get_Threads(&n), RES_OK);
    EXPECT_EQ(n, count);
  }
  expect_failure([] { return FOVA_Set_Threads(-1); }, RES_OUT_OF_RANGE, "FOVA_Set_Threads");
  ASSERT_EQ(FOVA_Get_Threads(&n), RES_OK);
  EXPECT_EQ(n, 4 * CPU_COUNT(&set)) << "a refused count leaves the setting";
  expect_failure([] { return FOVA_Get_Threads(nullptr); }, RES_NULL_POINTER, "FOVA_Get_Threads");
}

}  // namespace
