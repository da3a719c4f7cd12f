// The photons: Poisson statistics, dead time, its correction, the gate and
// the blinking emitters, measured the way a user of the camera would.
#include <cmath>
#include <numeric>

#include "module_session.h"

namespace simtest {
namespace {

struct Moments {
  double mean = 0, variance = 0;
};

class PhysicsTest : public SimTest {
 protected:
  // A snap of `a` on `s`; gives every value of every recorded frame.
  static std::vector<double> snap(Session &s, const Acquisition &a, uint16_t extra_bits = 0) {
    const bool wide = a.exposure == 1037 || a.integrated > 1 || extra_bits != 0;
    s.start(a, snap_word | extra_bits);
    const long bytes = static_cast<long>(a.total_frames()) * a.pixels() * (wide ? 2 : 1);
    const std::vector<uint8_t> data = s.read_all(ep::pipe_frames, 1024, bytes);
    std::vector<double> values;
    for (long i = 0; i < bytes / (wide ? 2 : 1); ++i) {
      values.push_back(wide ? value16(data, static_cast<size_t>(i)) : data[static_cast<size_t>(i)]);
    }
    return values;
  }
  static Moments moments(const std::vector<double> &v) {
    Moments m;
    m.mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    for (double x : v) m.variance += (x - m.mean) * (x - m.mean);
    m.variance /= static_cast<double>(v.size() - 1);
    return m;
  }
  // The mean count the detector should see for a rate, as its physics says.
  static double expected_count(double rate, int holdoff, double seconds, double gate = 1.0) {
    const double tau = fovasim_true_dead_time_ns(0, holdoff) * 1e-9;
    return rate / (1.0 + rate * tau) * gate * seconds;
  }
};

struct PoissonCase {
  const char *what;
  double rate;
  uint16_t exposure;
  uint16_t integrated;
};

class PoissonTest : public PhysicsTest, public testing::WithParamInterface<PoissonCase> {};

// Mean and variance agree with a Poisson law, across the table and the
// normal approximation for large means.
TEST_P(PoissonTest, MeanAndVarianceMatch) {
  const PoissonCase &c = GetParam();
  fovasim_set_scene(0, FOVASIM_SCENE_UNIFORM, c.rate, 0, 0);
  Session s;
  s.holdoff(63);
  const Acquisition a{.exposure = c.exposure, .integrated = c.integrated, .frames = 200};
  const Moments m = moments(snap(s, a));
  const double lambda = expected_count(c.rate, 63, a.period_ns() * 1e-9);
  EXPECT_NEAR(m.mean / lambda, 1.0, 0.01) << "mean " << m.mean << " expected " << lambda;
  EXPECT_NEAR(m.variance / m.mean, 1.0, 0.03);
}

INSTANTIATE_TEST_SUITE_P(Means, PoissonTest,
                         testing::Values(PoissonCase{"below_one", 3e4, 1000, 1},
                                         PoissonCase{"about_five", 2.5e5, 1000, 1},
                                         PoissonCase{"about_one_hundred", 5e6, 1000, 1},
                                         PoissonCase{"thousands_normal_law", 1.2e6, 5000, 20}),
                         [](const testing::TestParamInfo<PoissonCase> &info) {
                           return std::string(info.param.what);
                         });

class DeadTimeTest : public PhysicsTest, public testing::WithParamInterface<int> {};

// The flood saturates the detector: the mean count is the exposure time over
// the true dead time of the hold-off index.
TEST_P(DeadTimeTest, FloodCountsTheExposureOverTheDeadTime) {
  const int index = GetParam();
  fovasim_set_scene(0, FOVASIM_SCENE_FLOOD, 2e10, 0, 0);
  Session s;
  s.holdoff(static_cast<uint16_t>(index));
  const Acquisition a{.exposure = 2000, .integrated = 2, .frames = 10};  // 80 us, 16-bit
  const double mean = moments(snap(s, a)).mean;
  const double tau_ns = fovasim_true_dead_time_ns(0, index);
  EXPECT_NEAR(mean, 80000.0 / tau_ns, 0.02 * 80000.0 / tau_ns) << "index " << index;
}

INSTANTIATE_TEST_SUITE_P(Indices, DeadTimeTest, testing::Values(0, 10, 32, 63));

TEST_F(PhysicsTest, TrueDeadTimeIsCloseToTheFactoryTableButNotOnIt) {
  Session s;
  const std::vector<uint8_t> table = s.read_sector(geom::holdoff_sector);
  double largest = 0;
  for (int i = 0; i < 64; ++i) {
    const double factory = value16(table, static_cast<size_t>(i));
    const double truth = fovasim_true_dead_time_ns(0, i);
    EXPECT_NEAR(truth / factory, 1.0, 0.1) << i;
    largest = std::max(largest, std::abs(truth - factory));
  }
  EXPECT_GT(largest, 5.0) << "self-calibration must have something to find";
}

TEST_F(PhysicsTest, DeadTimeCorrectionIsAppliedToEveryCount) {
  fovasim_set_scene(0, FOVASIM_SCENE_PATTERN, 1e7, 0, 0);
  const Acquisition a{.exposure = 1037, .frames = 20};
  std::vector<double> raw;
  {
    Session s;
    s.holdoff(40);
    raw = snap(s, a);
  }
  Session s;  // same boot, same acquisition number: the same photons
  s.holdoff(40);
  const std::vector<double> corrected = snap(s, a, ctl::dead_time_corr);
  const double tau_over_t = fovasim_true_dead_time_ns(0, 40) / (a.period_ns());
  ASSERT_EQ(raw.size(), corrected.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const double lost = raw[i] * tau_over_t;  // beyond 1: the count cannot be
    const double expected =
        lost >= 1.0 ? 65535.0 : std::min(65535.0, std::round(raw[i] / (1.0 - lost)));
    ASSERT_EQ(corrected[i], expected) << i;
  }
  // The correction recovers the light where it is moderate: its mean is what
  // c / (1 - c tau / T) averages to over the Poisson law of the raw counts
  // (a little above rate x time, the correction being convex).
  auto expected_corrected = [tau_over_t](double m) {
    double sum = 0, pmf = std::exp(-m);
    for (int k = 0; k * tau_over_t < 1.0; ++k) {  // beyond: vanishing mass
      sum += pmf * k / (1.0 - k * tau_over_t);
      pmf *= m / (k + 1);
    }
    return sum;
  };
  double sum = 0, expected = 0;
  for (size_t f = 0; f < a.total_frames(); ++f) {
    for (int p = 0; p < 1024; ++p) {
      const double rate = fovasim_pixel_rate(0, p / 32, p % 32);
      if (rate > 2e6) continue;
      sum += corrected[f * 1024 + static_cast<size_t>(p)];
      expected += expected_corrected(expected_count(rate, 40, a.period_ns() * 1e-9));
    }
  }
  EXPECT_NEAR(sum / expected, 1.0, 0.02);
}

TEST_F(PhysicsTest, GateWidthScalesTheCountsAndItsShiftDoesNot) {
  fovasim_set_scene(0, FOVASIM_SCENE_UNIFORM, 2e6, 0, 0);
  const Acquisition a{.exposure = 1037, .frames = 100};
  Session s;
  s.holdoff(63);
  s.gate_off();
  const double open = moments(snap(s, a)).mean;
  s.gate_width(300);
  const double gated = moments(snap(s, a)).mean;
  EXPECT_NEAR(gated / open, fovasim_gate_fraction(0, 300), 0.01);
  EXPECT_LT(fovasim_gate_fraction(0, 300), 0.3) << "narrow gates pass less than nominal";

  // The shift moves the window in time: continuous light counts the same.
  auto gated_snap = [&a](int shift_word) {
    Session fresh;
    fresh.holdoff(63);
    fresh.set(ep::gate_data, static_cast<uint32_t>(shift_word));
    fresh.update();
    fresh.trigger(ep::trig_gate_shift);
    fresh.gate_width(500);
    return snap(fresh, a);
  };
  EXPECT_EQ(gated_snap(0x8000 | 300), gated_snap(0));
}

TEST_F(PhysicsTest, TrueGateCurveIsCloseToTheFactoryTableButNotOnIt) {
  Session s;
  const std::vector<uint8_t> table = s.read_sector(geom::gate_sector);
  int differing = 0;
  for (int i = 0; i <= 100; ++i) {
    const double factory = static_cast<int16_t>(value16(table, static_cast<size_t>(i)));
    const double truth = 1000.0 * fovasim_gate_fraction(0, 10 * i);
    EXPECT_NEAR(truth, factory, 20.0) << i;
    differing += std::abs(truth - factory) >= 3.0;
  }
  EXPECT_GT(differing, 20);
  EXPECT_EQ(fovasim_gate_fraction(0, 0), 0.0);
  EXPECT_EQ(fovasim_gate_fraction(0, 1000), 1.0);
}

// Blinking emitters: two levels, symmetric switching with correlation time
// tau_s. With the counts of a frame x, mean mu and level difference d,
// g2(0) = <x^2>/mu^2 = 1 + (d^2/4 + mu)/mu^2, and at lag t
// g2(t) = 1 + (d^2/4) exp(-t/tau_s) / mu^2.
class BlinkingTest : public PhysicsTest {
 protected:
  static constexpr double high = 2e6, low = 1e5;
  static constexpr uint16_t exposure = 1000;  // 20 us frames
  static constexpr double tau_s = 200e-6;     // ten frames

