// Correlation images: the record and its file, the refusals, the frame
// count of the FFT mode, the curves of both modes against plain per-pixel
// references, and the physics of the blinking scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "analysis_fit.h"
#include "analysis_snaps.h"
#include "correlators/tile_state.h"
#include "support/camera_fixture.h"
#include "support/files.h"
#include "support/forced_path.h"

namespace {

namespace mt = fova::multi_tau;

using fova_test::capture;
using fova_test::CountOf;
using fova_test::first_difference;
using fova_test::Fit;
using fova_test::ForcedPath;
using fova_test::put_snap;
using fova_test::read_file;
using fova_test::series_of;
using fova_test::sim;
using fova_test::use_pixels;

constexpr const char *label = "FOVA_Correlation_Img";
constexpr const char *save_label = "FOVA_Save_Correlation_Img";

// Photon-like counts: each pixel has its own mean, some pixels are sparse,
// one is bright; all at most `top`.
CountOf random_counts(uint32_t frames, uint32_t pixels, uint16_t top, uint32_t seed) {
  // The counts are drawn once into a frame-major table, so asking again for the same frame and
  // pixel gives the same value; the tests read them once for the snap and again for the reference.
  // The shared pointer keeps the table alive in every copy of the returned function.
  auto values = std::make_shared<std::vector<uint16_t>>(size_t{frames} * pixels);
  std::mt19937 random(seed);
  for (uint32_t p = 0; p < pixels; ++p) {
    // The test for 7 comes first, so pixel 35, a multiple of both 7 and 5, is sparse. With a top
    // of 255, pixel 5 has a mean of 153 and pixel 8 one of 8.3.
    const double mean = p % 7 == 0 ? 0.05 : (p % 5 == 0 ? top * 0.6 : 0.3 + (p % 13));
    std::poisson_distribution<int> poisson(mean);
    for (uint32_t f = 0; f < frames; ++f) {
      (*values)[size_t{f} * pixels + p] =
          static_cast<uint16_t>(std::min<int>(top, poisson(random)));
    }
  }
  return [values, pixels](uint32_t f, uint32_t p) { return (*values)[size_t{f} * pixels + p]; };
}

// The helpers read the camera's current settings and current image, so the sub-array has to be set
// before pixels() is used, and an image computed before curve() is called.
class CorrelationImage : public fova_test::CameraTest {
 protected:
  // A failed ASSERT here returns from the helper only; the calling test goes on.
  void multi_tau(int channels) {
    ASSERT_EQ(FOVA_Set_Correlation_Mode(camera.get(), 1, channels, 1), RES_OK);
  }
  void fft(int lags) { ASSERT_EQ(FOVA_Set_Correlation_Mode(camera.get(), 0, lags, 1), RES_OK); }
  uint32_t pixels() const { return static_cast<uint32_t>(link->settings->n_pixels); }

