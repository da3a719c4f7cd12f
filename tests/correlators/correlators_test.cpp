// The multi-tau engine through the exported functions: its lifecycle, its
// raw accumulators and curve against the plain moving-line formulation
// (bit for bit), the placement of single products, the normalisation, and
// the two diagnostics.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "FOVA_SDK.h"
#include "correlators_reference.h"
#include "support/capture.h"

namespace {

struct EngineDeleter {
  void operator()(CorrChannels *e) const { DestrCorrChannels(e); }
};
using Engine = std::unique_ptr<CorrChannels, EngineDeleter>;

Engine make_engine(int32_t n) {
  Engine e(ConstrCorrChannels(n));
  EXPECT_EQ(CheckMemCorrChannels(e.get()), 1) << n << " channels";
  return e;
}

int lags(int32_t n) { return 8 * (n + 1); }

std::vector<double> raw_g(const CorrChannels &e) {
  return std::vector<double>(e.G, e.G + lags(e.n_channels));
}

// Lag in samples and bin width of every G entry: 1..16, then 2^c (9..16).
struct Lag {
  int64_t samples;
  double width;
};
std::vector<Lag> lag_axis(int32_t n) {
  std::vector<Lag> axis;
  for (int j = 1; j <= 16; ++j) axis.push_back({j, 1.0});
  for (int c = 1; c < n; ++c) {
    for (int j = 9; j <= 16; ++j) axis.push_back({(int64_t{1} << c) * j, std::ldexp(1.0, c)});
  }
  return axis;
}

std::vector<int32_t> poisson(double mean, int length, uint32_t seed) {
  std::mt19937 random(seed);
  std::poisson_distribution<int32_t> draw(mean);
  std::vector<int32_t> series(static_cast<size_t>(length));
  for (int32_t &v : series) v = draw(random);
  return series;
}

// The console dump of the reference state, in the documented format.
std::string reference_dump(const fova_reference::MultiTau &r) {
  std::string out;
  char text[64];
  const auto add = [&](const char *format, auto value) {
    std::snprintf(text, sizeof text, format, value);
    out += text;
  };
  for (int c = 0; c < r.n; ++c) {
    add("ch%d ", c);
    for (const double v : r.taps[c]) add("%.0f ", v);
    out += "\n";
  }
  out += "G:\n";
  add("%.0f ", r.Zi[0]);
  for (const double v : r.G) add("%.0f ", v);
  out += "\nZi:\n";
  for (const double v : r.Zi) add("%.0f ", v);
  out += "\nconti:\n";
  for (const uint32_t v : r.conti) add("%u ", v);
  out += "\n";
  return out;
}

std::string dump(CorrChannels *e) {
  return fova_test::capture([e] { CorrChannels_Print(e); }).out;
}

// ---------------------------------------------------------------- lifecycle

TEST(MultiTauLifecycle, ConstructsZeroFilledEnginesOfOneTo31Channels) {
  for (const int32_t n : {1, 2, 10, 31}) {
    const Engine e = make_engine(n);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->n_channels, n);
    for (int k = 0; k < lags(n); ++k) EXPECT_EQ(e->G[k], 0.0);
    for (int c = 0; c <= n; ++c) EXPECT_EQ(e->acc[c], 0.0);
    fova_reference::MultiTau cleared(n);
    EXPECT_EQ(dump(e.get()), reference_dump(cleared)) << n << " channels";
  }
}

TEST(MultiTauLifecycle, RefusesChannelCountsOutside1To31) {
  for (const int32_t n : {0, -1, 32, 33, INT32_MIN, INT32_MAX}) {
    CorrChannels *e = ConstrCorrChannels(n);
    EXPECT_EQ(e, nullptr) << n;
    EXPECT_EQ(CheckMemCorrChannels(e), 0);
  }
  DestrCorrChannels(nullptr);  // does nothing
}