  void SetUp() override {
    PhysicsTest::SetUp();
    fovasim_set_scene(0, FOVASIM_SCENE_BLINKING, high, low, tau_s);
  }
  static double level(double rate) { return expected_count(rate, 0, exposure * 20e-9); }
  static double g2_expected(double lag_s) {
    const double d = level(high) - level(low), mu = (level(high) + level(low)) / 2;
    return 1.0 + (d * d / 4) * std::exp(-lag_s / tau_s) / (mu * mu) + (lag_s == 0 ? 1 / mu : 0);
  }
};

TEST_F(BlinkingTest, IntensityCorrelationDecaysWithTheCorrelationTime) {
  Session s;
  const Acquisition a{.exposure = exposure, .frames = 3000};
  const std::vector<double> v = snap(s, a);
  const size_t frames = a.total_frames();
  auto g2 = [&](size_t lag) {
    double product = 0, first = 0, second = 0;
    const size_t n = (frames - lag) * 1024;
    for (size_t i = 0; i < n; ++i) {
      product += v[i] * v[i + lag * 1024];
      first += v[i];
      second += v[i + lag * 1024];
    }
    return product * static_cast<double>(n) / (first * second);
  };
  const double frame_s = exposure * 20e-9;
  EXPECT_NEAR(g2(0), g2_expected(0), 0.03);
  EXPECT_NEAR(g2(1), g2_expected(frame_s), 0.03);
  EXPECT_NEAR(g2(10), g2_expected(tau_s), 0.03);
  EXPECT_NEAR(g2(100), 1.0, 0.03) << "ten correlation times apart: independent";
}

// Live reads jump ahead over many frames at once; the emitters' states must
// still carry the right correlation across the jump.
TEST_F(BlinkingTest, LiveFramesAcrossJumpsKeepTheCorrelation) {
  Session s;
  const Acquisition a{.exposure = exposure, .frames = 10};
  s.start(a, live_word);
  const int64_t period = a.period_ns();
  double product = 0, first = 0, second = 0, n = 0;
  for (int pair = 0; pair < 150; ++pair) {
    fovasim_clock_advance_ns(200 * period);  // far from the last pair
    const std::vector<uint8_t> x = s.read_all(ep::pipe_live, 1024, 2048);
    fovasim_clock_advance_ns(10 * period);  // one correlation time
    const std::vector<uint8_t> y = s.read_all(ep::pipe_live, 1024, 2048);
    for (size_t p = 0; p < 1024; ++p) {
      product += static_cast<double>(value16(x, p)) * value16(y, p);
      first += value16(x, p);
      second += value16(y, p);
      n += 1;
    }
  }
  EXPECT_NEAR(product * n / (first * second), g2_expected(tau_s), 0.04);
}

}  // namespace
}  // namespace simtest