  // The mean over all frames of the snap, which the references below use to normalise their
  // curves. It expects rather than asserts because a function returning a value cannot use ASSERT.
  std::vector<double> mean_image() {
    std::vector<double> mean(pixels());
    EXPECT_EQ(FOVA_Average_Img(camera.get(), mean.data()), RES_OK);
    return mean;
  }
  // Curves are stored pixel after pixel, so pixel 2 of an image with 88 lags starts at entry 176.
  // The result is a copy and stays valid when the image is replaced.
  std::vector<double> curve(uint32_t pixel) const {
    const CorrIm &im = *camera->corr_image;
    const double *c = im.curves + size_t{pixel} * im.n_lags;
    return {c, c + im.n_lags};
  }
  // The frame period of the current settings, in seconds.
  double lag_unit() const { return fova_test::frame_period(*camera); }
};

TEST_F(CorrelationImage, RecordIsZeroFilledAndItsFileLaidOutPartAfterPart) {
  CorrIm *image = nullptr;
  ASSERT_EQ(CorrIm_constr(&image, 1, 3, 2), 1);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->n_lags, 3);
  EXPECT_EQ(image->n_pixels, 2);
  EXPECT_EQ(image->algorithm, 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(image->curves[i], 0.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(image->tau[i], 0.0);
  // All the values written differ, curves from 1.5 to 6.5 and lags from 0.25 to 0.75, so a swapped
  // or shifted part shows in the file.
  for (int i = 0; i < 6; ++i) image->curves[i] = 1.5 + i;
  for (int i = 0; i < 3; ++i) image->tau[i] = 0.25 * (i + 1);

  ASSERT_EQ(CorrIm_write(image, "image.dat"), 1);
  // The header is three 32-bit little-endian integers: 3 lags, 2 pixels, algorithm 1. The curves
  // and then the lag times follow as raw doubles.
  std::vector<uint8_t> expected = {3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0};
  const auto append = [&](const double *v, int n) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(v);
    expected.insert(expected.end(), bytes, bytes + 8 * n);
  };
  append(image->curves, 6);
  append(image->tau, 3);
  EXPECT_EQ(read_file("image.dat"), expected);
  EXPECT_EQ(expected.size(), 12u + 8 * 3 * (2 + 1));

  EXPECT_EQ(CorrIm_write(image, "missing-directory/image.dat"), 0);
  {
    // Twenty bytes hold the header and just one curve value, so the file can be opened but not
    // completed, and the write must report that.
    const fova_test::FileSizeLimit limit(20);
    EXPECT_EQ(CorrIm_write(image, "short.dat"), 0);
  }
  EXPECT_EQ(CorrIm_write(nullptr, "image.dat"), 0);
  CorrIm_destr(image);
  CorrIm_destr(nullptr);

  EXPECT_EQ(CorrIm_constr(nullptr, 0, 3, 2), 0);
  // The pointer starts out non-null, so finding it null afterwards proves that the refused call
  // cleared it. It is never dereferenced.
  image = reinterpret_cast<CorrIm *>(&expected);
  EXPECT_EQ(CorrIm_constr(&image, 0, -1, 2), 0);
  EXPECT_EQ(image, nullptr);
}

TEST_F(CorrelationImage, RefusalsLeaveThePreviousImage) {
  expect_failure([] { return FOVA_Correlation_Img(nullptr); }, RES_NULL_POINTER, label);
  expect_failure([&] { return FOVA_Correlation_Img(camera.get()); }, RES_INVALID_OPERATION, label);
  use_pixels(camera.get(), 2, 2);
  put_snap(camera.get(), 64, 8,
           [](uint32_t f, uint32_t p) { return static_cast<uint16_t>(f % 3 + p); });
  // A valid snap is there now, but this test has not yet set a correlation mode.
  expect_failure([&] { return FOVA_Correlation_Img(camera.get()); }, RES_INVALID_OPERATION, label);

  multi_tau(4);
  ASSERT_EQ(FOVA_Correlation_Img(camera.get()), RES_OK);
  // The pointer shows that the image was not replaced, and the copied curve that its values were
  // not overwritten in place.
  const CorrIm *previous = camera->corr_image;
  ASSERT_NE(previous, nullptr);
  const std::vector<double> kept = curve(1);

  // An algorithm that is neither FFT nor multi-tau, multi-tau without its
  // engine, correlation switched off.
  ASSERT_EQ(FOVA_Set_Correlation_Mode(camera.get(), 2, 10, 1), RES_OK);
  expect_failure([&] { return FOVA_Correlation_Img(camera.get()); }, RES_INVALID_OPERATION, label);
  // The engine pointer is only set aside, not freed, and the camera gets it back before the next
  // case.
  CorrChannels *engine = camera->corr_channels;
  camera->corr_algorithm = 1;
  camera->corr_channels = nullptr;
  expect_failure([&] { return FOVA_Correlation_Img(camera.get()); }, RES_INVALID_OPERATION, label);
  camera->corr_channels = engine;
  camera->corr_enabled = 0;
  expect_failure([&] { return FOVA_Correlation_Img(camera.get()); }, RES_INVALID_OPERATION, label);
  EXPECT_EQ(camera->corr_image, previous);
  EXPECT_EQ(curve(1), kept);
}

// FFT mode: the frames used are the largest power of two the frame count
// allows, and must exceed the lags unless the count itself is a power of
// two; the mean stays the one over all frames.
TEST_F(CorrelationImage, FftUsesAPowerOfTwoOfFramesAndNeedsMoreThanTheLags) {
  struct Case {
    uint32_t frames;
    int lags;
    int result;
    uint32_t used;
    bool warned;
  };
  // 1000 frames are cut to 512 with a warning. 100 are cut to 64, which does not exceed 64 lags,
  // so the call is refused. 64 frames with 64 lags pass because nothing is cut, while 200 lags are
  // too many for 128 frames even though 128 is a power of two.
  const Case cases[] = {{1000, 64, RES_OK, 512, true},
                        {100, 64, RES_TOO_FEW_IMAGES, 0, false},
                        {64, 64, RES_OK, 64, false},
                        {128, 200, RES_TOO_FEW_IMAGES, 0, false}};
  use_pixels(camera.get(), 2, 3);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frames);
    // A previous image to keep or replace.
    put_snap(camera.get(), 32, 8, [](uint32_t, uint32_t) { return uint16_t{1}; });
    // The previous image is a multi-tau one, so a successful FFT call must also change the
    // algorithm recorded in the image.
    multi_tau(2);
    ASSERT_EQ(FOVA_Correlation_Img(camera.get()), RES_OK);
    const CorrIm *previous = camera->corr_image;

