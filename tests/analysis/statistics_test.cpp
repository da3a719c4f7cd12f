// The mean and standard-deviation images: against the two-pass formulas on
// snaps of known counts, at both bit depths, and against the photon
// statistics of the simulated camera.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "FOVA_SDK.h"
#include "analysis_snaps.h"
#include "support/camera_fixture.h"

namespace {

using fova_test::put_snap;
using fova_test::sim;
using fova_test::use_pixels;

// Puts counts known in advance, or a simulated snap, into the camera, then reads the mean and
// deviation images back through two fixture helpers. The expected values are recomputed here from
// the same counts, with the mean compared exactly and the deviation within rounding. The simulated
// snap has no known counts, so it is held to the Poisson law instead. The helpers size their
// images from the current settings, so the pixel layout and the snap must be in place before they
// run.
class Statistics : public fova_test::CameraTest {
 protected:
  std::vector<double> mean_image() {
    // Neither image can hold a negative value, so a pixel the call left unwritten stays at -1 and
    // fails the comparison.
    std::vector<double> image(static_cast<size_t>(link->settings->n_pixels), -1.0);
    EXPECT_EQ(FOVA_Average_Img(camera.get(), image.data()), RES_OK);
    return image;
  }
  std::vector<double> stdev_image() {
    std::vector<double> image(static_cast<size_t>(link->settings->n_pixels), -1.0);
    EXPECT_EQ(FOVA_StDev_Img(camera.get(), image.data()), RES_OK);
    return image;
  }
};

TEST_F(Statistics, RefuseAMissingHandleOrImageAndAMissingSnap) {
  std::vector<double> image(1024);
  using Call = std::function<int(FOVA_Camera *, double *)>;
  const std::vector<std::pair<Call, const char *>> calls = {{FOVA_Average_Img, "FOVA_Average_Img"},
                                                            {FOVA_StDev_Img, "FOVA_StDev_Img"}};
  for (const auto &entry : calls) {
    const Call &call = entry.first;
    const char *label = entry.second;
    expect_failure([&] { return call(nullptr, image.data()); }, RES_NULL_POINTER, label);
    expect_failure([&] { return call(camera.get(), nullptr); }, RES_NULL_POINTER, label);
    // Handle and image are both valid here, so the absent snap is the one reason left to refuse.
    // This test must therefore not load a snap earlier.
    expect_failure([&] { return call(camera.get(), image.data()); }, RES_INVALID_OPERATION, label);
  }
}

// Counts with runs long enough to overflow narrow sums, zero and saturated
// pixels, over a sub-array that fills no vector evenly.
struct Case {
  const char *name;
  uint16_t rows, columns;
  uint32_t frames;
  uint16_t top;  // largest count
};

TEST_F(Statistics, MatchTheTwoPassFormulasAtBothDepths) {
  const Case cases[] = {{"full frame", 32, 32, 1000, 255},
                        {"odd sub-array", 7, 13, 2571, 255},
                        {"bright 16-bit", 5, 9, 700, 65535}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    use_pixels(camera.get(), c.rows, c.columns);
    const uint32_t pixels = uint32_t{c.rows} * c.columns;
    std::mt19937 random(7);
    std::vector<uint16_t> counts(size_t{pixels} * c.frames);
    for (uint32_t f = 0; f < c.frames; ++f) {
      for (uint32_t p = 0; p < pixels; ++p) {
        // The divisor is top + 1 so that the largest count can occur: 65535 gives a remainder
        // modulo 65536.
        uint16_t v = static_cast<uint16_t>(random() % (uint32_t{c.top} + 1));
        if (p == 0) v = 0;
        if (p == 1) v = c.top;  // constant: no deviation at all
        // Alternating extremes give the widest spread: 1000 frames of 0 and 255 have mean 127.5
        // and deviation about 127.56.
        if (p == 2) v = f % 2 ? c.top : 0;
        counts[size_t{f} * pixels + p] = v;
      }
    }
    const auto count = [&](uint32_t f, uint32_t p) { return counts[size_t{f} * pixels + p]; };
    std::vector<double> mean(pixels), deviation(pixels);
    for (uint32_t p = 0; p < pixels; ++p) {
      double sum = 0.0;
      for (uint32_t f = 0; f < c.frames; ++f) sum += count(f, p);
      // Multiplying by the reciprocal can round differently from dividing by the frame count. The
      // mean image is compared with exact equality, so this form matters. The sum itself is exact,
      // as whole numbers of this size fit a double.
      mean[p] = sum * (1.0 / c.frames);
      double s = 0.0;
      for (uint32_t f = 0; f < c.frames; ++f)
        s += (count(f, p) - mean[p]) * (count(f, p) - mean[p]);
      // The divisor is one less than the frame count, which makes this the sample deviation.
      deviation[p] = std::sqrt(s / (c.frames - 1));
    }
    for (int depth : {8, 16}) {
      // A count above 255 does not fit one byte, so the bright case runs at 16 bits only.
      if (depth == 8 && c.top > 255) continue;
      SCOPED_TRACE(depth);
      put_snap(camera.get(), c.frames, depth, count);
      EXPECT_EQ(mean_image(), mean);
      const std::vector<double> sd = stdev_image();
      for (uint32_t p = 0; p < pixels; ++p) {
        // The absolute term is for pixels whose deviation is zero, where a relative tolerance
        // alone would allow almost nothing.
        EXPECT_NEAR(sd[p], deviation[p], 1e-12 * deviation[p] + 1e-13) << p;
      }
      // Stricter than the loop above: a constant pixel must give exactly zero, without even a
      // rounding residue.
      EXPECT_EQ(sd[1], 0.0);
    }
  }
}

TEST_F(Statistics, OneFrameHasAMeanButNoDeviation) {
  put_snap(camera.get(), 1, 8, [](uint32_t, uint32_t p) { return static_cast<uint16_t>(p % 200); });
  const std::vector<double> mean = mean_image();
  const std::vector<double> sd = stdev_image();
  for (uint32_t p = 0; p < 1024; ++p) {
    EXPECT_EQ(mean[p], p % 200);
    // With one frame the sample formula is 0/0, so the result must be NaN and not zero. NaN equals
    // nothing, itself included, hence isnan.
    EXPECT_TRUE(std::isnan(sd[p])) << p;
  }
}

// A real snap of a uniform scene: photon counts are Poisson, so each pixel's
// variance equals its mean, which is the rate the detector passes times the
// exposure.
TEST_F(Statistics, ShowThePoissonCountsOfAUniformScene) {
  constexpr double rate = 2.0e5;
  sim().fovasim_set_scene(0, FOVASIM_SCENE_UNIFORM, rate, 0, 0);
  ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 2000, 4000, 1), RES_OK);
  ASSERT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
  ASSERT_EQ(FOVA_Get_Snap(camera.get()), RES_OK);
  const double tau = sim().fovasim_true_dead_time_ns(0, sim().fovasim_holdoff_index(0)) * 1e-9;
  // After each count the detector is blind for tau, which lowers the rate to rate / (1 + rate *
  // tau). The exposure is 2000 steps of 20 ns, or 40 us, so 8 counts would arrive per frame
  // without dead time; a tau of 50 ns would leave about 7.92.
  const double expected = rate / (1 + rate * tau) * 2000 * 20e-9;
  const std::vector<double> mean = mean_image();
  const std::vector<double> sd = stdev_image();
  double mean_sum = 0.0, variance_sum = 0.0;
  for (size_t p = 0; p < 1024; ++p) {
    mean_sum += mean[p];
    variance_sum += sd[p] * sd[p];
  }
  EXPECT_NEAR(mean_sum / 1024, expected, 0.002 * expected);
  // Summing over all pixels before dividing averages out the scatter of the single-pixel
  // variances, which allows a tolerance of one percent.
  EXPECT_NEAR(variance_sum / mean_sum, 1.0, 0.01);
}

}  // namespace