// An engine with one allocation missing is reported, and still destroyed
// without touching the missing part.
TEST(MultiTauLifecycle, CheckReportsEachMissingAllocation) {
  using Field = void (*)(CorrChannels &);
  const std::vector<std::pair<const char *, Field>> missing = {
      {"acc", [](CorrChannels &e) { std::free(std::exchange(e.acc, nullptr)); }},
      {"G", [](CorrChannels &e) { std::free(std::exchange(e.G, nullptr)); }},
      {"Zi", [](CorrChannels &e) { std::free(std::exchange(e.Zi, nullptr)); }},
      {"conti", [](CorrChannels &e) { std::free(std::exchange(e.conti, nullptr)); }},
      {"delay line 0", [](CorrChannels &e) { std::free(std::exchange(e.taps[0], nullptr)); }},
      {"delay line 4", [](CorrChannels &e) { std::free(std::exchange(e.taps[4], nullptr)); }},
      {"taps",
       [](CorrChannels &e) {
         for (int c = 0; c < e.n_channels; ++c) std::free(e.taps[c]);
         std::free(std::exchange(e.taps, nullptr));
       }},
  };
  for (const auto &[name, remove] : missing) {
    Engine e(ConstrCorrChannels(5));
    ASSERT_EQ(CheckMemCorrChannels(e.get()), 1);
    remove(*e);
    EXPECT_EQ(CheckMemCorrChannels(e.get()), 0) << name;
  }
}

// ---------------------------------------------------------------- feeding

struct FeedCase {
  int32_t channels;
  int length;
  double mean;
  int32_t offset;  // added to every sample: negative counts, large counts
};

void PrintTo(const FeedCase &c, std::ostream *out) {
  *out << c.channels << " channels, " << c.length << " samples of mean " << c.mean << " + "
       << c.offset;
}

class MultiTauAgainstPlain : public testing::TestWithParam<FeedCase> {};