    // Frames from 512 on are 40 counts brighter, so for 1000 frames the mean over all of them is
    // well above the mean of the 512 used. A curve normalised with the wrong mean would fail. The
    // largest count, 50, still fits in 8 bits.
    const CountOf count = [](uint32_t f, uint32_t p) {
      return static_cast<uint16_t>((f * 7 + p * 3) % 11 + (f >= 512 ? 40 : 0));
    };
    put_snap(camera.get(), c.frames, 8, count);
    fft(c.lags);
    int result = 0;
    const auto printed = capture([&] { result = FOVA_Correlation_Img(camera.get()); });
    ASSERT_EQ(result, c.result);
    if (c.result != RES_OK) {
      EXPECT_EQ(camera->corr_image, previous);
      EXPECT_EQ(printed.err, "");
      continue;
    }
    EXPECT_EQ(printed.out, "");
    // The whole message is compared, so any change to its wording has to be made here too.
    EXPECT_EQ(printed.err,
              c.warned ? "(WARNING) FOVA_Correlation_Img: Not all the acquired images can be used "
                         "to calculate the correlation function. Only " +
                             std::to_string(c.used) +
                             " images are used. Look at the manualfor further details.\n"
                       : "");
    const CorrIm &im = *camera->corr_image;
    ASSERT_EQ(im.n_lags, c.lags);
    EXPECT_EQ(im.n_pixels, 6);
    EXPECT_EQ(im.algorithm, 0);
    const std::vector<double> mean = mean_image();
    for (uint32_t p = 0; p < 6; ++p) {
      const std::vector<double> got = curve(p);
      for (int j = 0; j < c.lags; ++j) {
        // Circular autocorrelation of the first `used` frames.
        double r = 0.0;
        // The index wraps at the frames used, not at the frames acquired: with 512 used and lag 3,
        // frame 510 pairs with frame 1. Each lag therefore sums the same number of products.
        for (uint32_t m = 0; m < c.used; ++m)
          r += static_cast<double>(count(m, p)) * count((m + j) % c.used, p);
        // The sum is divided by the number of frames used, but the mean comes from all frames of
        // the snap.
        const double expected = r / (mean[p] * mean[p] * c.used);
        EXPECT_NEAR(got[j], expected, 1e-12 * expected) << p << " lag " << j;
      }
    }
    for (int j = 0; j < c.lags; ++j) EXPECT_DOUBLE_EQ(im.tau[j], lag_unit() * j);
  }
}

