// Snaps: what the frames pipe delivers after a snap was started the SDK's way.
#include <algorithm>
#include <numeric>

#include "module_session.h"

namespace simtest {
namespace {

class SnapTest : public SimTest {
 protected:
  // Starts a snap and gives the bytes of all its recorded frames.
  std::vector<uint8_t> snap(Session &s, const Acquisition &a, uint32_t bytes_per_pixel) {
    // Callers pass the pixel size because it depends on the settings: 1 for 8-bit frames, 2 for
    // 16-bit ones. A wrong size would misjudge how many bytes there are to wait for.
    s.start(a, snap_word);
    return s.read_all(ep::pipe_frames, 1024,
                      static_cast<long>(a.total_frames()) * a.pixels() * bytes_per_pixel);
  }
};

TEST_F(SnapTest, RecordsTheTotalFrameCountAndNothingMore) {
  Session s;
  const Acquisition a{.exposure = 1000, .frames = 10};
  s.start(a, snap_word);
  // Far longer than the acquisition needs: 12 frames are due (10 plus a surplus of 2), so a
  // recorder that failed to stop would show up in the level.
  fovasim_clock_advance_ns(100 * a.period_ns());
  EXPECT_EQ(s.memory_level(), a.total_frames() * 1024U);
  EXPECT_EQ(fovasim_frames_recorded(0), a.total_frames());

  // 12 x 1024 + 1 = 12289 bytes. The 0xEE fill makes any byte written by the failing read visible.
  std::vector<uint8_t> data(a.total_frames() * 1024 + 1, 0xEE);
  const int64_t before = fovasim_clock_now_ns();
  EXPECT_EQ(s.read(ep::pipe_frames, 1024, static_cast<long>(data.size()), data.data()),
            FOVASIM_ERR_TIMEOUT)
      << "one byte more than will ever be recorded";
  // The timeout is one second of simulated time; on the manual clock the waiting read itself moves
  // the clock.
  EXPECT_EQ(fovasim_clock_now_ns() - before, 1'000'000'000);
  EXPECT_EQ(data[0], 0xEE) << "a failed read moves nothing";
  EXPECT_EQ(s.memory_level(), a.total_frames() * 1024U);

  // The same buffer less its extra byte now succeeds, which shows that the timed-out read consumed
  // nothing.
  EXPECT_EQ(s.read(ep::pipe_frames, 1024, static_cast<long>(data.size() - 1), data.data()),
            static_cast<long>(data.size() - 1))
      << "exactly the bytes present";
  EXPECT_EQ(s.memory_level(), 0U);
}

TEST_F(SnapTest, AReadWaitsForItsFramesOnTheManualClock) {
  Session s;
  const Acquisition a{.exposure = 500, .frames = 100};
  s.start(a, snap_word);
  const int64_t started = fovasim_clock_now_ns();
  std::vector<uint8_t> data(40 * 1024 + 10);  // needs 41 frames
  ASSERT_EQ(s.read(ep::pipe_frames, 1024, static_cast<long>(data.size()), data.data()),
            static_cast<long>(data.size()));
  // Frames become readable only when complete, so the 10 bytes past frame 40 cost a whole further
  // period: 41 x 10 us = 410 us.
  EXPECT_EQ(fovasim_clock_now_ns() - started, 41 * a.period_ns());
}

// One combination of command bits and settings, with the pixel depth it must lead to.
struct DepthCase {
  const char *what;
  uint16_t control;
  uint16_t exposure;
  uint16_t integrated;
  bool depth16;
};

class DepthTest : public SimTest, public testing::WithParamInterface<DepthCase> {};

TEST_P(DepthTest, StatusBit7AndFrameSize) {
  const DepthCase &c = GetParam();
  Session s;
  const Acquisition a{.exposure = c.exposure, .integrated = c.integrated, .frames = 3};
  // The steps of Session::start are spelled out here so that the status can be sampled while the
  // hold bit is still set, before any frame is taken.
  s.send_settings(a);
  s.command(static_cast<uint16_t>(snap_word | c.control | ctl::hold));
  EXPECT_EQ((s.sample(ep::status) & st::depth16) != 0, c.depth16) << "as the settings arrive";
  s.command(static_cast<uint16_t>(snap_word | c.control));
  fovasim_clock_advance_ns(10 * a.period_ns());
  // Three requested frames give a total of 5, so the level is 5120 bytes at 8 bits and 10240 at
  // 16.
  EXPECT_EQ(s.memory_level(), a.total_frames() * 1024U * (c.depth16 ? 2 : 1));
}

// Each 16-bit case changes a single thing from the plain 8-bit one. Exposure 1036 sits right
// beside 1037 to show that the switch is not a matter of longer exposures.
INSTANTIATE_TEST_SUITE_P(
    Rule, DepthTest,
    testing::Values(DepthCase{"advanced", 0, 1000, 1, false},
                    DepthCase{"normal_mode", 0, 1037, 1, true},
                    DepthCase{"exposure_1036", 0, 1036, 1, false},
                    DepthCase{"background", ctl::background, 1000, 1, true},
                    DepthCase{"dead_time_correction", ctl::dead_time_corr, 1000, 1, true},
                    DepthCase{"integration", 0, 1000, 2, true},
                    DepthCase{"trigger_and_sync_bits", ctl::trigger_out_1 | ctl::sync_in, 1000, 1,
                              false}),
    [](const testing::TestParamInfo<DepthCase> &info) { return std::string(info.param.what); });

TEST_F(SnapTest, EightBitCountsSaturateAt255AndSixteenBitOnesDoNot) {
  fovasim_set_scene(0, FOVASIM_SCENE_FLOOD, 2e10, 0, 0);
  Session s;
  s.holdoff(0);  // about 110 ns: some 360 counts in 40 us
  const std::vector<uint8_t> eight = snap(s, {.exposure = 2000, .frames = 4}, 1);
  EXPECT_TRUE(std::all_of(eight.begin(), eight.end(), [](uint8_t v) { return v == 255; }));

  // Two integrated frames of 20 us cover the same 40 us as the 8-bit snap, but integration selects
  // 16 bits, so the mean may pass 255.
  const Acquisition a{.exposure = 1000, .integrated = 2, .frames = 4};
  const std::vector<uint8_t> sixteen = snap(s, a, 2);
  double sum = 0;
  for (size_t i = 0; i < sixteen.size() / 2; ++i) sum += value16(sixteen, i);
  EXPECT_GT(sum / (sixteen.size() / 2.0), 300.0);
}

TEST_F(SnapTest, SubArrayIsDeliveredRowByRow) {
  // Dark scene without dark counts: only the hot pixels count.
  fovasim_set_scene(0, FOVASIM_SCENE_DARK, 1e7, 0, 0);
  Session s;
  // An off-centre window of 11 rows by 23 columns, 253 pixels. Unequal sides and offsets expose
  // swapped axes or a missing origin.
  const Acquisition a{.exposure = 1000,
                      .frames = 2,
                      .row_first = 2,
                      .row_last = 12,
                      .col_first = 5,
                      .col_last = 27};
  const std::vector<uint8_t> data = snap(s, a, 1);
  const uint32_t cols = a.col_last - a.col_first + 1;
  std::vector<size_t> expected;
  for (uint32_t r = a.row_first; r <= a.row_last; ++r) {
    for (uint32_t c = a.col_first; c <= a.col_last; ++c) {
      if (fovasim_pixel_rate(0, static_cast<int>(r), static_cast<int>(c)) > 0) {
        // Positions are relative to the window: row 3, column 5 is the first pixel of the second
        // delivered row, index 23.
        expected.push_back((r - a.row_first) * cols + (c - a.col_first));
      }
    }
  }
  // With no hot pixel in the window the comparison below would also pass on all-dark data.
  ASSERT_GE(expected.size(), 2U) << "the window must hold hot pixels";
  for (uint32_t f = 0; f < a.total_frames(); ++f) {
    std::vector<size_t> lit;
    for (size_t p = 0; p < a.pixels(); ++p) {
      // The lists compare equal only if each hot pixel counts at least once in every frame, so the
      // scene must stay bright enough for the exposure.
      if (data[f * a.pixels() + p] != 0) lit.push_back(p);
    }
    EXPECT_EQ(lit, expected) << "frame " << f;
  }
}

TEST_F(SnapTest, StampsAreConsecutiveAcrossPieces) {
  fovasim_set_scene(0, FOVASIM_SCENE_STAMP, 1e5, 0, 0);
  // 9-byte frames: most 8 MiB pieces end inside a frame.
  const Acquisition a{.exposure = 50,
                      .frames = 2'000'000,
                      .row_first = 0,
                      .row_last = 2,
                      .col_first = 0,
                      .col_last = 2};
  Session s;
  s.start(a, snap_word);
  // 18,000,000 bytes; the surplus frames are left unread.
  const uint64_t payload = uint64_t{a.frames} * 9;
  std::vector<uint8_t> all(payload);
  for (uint64_t done = 0; done < payload; done += geom::piece_bytes) {
    // The last piece is shorter. The first ends 5 bytes into a frame and the second 1 byte into
    // one, so that frame's stamp is itself split between two reads.
    const long n = static_cast<long>(std::min<uint64_t>(geom::piece_bytes, payload - done));
    ASSERT_EQ(s.read(ep::pipe_frames, 1024, n, all.data() + done), n);
  }
  for (uint32_t f = 0; f < a.frames; ++f) {
    // ASSERT rather than EXPECT, since one lost byte would shift all later stamps and report a
    // failure for each of the remaining frames.
    ASSERT_EQ(stamp_at(all.data() + 9 * uint64_t{f}), f) << "frame " << f;
  }
}

TEST_F(SnapTest, LiveModeServesTheLatestFrame) {
  fovasim_set_scene(0, FOVASIM_SCENE_STAMP, 1e6, 0, 0);
  Session s;
  // Exposure 1037 makes the pixels 16-bit, hence live frames of 2048 bytes.
  const Acquisition a{.exposure = 1037, .frames = 10};
  s.start(a, live_word);
  // Before the first frame completes the read waits for it.
  std::vector<uint8_t> live = s.read_all(ep::pipe_live, 1024, 2048);
  EXPECT_EQ(stamp_at(live.data()), 0U);
  // The first read left the clock at the end of frame 0; ten more periods complete frame 10, and
  // the frames in between are skipped.
  fovasim_clock_advance_ns(10 * a.period_ns());
  live = s.read_all(ep::pipe_live, 1024, 2048);
  EXPECT_EQ(stamp_at(live.data()), 10U);
  double sum = 0;
  // The 4-byte stamp covers the first two 16-bit pixels, so they are left out and 1022 remain.
  for (size_t p = 2; p < 1024; ++p) sum += value16(live, p);
  EXPECT_NEAR(sum / 1022, 1e6 * 1037 * 20e-9, 3.0) << "about 20 counts per pixel";
  EXPECT_EQ(s.memory_level(), 0U) << "live mode records nothing";

  // Setting the hold bit again stops the acquisition, so the time that passes next must not bring
  // a newer frame.
  s.hold(live_word);
  fovasim_clock_advance_ns(10 * a.period_ns());
  live = s.read_all(ep::pipe_live, 1024, 2048);
  EXPECT_EQ(stamp_at(live.data()), 10U) << "the last frame before the hold";
}

TEST_F(SnapTest, OddLiveFramesArePaddedWithZeros) {
  fovasim_set_scene(0, FOVASIM_SCENE_UNIFORM, 1e8, 0, 0);
  Session s;
  const Acquisition a{
      .exposure = 1037, .frames = 10, .row_first = 0, .row_last = 2, .col_first = 4, .col_last = 6};
  s.start(a, live_word);
  // Nine 16-bit pixels make 18 bytes, which the block size of 10 rounds up to 20; the last two are
  // padding.
  const std::vector<uint8_t> live = s.read_all(ep::pipe_live, 10, 20);
  for (size_t p = 0; p < 9; ++p) EXPECT_GT(value16(live, p), 100) << p;
  EXPECT_EQ(live[18], 0);
  EXPECT_EQ(live[19], 0);
}

TEST_F(SnapTest, LiveReadWithoutLiveModeTimesOut) {
  Session s;
  // A snap feeds the frames pipe only, so a live read has nothing to wait for and must leave the
  // buffer untouched.
  s.start({.frames = 10}, snap_word);
  std::vector<uint8_t> data(2048, 0xEE);
  EXPECT_EQ(s.read(ep::pipe_live, 1024, 2048, data.data()), FOVASIM_ERR_TIMEOUT);
  EXPECT_EQ(data[0], 0xEE);
}

TEST_F(SnapTest, StatisticsAreTheLatestCountsClippedTo255) {
  fovasim_set_scene(0, FOVASIM_SCENE_UNIFORM, 2e7, 0, 0);
  Session s;
  const Acquisition a{.exposure = 5000, .integrated = 2, .frames = 10};  // 16-bit
  s.start(a, live_word);
  fovasim_clock_advance_ns(3 * a.period_ns());
  const std::vector<uint8_t> live = s.read_all(ep::pipe_live, 1024, 2048);
  // Confirms that the true counts lie well above 255, so the 255s in the statistics come from
  // clipping and not from the light level.
  EXPECT_GT(value16(live, 100), 600);
  const std::vector<uint8_t> stats = s.read_all(ep::pipe_statistics, 1024, 1024);
  EXPECT_TRUE(std::all_of(stats.begin(), stats.end(), [](uint8_t v) { return v == 255; }));

  fovasim_set_scene(0, FOVASIM_SCENE_UNIFORM, 1e5, 0, 0);
  s.start({.exposure = 1000, .frames = 10}, live_word);
  // The period is still that of the earlier acquisition, 200 us, so 600 us pass: 30 of the new 20
  // us frames. The statistics must show one frame's counts, not a sum.
  fovasim_clock_advance_ns(3 * a.period_ns());
  const std::vector<uint8_t> dim = s.read_all(ep::pipe_statistics, 1024, 1024);
  const double mean = std::accumulate(dim.begin(), dim.end(), 0.0) / 1024;
  EXPECT_NEAR(mean, 1e5 * 20e-6, 0.3) << "counts of the latest frame, two on average";
}

TEST_F(SnapTest, BackgroundIsSubtractedPerPixelAndFlooredAtZero) {
  fovasim_set_scene(0, FOVASIM_SCENE_PATTERN, 2e6, 0, 0);
  const Acquisition a{.exposure = 1037, .frames = 6};
  std::vector<uint8_t> plain;
  {
    // The inner scope closes this session before the next one opens, which restarts the
    // acquisition numbering.
    Session s;
    plain = snap(s, a, 2);
  }
  std::vector<uint8_t> image(2048);
  std::vector<uint16_t> background(1024);
  for (size_t p = 0; p < 1024; ++p) {
    // Every third pixel gets a background above any expected count and must floor at zero; the
    // others get 0 to 39. At p = 50 the background is 10, so a count of 30 becomes 20 and a count
    // of 7 becomes 0.
    background[p] = static_cast<uint16_t>(p % 3 == 0 ? 60000 : p % 40);
    image[2 * p] = static_cast<uint8_t>(background[p] & 0xFF);
    image[2 * p + 1] = static_cast<uint8_t>(background[p] >> 8);
  }
  Session s;  // a fresh boot: the same acquisition number, the same photons
  s.write(ep::pipe_background, 1024, image);
  // The image is written first and the trigger follows, both before the start, so the first frame
  // is already corrected.
  s.trigger(ep::trig_background);
  s.start(a, snap_word | ctl::background);
  const std::vector<uint8_t> subtracted =
      s.read_all(ep::pipe_frames, 1024, static_cast<long>(plain.size()));
  size_t changed = 0;
  for (size_t i = 0; i < plain.size() / 2; ++i) {
    // The subtraction is done in int, so it can go negative before the floor; the modulo reuses
    // the one image for each frame.
    const int expected = std::max(0, value16(plain, i) - background[i % 1024]);
    ASSERT_EQ(value16(subtracted, i), expected) << i;
    changed += expected != value16(plain, i);
  }
  // Guards against a pass where the background hardly altered anything.
  EXPECT_GT(changed, plain.size() / 4);
}

TEST_F(SnapTest, SameSeedSameBytesOtherSeedOtherBytes) {
  fovasim_set_scene(0, FOVASIM_SCENE_PATTERN, 2e6, 0, 0);
  const Acquisition a{.exposure = 1000, .frames = 20};
  auto first_snap = [&](uint64_t seed) {
    // The seed is set before the session opens, and each call has its own session, so both runs
    // start from the same acquisition number.
    fovasim_set_seed(0, seed);
    Session s;
    return snap(s, a, 1);
  };
  const std::vector<uint8_t> one = first_snap(5);
  EXPECT_EQ(first_snap(5), one);
  EXPECT_NE(first_snap(6), one);

  fovasim_set_seed(0, 5);
  Session s;
  EXPECT_EQ(snap(s, a, 1), one);
  EXPECT_NE(snap(s, a, 1), one) << "the next acquisition has photons of its own";
}

TEST_F(SnapTest, InjectedFaultFailsOneTransferAndMovesNothing) {
  fovasim_set_scene(0, FOVASIM_SCENE_STAMP, 1e5, 0, 0);
  Session s;
  s.start({.frames = 100}, snap_word);
  // Lets the first frames transfer through and fails one, the second; the third works again.
  ASSERT_EQ(fovasim_fail_pipe(0, ep::pipe_frames, 2, 1), FOVASIM_OK);
  std::vector<uint8_t> frame(1024, 0xEE);
  ASSERT_EQ(s.read(ep::pipe_frames, 1024, 1024, frame.data()), 1024);
  EXPECT_EQ(stamp_at(frame.data()), 0U);
  // Refilled because the successful read overwrote the marker that the next check relies on.
  std::fill(frame.begin(), frame.end(), 0xEE);
  const uint32_t level = s.memory_level();
  EXPECT_EQ(s.read(ep::pipe_frames, 1024, 1024, frame.data()), FOVASIM_ERR_FAILED);
  EXPECT_EQ(frame[0], 0xEE);
  EXPECT_EQ(s.memory_level(), level);
  ASSERT_EQ(s.read(ep::pipe_frames, 1024, 1024, frame.data()), 1024);
  EXPECT_EQ(stamp_at(frame.data()), 1U) << "the failed transfer took no frame";

  // Any endpoint: counted over every pipe transfer.
  fovasim_fail_pipe(0, -1, 1, 2);
  // The next two transfers fail whatever their endpoint or direction, here a read and then a
  // write; the third goes through.
  EXPECT_EQ(s.read(0xA5, 1024, 1024, frame.data()), FOVASIM_ERR_FAILED);
  EXPECT_EQ(s.write(ep::pipe_background, 1024, std::vector<uint8_t>(2048)), FOVASIM_ERR_FAILED);
  EXPECT_EQ(s.read(0xA5, 1024, 1024, frame.data()), 1024);
}

TEST_F(SnapTest, QrnPipesGiveSeededRandomBytes) {
  auto qrn = [](uint64_t seed) {
    fovasim_set_seed(0, seed);
    Session s;
    s.set(ep::gate_data, 0x1234);  // a QRN command word is taken like any wire-in
    s.update();
    return s.read_all(0xB0, 1024, 4096);
  };
  const std::vector<uint8_t> a = qrn(3);
  EXPECT_EQ(qrn(3), a);
  EXPECT_NE(qrn(4), a);
  const double mean = std::accumulate(a.begin(), a.end(), 0.0) / a.size();
  // Uniform bytes average 127.5. Over 4096 of them the mean has a standard deviation of about 1.2,
  // so 6 leaves ample room.
  EXPECT_NEAR(mean, 127.5, 6.0);
}

}  // namespace
}  // namespace simtest