// Same samples into the engine and into the moving-line formulation: the
// accumulators agree bit for bit after every call, and so do the dumps,
// whichever channels shifted last. (Sums of products of counts are whole
// numbers, exact in double precision below 2^53 whatever the order.)
TEST_P(MultiTauAgainstPlain, AccumulatesTheSameNumbers) {
  const FeedCase p = GetParam();
  std::vector<int32_t> series = poisson(p.mean, p.length, 7u + static_cast<uint32_t>(p.channels));
  for (int32_t &v : series) v += p.offset;
  const Engine e = make_engine(p.channels);
  fova_reference::MultiTau r(p.channels);
  for (size_t t = 0; t < series.size(); ++t) {
    MultiTauCorr(series[t], e.get());
    r.feed(series[t]);
    const size_t count = t + 1;
    if (count < 40 || count % 997 == 0 || count == series.size()) {
      ASSERT_EQ(raw_g(*e), r.G) << "after " << count << " samples";
      ASSERT_EQ(e->acc[p.channels], r.acc[static_cast<size_t>(p.channels)]);
      ASSERT_EQ(dump(e.get()), reference_dump(r)) << "after " << count << " samples";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, MultiTauAgainstPlain,
                         testing::Values(FeedCase{1, 300, 2.0, 0},      // channel 0 alone
                                         FeedCase{2, 3000, 0.05, 0},    // sparse
                                         FeedCase{10, 70000, 2.0, 0},   // the camera's typical use
                                         FeedCase{10, 20000, 0.1, -1},  // negative and zero counts
                                         FeedCase{5, 20000, 3.0, 60000},  // 16-bit counts
                                         FeedCase{12, 70000, 2.0, 0},     // every channel shifts
                                         FeedCase{31, 40000, 1.0, 0}));   // the most channels

TEST(MultiTauFeeding, ZeroSamplesAddNothing) {
  const Engine e = make_engine(4);
  for (int t = 0; t < 500; ++t) MultiTauCorr(0, e.get());
  EXPECT_EQ(raw_g(*e), std::vector<double>(static_cast<size_t>(lags(4)), 0.0));
}

// Two samples L apart and zeros elsewhere: channel 0 sees lags 1..16 in
// entries 0..15; a lag 2^c (9 + j) lands whole in entry 8 (c + 1) + j,
// wherever the pair starts within a bin.
TEST(MultiTauFeeding, PlacesASingleProductByItsLag) {
  std::vector<std::pair<int, int>> cases;  // lag, entry
  for (int j = 0; j < 16; ++j) cases.push_back({j + 1, j});
  for (int c = 1; c <= 4; ++c) {
    for (int j = 0; j < 8; ++j) cases.push_back({(1 << c) * (9 + j), 8 * (c + 1) + j});
  }
  for (const auto &[lag, entry] : cases) {
    for (const int start : {0, 1, 5}) {
      const Engine e = make_engine(6);
      for (int t = 0; t < start; ++t) MultiTauCorr(0, e.get());
      MultiTauCorr(3, e.get());
      for (int t = 1; t < lag; ++t) MultiTauCorr(0, e.get());
      MultiTauCorr(5, e.get());
      for (int t = 0; t < 2048; ++t) MultiTauCorr(0, e.get());
      std::vector<double> expected(static_cast<size_t>(lags(6)), 0.0);
      expected[static_cast<size_t>(entry)] = 15.0;
      EXPECT_EQ(raw_g(*e), expected) << "lag " << lag << ", first sample at " << start;
    }
  }
}

TEST(MultiTauFeeding, ClearingGivesTheSameCurveOnTheSameSequence) {
  const std::vector<int32_t> series = poisson(1.5, 5000, 3);
  const Engine e = make_engine(8);
  for (const int32_t v : series) MultiTauCorr(v, e.get());
  const std::vector<double> first = raw_g(*e);
  CorrChannels_Clear(e.get());
  EXPECT_EQ(raw_g(*e), std::vector<double>(first.size(), 0.0));
  for (int c = 0; c <= 8; ++c) EXPECT_EQ(e->acc[c], 0.0);
  EXPECT_EQ(dump(e.get()), reference_dump(fova_reference::MultiTau(8)));
  for (const int32_t v : series) MultiTauCorr(v, e.get());
  EXPECT_EQ(raw_g(*e), first);
}

// ---------------------------------------------------------------- normalisation

TEST(MultiTauNormalisation, ConstantSequenceGivesOneAtEveryLag) {
  const Engine e = make_engine(6);
  for (int t = 0; t < 1024; ++t) MultiTauCorr(1, e.get());
  constexpr double unit = 2.5e-6;
  std::vector<double> tau(static_cast<size_t>(lags(6)), -1.0);
  NormalizeG(e.get(), tau.data(), 1024, 1.0, unit);
  const std::vector<Lag> axis = lag_axis(6);
  ASSERT_EQ(axis.size(), 56u);
  for (size_t k = 0; k < axis.size(); ++k) {
    EXPECT_EQ(e->G[k], 1.0) << "lag " << axis[k].samples;
    EXPECT_EQ(tau[k], static_cast<double>(axis[k].samples) * unit) << k;
  }
  EXPECT_EQ(axis.back().samples, 512);
}

// Each entry is divided by (N - lag) x width x factor, the pair count
// clamped to 1 once the lag reaches the sequence length.
TEST(MultiTauNormalisation, DividesByPairsWidthAndFactor) {
  constexpr double factor = 0.75;
  for (const uint32_t samples : {1024u, 200u, 20u, 2u}) {
    const Engine e = make_engine(8);
    for (int k = 0; k < lags(8); ++k) e->G[k] = 3.0;
    std::vector<double> tau(static_cast<size_t>(lags(8)));
    NormalizeG(e.get(), tau.data(), samples, factor, 1.0);
    const std::vector<Lag> axis = lag_axis(8);
    for (size_t k = 0; k < axis.size(); ++k) {
      const int64_t pairs = std::max<int64_t>(int64_t{samples} - axis[k].samples, 1);
      EXPECT_EQ(e->G[k], 3.0 / (static_cast<double>(pairs) * (axis[k].width * factor)))
          << samples << " samples, lag " << axis[k].samples;
    }
  }
}

TEST(MultiTauNormalisation, LagsBeyondTheSequenceStayZero) {
  const Engine e = make_engine(10);
  const std::vector<int32_t> series = poisson(2.0, 100, 11);
  fova_reference::MultiTau r(10);
  for (const int32_t v : series) {
    MultiTauCorr(v, e.get());
    r.feed(v);
  }
  std::vector<double> tau(static_cast<size_t>(lags(10)));
  NormalizeG(e.get(), tau.data(), 100, 4.0, 1.0);
  const std::vector<Lag> axis = lag_axis(10);
  int beyond = 0;
  for (size_t k = 0; k < axis.size(); ++k) {
    ASSERT_TRUE(std::isfinite(e->G[k])) << k;
    if (axis[k].samples > 100 + static_cast<int64_t>(axis[k].width)) {
      EXPECT_EQ(e->G[k], 0.0) << "lag " << axis[k].samples;
      ++beyond;
    } else if (axis[k].samples < 90) {
      EXPECT_GT(e->G[k], 0.0) << "lag " << axis[k].samples;
    }
  }
  EXPECT_GT(beyond, 30);
}

// ---------------------------------------------------------------- diagnostics

TEST(MultiTauDump, PrintsDelayLinesGZiAndConti) {
  const Engine e = make_engine(2);
  for (const int32_t v : {1, 2, 3}) MultiTauCorr(v, e.get());
  // Channel 1 shifted at the second sample, taking in what had left channel 0
  // by then (nothing); its input since then is the third sample.
  const std::string expected =
      "ch0 3 2 1 0 0 0 0 0 0 0 0 0 0 0 0 0 \n"
      "ch1 0 0 0 0 0 0 0 0 \n"
      "G:\n"
      "0 8 3 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \n"
      "Zi:\n"
      "0 3 \n"
      "conti:\n"
      "0 1 \n";
  EXPECT_EQ(dump(e.get()), expected);
}

std::vector<std::string> read_lines(const char *path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// One line per entry: the lag one bin width below the curve's (0..15, then
// 2^c (8..15)) and G / width / factor.
TEST(MultiTauDump, SavesOneLinePerEntryToOutTxt) {
  {
    std::ofstream old("out.txt");
    old << std::string(10000, 'x') << "\n";  // replaced, not appended to
  }
  for (const int32_t n : {3, 31}) {
    const Engine e = make_engine(n);
    for (int t = 0; t < 300; ++t) MultiTauCorr(t % 7, e.get());
    constexpr double factor = 3.0;
    SaveCorr(e.get(), factor);
    const std::vector<std::string> lines = read_lines("out.txt");
    const std::vector<Lag> axis = lag_axis(n);
    ASSERT_EQ(lines.size(), axis.size());
    for (size_t k = 0; k < axis.size(); ++k) {
      char expected[96];
      std::snprintf(expected, sizeof expected, "%" PRId64 " %f",
                    axis[k].samples - static_cast<int64_t>(axis[k].width),
                    e->G[k] / axis[k].width / factor);
      EXPECT_EQ(lines[k], expected) << k;
    }
    if (n == 31) {
      EXPECT_EQ(lines.back().substr(0, 12), "16106127360 ");  // 2^30 x 15
    }
  }
  std::remove("out.txt");
}

TEST(MultiTauDump, SkipsTheFileWhenItCannotBeCreated) {
  ASSERT_EQ(mkdir("out.txt", 0700), 0);
  const Engine e = make_engine(2);
  MultiTauCorr(1, e.get());
  SaveCorr(e.get(), 1.0);
  struct stat info {};
  EXPECT_EQ(stat("out.txt", &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  rmdir("out.txt");
}

}  // namespace