// Each build of the engine the processor has (the segmented ones for
// AVX-VNNI and AVX-512 VNNI, the tiled ones for the others) against the
// plain algorithm: each pixel's series fed to MultiTauCorr, normalised with
// NormalizeG. Bit for bit, through band, part and tile edges, every channel
// count class, both depths and bright 16-bit counts, on one thread and on
// several.
TEST_F(CorrelationImage, MultiTauCurvesAreThoseOfThePlainEngineBitForBit) {
  struct Case {
    const char *name;
    int channels;
    uint32_t frames;
    uint16_t rows, columns;
    int depth;
    uint16_t top;
  };
  // The sizes are chosen around the 64-pixel tiles and the lengths of the series: 7 x 13 is one
  // tile and 27 pixels more, 10 x 10 is one tile and 36 more, and 70000 frames exceed what a
  // 16-bit counter can number.
  const Case cases[] = {
      {"full frame", 10, 3000, 32, 32, 8, 255},
      {"edge tile and group", 10, 1037, 7, 13, 8, 255},
      {"one channel", 1, 500, 4, 4, 8, 255},
      {"no tail levels", 4, 2049, 5, 5, 8, 255},
      {"one tail level", 5, 4100, 3, 6, 8, 255},
      {"longest engine", 31, 20000, 2, 2, 8, 255},
      {"under one row", 10, 15, 3, 3, 8, 255},
      {"saturated, many chunks", 10, 70000, 2, 2, 8, 255},
      {"16-bit dim", 10, 3000, 9, 9, 16, 255},
      {"16-bit bright", 10, 3000, 9, 9, 16, 65535},
      {"16-bit, only the second tile bright", 10, 3000, 10, 10, 16, 300},
  };
  // Every build on one thread; the widest also on three, whose parts of
  // the frames start past the first band.
  std::vector<std::pair<mt::TilePath, int32_t>> runs;
  for (const mt::TilePath path : mt::tile_paths) runs.emplace_back(path, 1);
  runs.emplace_back(mt::best_tile_path(), 3);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto &[path, threads] : runs) {
      SCOPED_TRACE(std::string(mt::tile_path_name(path)) + ", " + std::to_string(threads) +
                   " threads");
      const ForcedPath forced(path);
      if (!forced.forced()) continue;
      ASSERT_EQ(FOVA_Set_Threads(threads), RES_OK);
      // This comes before pixels() and put_snap, which both take the pixel count from the
      // settings.
      use_pixels(camera.get(), c.rows, c.columns);
      // The seed is fixed, so each build and thread count is given the same counts for a case.
      // Values above 255 are not drawn here but made below.
      const CountOf random = random_counts(c.frames, pixels(), std::min<uint16_t>(c.top, 255), 11);
      // Counts above 255 only from pixel 64 on when `top` asks for them.
      const CountOf count = [&](uint32_t f, uint32_t p) {
        // Every seventh frame is bright: in all pixels for a top of 65535, only from pixel 64 on
        // for 300. Bright values lie at most 15 below the top, so 285 to 300 in the second case,
        // which needs 16 bits while the first tile stays within 8.
        const bool bright = c.top > 255 && (c.top == 65535 || p >= 64) && f % 7 == 0;
        return static_cast<uint16_t>(bright ? c.top - random(f, p) % 16 : random(f, p));
      };
      put_snap(camera.get(), c.frames, c.depth, count);
      multi_tau(c.channels);
      ASSERT_EQ(FOVA_Correlation_Img(camera.get()), RES_OK);
      const CorrIm &im = *camera->corr_image;
      // The first 16 lags belong to one level and each further channel adds 8, so 10 channels give
      // 88 lags and 31 give 256.
      const int lags = 8 * (c.channels + 1);
      ASSERT_EQ(im.n_lags, lags);
      ASSERT_EQ(im.n_pixels, static_cast<int>(pixels()));
      EXPECT_EQ(im.algorithm, 1);

      const std::vector<double> mean = mean_image();
      // One reference engine serves all pixels in turn, so it must be cleared after each, or the
      // next curve would contain the counts of the last.
      CorrChannels *engine = ConstrCorrChannels(c.channels);
      std::vector<double> tau(static_cast<size_t>(lags));
      for (uint32_t p = 0; p < pixels(); ++p) {
        for (const uint16_t v : series_of(c.frames, p, count)) MultiTauCorr(v, engine);
        // This fills the engine's G and the lag times, so it runs after the whole series is fed
        // and before the engine is cleared.
        NormalizeG(engine, tau.data(), c.frames, mean[p] * mean[p], lag_unit());
        // Comparing bits rather than values also tells 0 from -0 and lets identical NaNs count as
        // equal.
        ASSERT_EQ(first_difference(im.curves + size_t{p} * lags, engine->G, lags), -1)
            << "pixel " << p;
        CorrChannels_Clear(engine);
      }
      DestrCorrChannels(engine);
      // The lag times do not depend on the pixel, so those left by the last one serve for the
      // image.
      EXPECT_EQ(first_difference(im.tau, tau.data(), lags), -1);
    }
  }
  ASSERT_EQ(FOVA_Set_Threads(0), RES_OK);
}

