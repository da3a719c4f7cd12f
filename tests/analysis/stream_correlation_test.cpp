// The stream correlator: curves bit for bit those of the correlation image
// of the same frames whatever the chunking and depth, curves in the middle
// of a stream, the refusals, and a long simulated stream of the blinking
// scene.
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
#include "support/camera_fixture.h"

namespace {

using fova_test::CountOf;
using fova_test::first_difference;
using fova_test::put_snap;
using fova_test::series_of;
using fova_test::sim;
using fova_test::use_pixels;

// Feeds frames to a stream correlator as raw bytes and compares its curves with a reference for
// the same counts: the camera's correlation image, a plain engine run pixel by pixel, or the same
// stream at another depth. Counts come from a function of frame and pixel, so the stream and the
// reference can each visit them in their own order. A small owner creates the correlator state and
// destroys it when the scope ends, even after a failed assertion. The last test has no exact
// reference and fits the decay of a simulated scene instead.
struct Correlator {
  Correlator(int channels, uint32_t pixels) {
    // The state must be null at this point, because construction over a non-null pointer is
    // refused. Fatal assertions cannot be used in a constructor, so a failure is only recorded.
    EXPECT_EQ(FOVA_StreamCorr_Constr(&state, channels, static_cast<int32_t>(pixels)), RES_OK);
  }
  ~Correlator() { FOVA_StreamCorr_Destr(state); }
  // A copy would hold the same state pointer and destroy it a second time.
  Correlator(const Correlator &) = delete;
  Correlator &operator=(const Correlator &) = delete;
  FOVA_StreamCorr *state = nullptr;
};

// Chunk sizes in bytes, used in turn until the frames are all fed.
struct Chunking {
  const char *name;
  std::vector<size_t> sizes;  // 0: the whole rest at once
};

// The fatal assertion needs a void function, and when it fails it leaves this helper only, not the
// calling test.
void feed(FOVA_StreamCorr *state, const uint8_t *bytes, size_t n, int depth,
          const std::vector<size_t> &sizes) {
  for (size_t at = 0, i = 0; at < n; ++i) {
    const size_t size = sizes[i % sizes.size()];
    // The last chunk is cut to what remains. With n = 10 and sizes {1, 7} the chunks are 1, 7, 1
    // and 1.
    const size_t chunk = size == 0 ? n - at : std::min(size, n - at);
    ASSERT_EQ(FOVA_StreamCorr_Feed(state, bytes + at, static_cast<uint32_t>(chunk), depth), RES_OK);
    at += chunk;
  }
}

// The frames of `count` laid out as a stream of the given depth.
std::vector<uint8_t> stream_bytes(uint32_t frames, uint32_t pixels, int depth,
                                  const CountOf &count) {
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t{frames} * pixels * (depth / 8));
  for (uint32_t f = 0; f < frames; ++f) {
    for (uint32_t p = 0; p < pixels; ++p) {
      const uint16_t v = count(f, p);
      // The low byte goes first: 300 is 0x012C and becomes 0x2C, 0x01. At depth 8 the high byte is
      // dropped, so the counts must stay below 256 there.
      bytes.push_back(static_cast<uint8_t>(v & 0xFF));
      if (depth == 16) bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  return bytes;
}

// Per-pixel curves of the first `frames` frames through the plain engine,
// with the mean formed as the mean image forms it.
std::vector<double> plain_curves(uint32_t frames, uint32_t pixels, int channels, double unit,
                                 const CountOf &count, std::vector<double> &tau) {
  // Eight lags for each channel and eight more: 10 channels give 88 lags.
  const size_t lags = 8 * static_cast<size_t>(channels + 1);
  std::vector<double> curves(lags * pixels);
  tau.assign(lags, 0.0);
  CorrChannels *engine = ConstrCorrChannels(channels);
  for (uint32_t p = 0; p < pixels; ++p) {
    uint64_t sum = 0;
    for (const uint16_t v : series_of(frames, p, count)) {
      MultiTauCorr(v, engine);
      sum += v;
    }
    // Both the integer sum and the reciprocal matter, since the curves are compared bit for bit
    // and another rounding of the mean would change them.
    const double m = static_cast<double>(sum) * (1.0 / frames);
    // Normalizing needs the mean over all frames, so it comes after the last count and before G is
    // copied out.
    NormalizeG(engine, tau.data(), frames, m * m, unit);
    std::copy(engine->G, engine->G + lags, curves.begin() + static_cast<long>(p * lags));
    // One engine serves all pixels, so without this the next pixel's curve would include the
    // counts of this one.
    CorrChannels_Clear(engine);
  }
  DestrCorrChannels(engine);
  return curves;
}

// Photon-like counts below 256, with counts above `bright` where `is_bright`
// says so.
CountOf counts(uint32_t seed, std::function<bool(uint32_t, uint32_t)> is_bright = {},
               uint16_t bright = 300) {
  // Captures by value, as the returned function outlives this call. It keeps no state between
  // calls: a count depends only on seed, frame and pixel, so reading by frame or by pixel gives
  // the same data.
  return [seed, is_bright, bright](uint32_t f, uint32_t p) {
    // The unsigned products wrap modulo 2^32, which is well defined and spreads neighbouring
    // frames and pixels over distant seeds.
    std::minstd_rand random(seed ^ (f * 2654435761u) ^ (p * 40503u));
    random.discard(2);
    const uint32_t r = random();
    // Three kinds of pixel: every seventh counts 1 in about one frame of twenty, the other
    // multiples of five range over 0 to 255, and the rest over 0 to 11. Pixel 35 is of the first
    // kind, as that test comes first.
    const uint16_t dim =
        p % 7 == 0 ? (r % 20 == 0) : static_cast<uint16_t>(r % (p % 5 == 0 ? 256 : 12));
    // An empty function is false and must not be called, so it is tested first. Bright counts run
    // from 300 to 363 by default and need a 16-bit stream.
    return is_bright && is_bright(f, p) ? static_cast<uint16_t>(bright + r % 64) : dim;
  };
}

class StreamCorrelation : public fova_test::CameraTest {
 protected:
  uint32_t pixels() const { return static_cast<uint32_t>(link->settings->n_pixels); }
  // The frames of a snap begin at the second byte of the buffer, whereas the continuous
  // acquisition below is read from the first.
  const uint8_t *snap_frames() const { return link->data + 1; }
  // The lag axis is also compared bit for bit, so the unit has to be the camera's own frame
  // period.
  double lag_unit() const { return fova_test::frame_period(*camera); }
};

TEST_F(StreamCorrelation, FeedingASnapInAnyChunkingGivesItsCorrelationImageBitForBit) {
  struct Case {
    const char *name;
    int channels;
    uint32_t frames;
    uint16_t rows, columns;
    int depth;
    std::function<bool(uint32_t, uint32_t)> bright;
  };
  // Bands are 1024 frames and tiles 64 pixels. So 700 frames fill no band, and 3000 make two bands
  // and 952 frames over. Frame 2500 lies in the third band (2048 to 3071), while frame 3300 lies
  // in the fourth, which 3500 frames leave unfinished. A 7 x 13 array is one tile and 27 pixels.
  const Case cases[] = {
      {"full frame", 10, 3000, 32, 32, 8, {}},
      {"edge tile and group, tail levels", 12, 9001, 7, 13, 8, {}},
      {"fewer frames than a band", 3, 700, 3, 3, 8, {}},
      {"16-bit dim", 10, 3000, 9, 9, 16, {}},
      {"16-bit, bright from the first band", 10, 2100, 9, 9, 16,
       [](uint32_t f, uint32_t) { return f % 5 == 0; }},
      // The second tile turns bright in the third band: it goes on
      // through per-pixel engines from there.
      {"16-bit, a tile bright from a later band", 11, 4500, 10, 10, 16,
       [](uint32_t f, uint32_t p) { return p >= 64 && f >= 2500 && f % 3 == 0; }},
      // Bright only in the last, partial band: the curves convert a copy.
      {"16-bit, bright only at the end", 10, 3500, 9, 9, 16,
       [](uint32_t f, uint32_t p) { return p == 5 && f >= 3300; }},
  };
  const std::vector<Chunking> chunkings = {
      {"whole", {0}}, {"odd byte counts", {1, 7, 333, 4097, 65}}, {"whole bands", {0}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    use_pixels(camera.get(), c.rows, c.columns);
    const CountOf count = counts(17, c.bright);
    put_snap(camera.get(), c.frames, c.depth, count);
    ASSERT_EQ(FOVA_Set_Correlation_Mode(camera.get(), 1, c.channels, 1), RES_OK);
    ASSERT_EQ(FOVA_Correlation_Img(camera.get()), RES_OK);
    const CorrIm &im = *camera->corr_image;
    const size_t frame_bytes = size_t{pixels()} * (c.depth / 8);
    const size_t n = frame_bytes * c.frames;

    std::vector<Chunking> all = chunkings;
    // Replaces the placeholder in the third entry, since the band's byte count depends on the
    // pixels and depth of the case. The index relies on the order of the list above.
    all[2].sizes = {1024 * frame_bytes};
    all.push_back({"one frame", {frame_bytes}});
    for (const Chunking &chunking : all) {
      SCOPED_TRACE(chunking.name);
      // A new correlator for each chunking, so that no frames carry over from the previous one.
      Correlator correlator(c.channels, pixels());
      feed(correlator.state, snap_frames(), n, c.depth, chunking.sizes);
      uint64_t fed = 0;
      ASSERT_EQ(FOVA_StreamCorr_Frames(correlator.state, &fed), RES_OK);
      EXPECT_EQ(fed, c.frames);
      std::vector<double> tau(static_cast<size_t>(im.n_lags), -1.0);
      std::vector<double> curves(static_cast<size_t>(im.n_lags) * pixels(), -1.0);
      ASSERT_EQ(FOVA_StreamCorr_Curves(correlator.state, lag_unit(), tau.data(), curves.data()),
                RES_OK);
      EXPECT_EQ(first_difference(tau.data(), im.tau, tau.size()), -1);
      // The curves lie pixel after pixel, so the index splits into pixel and lag: with 88 lags,
      // index 100 is pixel 1, lag 12. The value -1 means no difference.
      const long at = first_difference(curves.data(), im.curves, curves.size());
      EXPECT_EQ(at, -1) << "pixel " << at / im.n_lags << ", lag " << at % im.n_lags;
    }
  }
}

// Curves taken after some frames are those of these frames alone, and the
// frames fed later make the whole stream's curves as if none had been taken:
// at a band's end, inside a band, inside a frame, and in a 16-bit stream
// whose second tile turns bright within the band the curves finish.
TEST(StreamCorrelator, CurvesInTheMiddleAreThoseOfTheFramesSoFarAndChangeNothing) {
  constexpr uint32_t pixels = 100, frames = 5000;
  constexpr int channels = 10;
  constexpr double unit = 1e-5;
  const CountOf count = counts(5, [](uint32_t f, uint32_t p) { return p >= 64 && f >= 2600; });
  const std::vector<uint8_t> bytes = stream_bytes(frames, pixels, 16, count);
  const size_t frame_bytes = 2 * pixels;
  Correlator correlator(channels, pixels);
  const size_t lags = 8 * (channels + 1);
  std::vector<double> tau(lags), curves(lags * pixels), expected_tau;
  size_t at = 0;
  // The stops are the end of the second band, 37 bytes into frame 2700, four frames into the fifth
  // band, and the end. The odd 37 also splits a 16-bit count. The second stop comes after the tile
  // turns bright at frame 2600, within the band still open.
  for (const size_t stop : {2048 * frame_bytes, 2700 * frame_bytes + 37, 4100 * frame_bytes,
                            size_t{frames} * frame_bytes}) {
    ASSERT_EQ(FOVA_StreamCorr_Feed(correlator.state, bytes.data() + at,
                                   static_cast<uint32_t>(stop - at), 16),
              RES_OK);
    at = stop;
    // The division drops an unfinished frame: 540037 bytes at 200 per frame are 2700 whole frames.
    // The correlator must leave the 37 spare bytes out of the curves yet keep them for the next
    // feed.
    const auto whole = static_cast<uint32_t>(stop / frame_bytes);
    SCOPED_TRACE(std::to_string(whole) + " frames");
    ASSERT_EQ(FOVA_StreamCorr_Curves(correlator.state, unit, tau.data(), curves.data()), RES_OK);
    // The reference starts again from frame 0 at every stop, so it cannot be affected by curves
    // taken earlier.
    const std::vector<double> expected =
        plain_curves(whole, pixels, channels, unit, count, expected_tau);
    const long first = first_difference(curves.data(), expected.data(), expected.size());
    EXPECT_EQ(first, -1) << "pixel " << first / static_cast<long>(lags);
    EXPECT_EQ(first_difference(tau.data(), expected_tau.data(), lags), -1);
  }
}

TEST(StreamCorrelator, EightAndSixteenBitStreamsOfTheSameCountsAgree) {
  constexpr uint32_t pixels = 130, frames = 3100;
  // Without a bright function all counts stay below 256, so the 8-bit stream loses nothing.
  const CountOf count = counts(9);
  std::vector<std::vector<double>> results;
  for (const int depth : {8, 16}) {
    const std::vector<uint8_t> bytes = stream_bytes(frames, pixels, depth, count);
    Correlator correlator(9, pixels);
    // 4999 is no multiple of the 130 or 260 bytes of a frame, so chunks end inside frames, and
    // being odd it also splits 16-bit counts.
    feed(correlator.state, bytes.data(), bytes.size(), depth, {4999});
    std::vector<double> tau(80), curves(80 * pixels);
    ASSERT_EQ(FOVA_StreamCorr_Curves(correlator.state, 2e-5, tau.data(), curves.data()), RES_OK);
    results.push_back(curves);
  }
  EXPECT_EQ(first_difference(results[0].data(), results[1].data(), results[0].size()), -1);
}

TEST_F(StreamCorrelation, RefusalsGiveTheirCodeAndMessage) {
  FOVA_StreamCorr *made = nullptr;
  expect_failure([&] { return FOVA_StreamCorr_Constr(nullptr, 10, 64); }, RES_NULL_POINTER,
                 "FOVA_StreamCorr_Constr");
  struct Bounds {
    int32_t channels, pixels;
  };
  // Each pair breaks one limit and keeps the other valid. 1025 pixels is one more than a full 32 x
  // 32 frame.
  for (const Bounds b : {Bounds{0, 64}, Bounds{32, 64}, Bounds{10, 0}, Bounds{10, 1025}}) {
    expect_failure([&] { return FOVA_StreamCorr_Constr(&made, b.channels, b.pixels); },
                   RES_OUT_OF_RANGE, "FOVA_StreamCorr_Constr");
    // A refusal must leave the pointer null; otherwise the next round would be refused for a
    // non-null pointer, with a different code.
    EXPECT_EQ(made, nullptr);
  }
  Correlator correlator(2, 4);
  // A second pointer to the same state, not a second owner: the correlator above still destroys
  // it.
  FOVA_StreamCorr *taken = correlator.state;
  expect_failure([&] { return FOVA_StreamCorr_Constr(&taken, 2, 4); }, RES_INVALID_OPERATION,
                 "FOVA_StreamCorr_Constr");
  // Had the refused call overwritten the pointer, the existing state would no longer be reachable
  // through it.
  EXPECT_EQ(taken, correlator.state);

  // Eight bytes are two 8-bit frames of the four pixels.
  const uint8_t frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<double> tau(24), curves(24 * 4);
  constexpr const char *feed_label = "FOVA_StreamCorr_Feed";
  expect_failure([&] { return FOVA_StreamCorr_Feed(nullptr, frame, 4, 8); }, RES_NULL_POINTER,
                 feed_label);
  expect_failure([&] { return FOVA_StreamCorr_Feed(taken, nullptr, 4, 8); }, RES_NULL_POINTER,
                 feed_label);
  for (const int bits : {0, 12, 32}) {
    expect_failure([&] { return FOVA_StreamCorr_Feed(taken, frame, 4, bits); }, RES_OUT_OF_RANGE,
                   feed_label);
  }
  // Nothing to feed is no frame, and fixes no depth.
  EXPECT_EQ(FOVA_StreamCorr_Feed(taken, nullptr, 0, 16), RES_OK);
  // Half a frame is no frame yet.
  ASSERT_EQ(FOVA_StreamCorr_Feed(taken, frame, 3, 8), RES_OK);
  expect_failure([&] { return FOVA_StreamCorr_Curves(taken, 1e-5, tau.data(), curves.data()); },
                 RES_TOO_FEW_IMAGES, "FOVA_StreamCorr_Curves");
  // The three bytes fed above have already fixed the depth at 8 bits, although they complete no
  // frame.
  expect_failure([&] { return FOVA_StreamCorr_Feed(taken, frame, 4, 16); }, RES_INVALID_OPERATION,
                 feed_label);
  // These five bytes join the three held back to make 8 bytes, two frames. The count checked below
  // also shows that the refused feed added nothing: with its four bytes it would be three frames.
  ASSERT_EQ(FOVA_StreamCorr_Feed(taken, frame + 3, 5, 8), RES_OK);
  uint64_t fed = 0;
  ASSERT_EQ(FOVA_StreamCorr_Frames(taken, &fed), RES_OK);
  EXPECT_EQ(fed, 2u);

  constexpr const char *curves_label = "FOVA_StreamCorr_Curves";
  // Two whole frames are in by now, so too few images can no longer be the reason for the refusals
  // that follow.
  expect_failure([&] { return FOVA_StreamCorr_Curves(nullptr, 1e-5, tau.data(), curves.data()); },
                 RES_NULL_POINTER, curves_label);
  expect_failure([&] { return FOVA_StreamCorr_Curves(taken, 1e-5, nullptr, curves.data()); },
                 RES_NULL_POINTER, curves_label);
  expect_failure([&] { return FOVA_StreamCorr_Curves(taken, 1e-5, tau.data(), nullptr); },
                 RES_NULL_POINTER, curves_label);
  // The lag unit must be positive and finite. The braces turn the float macros into doubles, as
  // all elements of the list need one type.
  for (const double unit : {0.0, -1e-5, double{NAN}, double{INFINITY}}) {
    expect_failure([&] { return FOVA_StreamCorr_Curves(taken, unit, tau.data(), curves.data()); },
                   RES_OUT_OF_RANGE, curves_label);
  }
  expect_failure([&] { return FOVA_StreamCorr_Frames(taken, nullptr); }, RES_NULL_POINTER,
                 "FOVA_StreamCorr_Frames");
  expect_failure([&] { return FOVA_StreamCorr_Frames(nullptr, &fed); }, RES_NULL_POINTER,
                 "FOVA_StreamCorr_Frames");
  // Destroying null must do nothing; the check is simply that the test gets past this call.
  FOVA_StreamCorr_Destr(nullptr);
}

// A minute of a continuous acquisition of the blinking scene, fed drain
// after drain as the acquisition buffer holds it.
TEST_F(StreamCorrelation, AMinuteOfTheBlinkingSceneGivesItsCorrelationTime) {
  constexpr double high = 2e5, low = 2e3, tau_s = 1e-3;  // 100 frames of 10 us
  constexpr double seconds = 60;
  sim().fovasim_set_scene(0, FOVASIM_SCENE_BLINKING, high, low, tau_s);
  ASSERT_EQ(FOVA_Set_Camera_SubArray(camera.get(), 1, 2, 1, 2), RES_OK);
  // 500 steps of 20 ns make the 10 us frame that the lag unit below is built from.
  ASSERT_EQ(FOVA_Set_Camera_Par(camera.get(), 500, 10, 1), RES_OK);
  ASSERT_EQ(FOVA_Start_ContAcq(camera.get(), "blinking"), RES_OK);
  ASSERT_EQ(pixels(), 4u);
  Correlator correlator(16, pixels());
  // Six million frames, or 60000 correlation times of the scene, which is what makes the fit
  // tolerances below attainable.
  constexpr auto minute = static_cast<uint64_t>(seconds / 1e-5);
  uint64_t fed = 0;
  double bytes = 0;
  // The correlator's own frame count ends the loop. Each drain is fed whole before the next is
  // requested, so the total may pass the minute.
  while (fed < minute) {
    double moved = 0;
    ASSERT_EQ(FOVA_Get_Memory(camera.get(), &moved), RES_OK);
    ASSERT_EQ(FOVA_StreamCorr_Feed(correlator.state, link->data, static_cast<uint32_t>(moved), 8),
              RES_OK);
    bytes += moved;
    ASSERT_EQ(FOVA_StreamCorr_Frames(correlator.state, &fed), RES_OK);
  }
  ASSERT_EQ(FOVA_Stop_ContAcq(camera.get()), RES_OK);
  // One byte per pixel, so the integer division gives the whole frames among all bytes moved; a
  // partial frame at the end is not counted.
  EXPECT_EQ(fed, static_cast<uint64_t>(bytes) / pixels());

  const double unit = 500 * 20e-9;
  // Sixteen channels give 8 * 17 = 136 lags for each of the four pixels.
  std::vector<double> tau(8 * 17), curves(tau.size() * pixels());
  ASSERT_EQ(FOVA_StreamCorr_Curves(correlator.state, unit, tau.data(), curves.data()), RES_OK);
  const double dead = sim().fovasim_true_dead_time_ns(0, sim().fovasim_holdoff_index(0)) * 1e-9;
  // Dead time lowers the high rate by a larger fraction than the low one, so the contrast must be
  // computed from the detected rates.
  const double a = high / (1 + high * dead), b = low / (1 + low * dead);
  // With equal time in both states the mean is (a + b) / 2 and the variance ((a - b) / 2)^2, and
  // their normalized ratio is this amplitude. Without dead time, 2e5 and 2e3 would give about
  // 0.961.
  const double amplitude = std::pow((a - b) / (a + b), 2);
  const fova_test::Fit fit = fova_test::fit_mean_curve(
      tau.data(), curves.data(), static_cast<int>(tau.size()), pixels(), true, unit, tau_s);
  std::printf("[ measured ] %llu frames: tau %.4g s (scene %.4g), amplitude %.4f (expected %.4f)\n",
              static_cast<unsigned long long>(fed), fit.tau, tau_s, fit.amplitude, amplitude);
  // Five percent allows 0.95 to 1.05 ms.
  EXPECT_NEAR(fit.tau, tau_s, 0.05 * tau_s);
  EXPECT_NEAR(fit.amplitude, amplitude, 0.10 * amplitude);
}

}  // namespace