TEST_F(CorrelationImage, LagsBeyondTheSeriesStayZero) {
  use_pixels(camera.get(), 2, 2);
  // Counts run from 1 to 4, so no pixel has a zero mean and a zero in a curve can only come from a
  // lag without data.
  put_snap(camera.get(), 100, 8,
           [](uint32_t f, uint32_t p) { return static_cast<uint16_t>(1 + (f + p) % 4); });
  multi_tau(10);
  ASSERT_EQ(FOVA_Correlation_Img(camera.get()), RES_OK);
  const CorrIm &im = *camera->corr_image;
  for (uint32_t p = 0; p < 4; ++p) {
    for (int k = 0; k < im.n_lags; ++k) {
      // Entry k pairs blocks its lag apart: with 100 frames nothing beyond 90.
      const double lag = im.tau[k] / lag_unit();
      // The half frame above 90 absorbs rounding in the division. Lags from 50 up to that limit
      // are not checked.
      if (lag > 90.5) {
        EXPECT_EQ(curve(p)[k], 0.0) << k;
      } else if (lag < 50) {
        EXPECT_GT(curve(p)[k], 0.5) << k;
      }
    }
  }
}

TEST_F(CorrelationImage, ADarkPixelGivesNoNumberAndInFftModeOneWarning) {
  use_pixels(camera.get(), 2, 3);
  // Pixels 2 and 4 are dark in every frame, so their curves are zero divided by a zero mean, which
  // is NaN. 256 frames are a power of two, so FFT mode has no reason to warn about unused images.
  put_snap(camera.get(), 256, 8, [](uint32_t f, uint32_t p) {
    return static_cast<uint16_t>(p == 2 || p == 4 ? 0 : 1 + f % 3);
  });
  for (const int algorithm : {0, 1}) {
    SCOPED_TRACE(algorithm);
    ASSERT_EQ(FOVA_Set_Correlation_Mode(camera.get(), algorithm, algorithm == 0 ? 32 : 5, 1),
              RES_OK);
    int result = 0;
    const auto printed = capture([&] { result = FOVA_Correlation_Img(camera.get()); });
    ASSERT_EQ(result, RES_OK);
    const std::string line =
        "(WARNING) FOVA_Correlation_Img: overflow in the autocorrelation function!\n";
    // One line is printed for each of the two dark pixels, not one per lag, and it goes to
    // standard output, whereas the warning about unused images goes to standard error.
    EXPECT_EQ(printed.out, algorithm == 0 ? line + line : "");
    for (uint32_t p = 0; p < 6; ++p) {
      for (const double v : curve(p)) EXPECT_EQ(std::isnan(v), p == 2 || p == 4) << p;
    }
  }
}

TEST_F(CorrelationImage, EightAndSixteenBitSnapsOfTheSameCountsAgree) {
  use_pixels(camera.get(), 11, 10);
  const uint32_t frames = 3000;
  // A top of 255 keeps every count within one byte, so both depths store the same values.
  const CountOf count = random_counts(frames, pixels(), 255, 5);
  struct Images {
    std::vector<double> mean, deviation, multi_tau, fft;
  };
  const auto analyse = [&](int depth) {
    put_snap(camera.get(), frames, depth, count);
    Images out{std::vector<double>(pixels()), std::vector<double>(pixels()), {}, {}};
    EXPECT_EQ(FOVA_Average_Img(camera.get(), out.mean.data()), RES_OK);
    EXPECT_EQ(FOVA_StDev_Img(camera.get(), out.deviation.data()), RES_OK);
    for (std::vector<double> *curves : {&out.multi_tau, &out.fft}) {
      if (curves == &out.multi_tau)
        multi_tau(10);
      else
        fft(100);
      // 3000 frames are not a power of two, so FFT mode uses 2048 and warns; the capture keeps
      // that out of the test output.
      capture([&] { EXPECT_EQ(FOVA_Correlation_Img(camera.get()), RES_OK); });
      const CorrIm &im = *camera->corr_image;
      // The curves are copied out because the next mode's call replaces the image.
      curves->assign(im.curves, im.curves + size_t{pixels()} * im.n_lags);
    }
    return out;
  };
  const Images eight = analyse(8), sixteen = analyse(16);
  EXPECT_EQ(first_difference(eight.mean.data(), sixteen.mean.data(), pixels()), -1);
  EXPECT_EQ(first_difference(eight.deviation.data(), sixteen.deviation.data(), pixels()), -1);
  // The sizes are asserted first because the comparison reads both arrays up to the length of one.
  ASSERT_EQ(eight.multi_tau.size(), sixteen.multi_tau.size());
  EXPECT_EQ(
      first_difference(eight.multi_tau.data(), sixteen.multi_tau.data(), eight.multi_tau.size()),
      -1);
  ASSERT_EQ(eight.fft.size(), sixteen.fft.size());
  EXPECT_EQ(first_difference(eight.fft.data(), sixteen.fft.data(), eight.fft.size()), -1);
}

TEST_F(CorrelationImage, TheLagUnitIsTheFramePeriodInBothModes) {
  use_pixels(camera.get(), 2, 2);
  put_snap(camera.get(), 64, 8,
           [](uint32_t f, uint32_t) { return static_cast<uint16_t>(1 + f % 2); });
  // The snap was put in place before this call, so the settings copied with it are older than the
  // exposure and integration count the lag unit is expected to follow.
  ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 500, 64, 3), RES_OK);
  for (const int advanced : {1, 0}) {
    camera->advanced_mode = advanced;
    // In advanced mode the period is 500 x 3 x 20 ns = 30 us; otherwise the exposure is ignored
    // and 1037 takes its place, giving 62.22 us.
    const double unit = (advanced ? 500 : 1037) * 3 * 2e-8;
    multi_tau(3);
    ASSERT_EQ(FOVA_Correlation_Img(camera.get()), RES_OK);
    // Multi-tau curves start at a lag of one period, FFT curves at lag 0.
    EXPECT_EQ(camera->corr_image->tau[0], unit);
    // Entry 16 is the first to combine two frames, so the lag steps from 16 periods to 18.
    EXPECT_DOUBLE_EQ(camera->corr_image->tau[16], 18 * unit);
    fft(8);
    ASSERT_EQ(FOVA_Correlation_Img(camera.get()), RES_OK);
    EXPECT_EQ(camera->corr_image->tau[0], 0.0);
    EXPECT_EQ(camera->corr_image->tau[1], unit);
  }
}

TEST_F(CorrelationImage, SavesTheImageItHolds) {
  expect_failure([&] { return FOVA_Save_Correlation_Img(camera.get(), "c.dat"); },
                 RES_INVALID_OPERATION, save_label);
  expect_failure([] { return FOVA_Save_Correlation_Img(nullptr, "c.dat"); }, RES_NULL_POINTER,
                 save_label);
  // No sub-array is set, so the counts are made for the full 32 x 32 pixels.
  put_snap(camera.get(), 200, 8, random_counts(200, 1024, 255, 3));
  multi_tau(10);
  ASSERT_EQ(FOVA_Correlation_Img(camera.get()), RES_OK);
  expect_failure([&] { return FOVA_Save_Correlation_Img(camera.get(), nullptr); }, RES_NULL_POINTER,
                 save_label);
  expect_failure([&] { return FOVA_Save_Correlation_Img(camera.get(), "no-such-dir/c.dat"); },
                 RES_FILE_CREATE_FAILED, save_label);

  ASSERT_EQ(FOVA_Save_Correlation_Img(camera.get(), "c.dat"), RES_OK);
  const std::vector<uint8_t> file = read_file("c.dat");
  // Ten channels give 88 lags, and the file holds 1024 curves and one row of lag times of that
  // length after its 12-byte header: 721612 bytes.
  ASSERT_EQ(file.size(), 12u + 8 * 88 * 1025);
  const CorrIm &im = *camera->corr_image;
  int32_t header[3];
  std::memcpy(header, file.data(), sizeof header);
  EXPECT_EQ(header[0], 88);
  EXPECT_EQ(header[1], 1024);
  EXPECT_EQ(header[2], 1);
  EXPECT_EQ(std::memcmp(file.data() + 12, im.curves, 8 * 88 * 1024), 0);
  // The lag times come last, after all the curves, at byte 720908.
  EXPECT_EQ(std::memcmp(file.data() + 12 + 8 * 88 * 1024, im.tau, 8 * 88), 0);
}

// ---------------------------------------------------------------- physics

// Emitters that switch between two levels, half of the time at each, give
// an intensity correlation of 1 + ((a - b) / (a + b))^2 exp(-t / tau) for
// mean counts a and b of the two levels.
TEST_F(CorrelationImage, BlinkingSceneGivesItsCorrelationTimeAndAmplitude) {
  constexpr double high = 2e5, low = 2e3, tau_s = 1.6e-4;  // 16 frames of 10 us
  // A power of two, so FFT mode uses every frame. The snap lasts 0.655 s, or 4096 correlation
  // times.
  constexpr uint32_t frames = 65536;
  sim().fovasim_set_scene(0, FOVASIM_SCENE_BLINKING, high, low, tau_s);
  ASSERT_EQ(FOVA_Set_Camera_SubArray(camera.get(), 1, 16, 1, 16), RES_OK);
  ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 500, frames, 1), RES_OK);
  ASSERT_EQ(FOVA_Prepare_Snap(camera.get()), RES_OK);
  ASSERT_EQ(FOVA_Get_Snap(camera.get()), RES_OK);
  ASSERT_EQ(pixels(), 256u);
  const double dead = sim().fovasim_true_dead_time_ns(0, sim().fovasim_holdoff_index(0)) * 1e-9;
  // The dead time lowers the bright level more than the dim one, and so the amplitude. At 100 ns,
  // for example, 2e5 becomes about 1.961e5 while 2e3 hardly changes, and the amplitude falls from
  // 0.961 to 0.960.
  const double a = high / (1 + high * dead), b = low / (1 + low * dead);
  const double amplitude = std::pow((a - b) / (a + b), 2);
  const double unit = 500 * 20e-9;

  for (const int algorithm : {0, 1}) {
    SCOPED_TRACE(algorithm == 0 ? "FFT" : "multi-tau");
    if (algorithm == 0)
      fft(64);
    else
      multi_tau(10);
    ASSERT_EQ(FOVA_Correlation_Img(camera.get()), RES_OK);
    const CorrIm &im = *camera->corr_image;
    // The scene's own time is the starting guess, and the fit searches only from half to twice of
    // it, 80 to 320 us. It uses lags up to 800 us, but the 64 FFT lags end at 630 us.
    const Fit fit = fova_test::fit_mean_curve(im.tau, im.curves, im.n_lags, pixels(),
                                              algorithm == 1, unit, tau_s);
    // Printed before the checks, so the measured values are shown when a check fails too.
    std::printf("[ measured ] %s: tau %.4g s (scene %.4g), amplitude %.4f (expected %.4f)\n",
                algorithm == 0 ? "FFT" : "multi-tau", fit.tau, tau_s, fit.amplitude, amplitude);
    EXPECT_NEAR(fit.tau, tau_s, 0.05 * tau_s);
    EXPECT_NEAR(fit.amplitude, amplitude, 0.10 * amplitude);
  }
}

}  // namespace
