// The FFT routines through the exported functions: their conventions against
// direct sums computed in long double, their results against the classic
// recurrence formulation at the camera's lengths, the power-of-two
// reduction, the lengths they refuse, and what they do short of memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "FOVA_SDK.h"
#include "correlators_reference.h"
#include "transform_properties.h"

namespace {

using Complex = std::complex<long double>;
using Vector = std::vector<double>;

Vector random_data(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  Vector data(count);
  for (double &v : data) v = value(random);
  return data;
}

// exp(sign 2 pi i k / m) for k < m.
std::vector<Complex> roots(int64_t m, int sign) {
  std::vector<Complex> table(static_cast<size_t>(m));
  for (int64_t k = 0; k < m; ++k) {
    const long double angle = sign * 2.0L * std::numbers::pi_v<long double> *
                              static_cast<long double>(k) / static_cast<long double>(m);
    table[static_cast<size_t>(k)] = {std::cos(angle), std::sin(angle)};
  }
  return table;
}

// sum_k z_k exp(sign 2 pi i f k / m) for the m interleaved points of data.
Vector direct_complex_dft(const Vector &data, int sign) {
  const auto m = static_cast<int64_t>(data.size() / 2);
  const std::vector<Complex> w = roots(m, sign);
  Vector out(data.size());
  for (int64_t f = 0; f < m; ++f) {
    Complex sum = 0;
    for (int64_t k = 0; k < m; ++k) {
      sum += Complex(data[2 * k], data[2 * k + 1]) * w[static_cast<size_t>(f * k % m)];
    }
    out[2 * f] = static_cast<double>(sum.real());
    out[2 * f + 1] = static_cast<double>(sum.imag());
  }
  return out;
}

// The packed real transform: F(0), F(n/2), then re and im of F(f).
Vector direct_real_dft(const Vector &x) {
  const auto n = static_cast<int64_t>(x.size());
  const std::vector<Complex> w = roots(n, 1);
  const auto at = [&](int64_t f) {
    Complex sum = 0;
    for (int64_t k = 0; k < n; ++k) {
      sum +=
          static_cast<long double>(x[static_cast<size_t>(k)]) * w[static_cast<size_t>(f * k % n)];
    }
    return sum;
  };
  Vector out(x.size());
  out[0] = static_cast<double>(at(0).real());
  out[1] = static_cast<double>(at(n / 2).real());
  for (int64_t f = 1; f < n / 2; ++f) {
    const Complex v = at(f);
    out[2 * f] = static_cast<double>(v.real());
    out[2 * f + 1] = static_cast<double>(v.imag());
  }
  return out;
}

// sum_k a[(j + k) mod n] b[k]; the autocorrelation when a is b.
Vector direct_correlation(const Vector &a, const Vector &b) {
  const size_t n = a.size();
  Vector out(n);
  for (size_t j = 0; j < n; ++j) {
    long double sum = 0;
    for (size_t k = 0; k < n; ++k) sum += static_cast<long double>(a[(j + k) % n]) * b[k];
    out[j] = static_cast<double>(sum);
  }
  return out;
}

// Largest difference, relative to the largest expected magnitude.
double relative_error(const Vector &got, const Vector &expected) {
  double difference = 0.0, scale = 0.0;
  for (size_t i = 0; i < expected.size(); ++i) {
    difference = std::max(difference, std::fabs(got[i] - expected[i]));
    scale = std::max(scale, std::fabs(expected[i]));
  }
  return scale > 0.0 ? difference / scale : difference;
}

constexpr double tolerance = 1e-12;

using fova_test::ComplexTransform;
using fova_test::RealTransform;

// ---------------------------------------------------------------- conventions

struct Documented {
  const char *what;
  std::function<Vector()> run;
  Vector expected;
};

TEST(FftConventions, DocumentedCases) {
  const std::vector<Documented> cases = {
      {"realft forward of 1 2 3 4: F(1) = -2 - 2i fixes the exponent's sign",
       [] {
         Vector d = {1, 2, 3, 4};
         realft(d.data(), 4, 1);
         return d;
       },
       {10, -2, -2, -2}},
      {"four1 of one point, +1",
       [] {
         Vector d = {3, 5};
         four1(d.data(), 2, 1);
         return d;
       },
       {3, 5}},
      {"four1 of one point, -1",
       [] {
         Vector d = {3, 5};
         four1(d.data(), 2, -1);
         return d;
       },
       {3, 5}},
      {"realft forward of two samples",
       [] {
         Vector d = {3, 5};
         realft(d.data(), 2, 1);
         return d;
       },
       {8, -2}},
      {"correl_Pow2 of 3 5",
       [] {
         Vector x = {3, 5}, r(2);
         correl_Pow2(x.data(), 2, r.data());
         return r;
       },
       {34, 30}},
      {"correl_Pow2 of eight ones",
       [] {
         Vector x(8, 1.0), r(8);
         correl_Pow2(x.data(), 8, r.data());
         return r;
       },
       Vector(8, 8.0)},
      {"correl_Pow2 of an impulse",
       [] {
         Vector x = {1, 0, 0, 0}, r(4);
         correl_Pow2(x.data(), 4, r.data());
         return r;
       },
       {1, 0, 0, 0}},
      {"correl_NR_Pow2: a one step after b is lag 1",
       [] {
         Vector a = {0, 1, 0, 0}, b = {1, 0, 0, 0}, r(4);
         correl_NR_Pow2(a.data(), b.data(), 4, r.data());
         return r;
       },
       {0, 1, 0, 0}},
  };
  for (const Documented &c : cases) {
    const Vector got = c.run();
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-12) << c.what;
  }
}

TEST(FftConventions, Four1IsTheUnscaledDftWithTheGivenSign) {
  for (const size_t points : {1, 2, 4, 8, 16, 32, 64, 512, 2048}) {
    const Vector data = random_data(2 * points, static_cast<uint32_t>(points));
    for (const int sign : {1, -1}) {
      Vector got = data;
      four1(got.data(), static_cast<int32_t>(2 * points), sign);
      EXPECT_LE(relative_error(got, direct_complex_dft(data, sign)), tolerance)
          << points << " points, sign " << sign;
    }
  }
}

TEST(FftConventions, RealftPacksTheRealDftAndInvertsToHalfNTimes) {
  for (const size_t n : {2, 4, 8, 16, 64, 1024, 4096}) {
    const Vector x = random_data(n, 100 + static_cast<uint32_t>(n));
    Vector packed = x;
    realft(packed.data(), static_cast<int32_t>(n), 1);
    EXPECT_LE(relative_error(packed, direct_real_dft(x)), tolerance) << n;
    realft(packed.data(), static_cast<int32_t>(n), -1);
    Vector scaled = x;
    for (double &v : scaled) v *= static_cast<double>(n / 2);
    EXPECT_LE(relative_error(packed, scaled), tolerance) << n;
  }
}

TEST(FftConventions, CorrelationsAreCircularSums) {
  for (const size_t n : {2, 4, 8, 16, 32, 64, 1024, 4096}) {
    const Vector a = random_data(n, 200 + static_cast<uint32_t>(n));
    const Vector b = random_data(n, 300 + static_cast<uint32_t>(n));
    const auto count = static_cast<int32_t>(n);
    Vector in = a, r(n);
    correl_Pow2(in.data(), count, r.data());
    EXPECT_EQ(in, a) << "input changed";
    EXPECT_LE(relative_error(r, direct_correlation(a, a)), tolerance) << "auto " << n;
    Vector in_b = b;
    correl_NR_Pow2(in.data(), in_b.data(), count, r.data());
    EXPECT_LE(relative_error(r, direct_correlation(a, b)), tolerance) << "cross " << n;
  }
}

// ---------------------------------------------------------------- transforms

// The routes inside the library are held to the same properties in
// correlators_internal_test.cpp.
INSTANTIATE_TEST_SUITE_P(Exported, ComplexTransform,
                         testing::ValuesIn(fova_test::every_length({{"four1", four1, 2}})),
                         fova_test::case_name);
INSTANTIATE_TEST_SUITE_P(Exported, RealTransform,
                         testing::ValuesIn(fova_test::every_length({{"realft", realft, 2}})),
                         fova_test::case_name);

// ---------------------------------------------------------------- the camera's lengths

class FftAgainstRecurrence : public testing::TestWithParam<int32_t> {};

TEST_P(FftAgainstRecurrence, StaysWithin1e12) {
  const int32_t n = GetParam();
  const Vector x = random_data(static_cast<size_t>(n), 7);
  const Vector y = random_data(static_cast<size_t>(n), 8);
  for (const int sign : {1, -1}) {
    Vector got = x, expected = x;
    four1(got.data(), n, sign);
    fova_reference::four1(expected.data(), n, sign);
    EXPECT_LE(relative_error(got, expected), tolerance) << "four1 " << sign;
    got = x;
    expected = x;
    realft(got.data(), n, sign);
    fova_reference::realft(expected.data(), n, sign);
    EXPECT_LE(relative_error(got, expected), tolerance) << "realft " << sign;
  }
  // Photon counts, as the camera correlates them.
  std::mt19937 random(9);
  std::poisson_distribution<int> counts(2.0);
  Vector c(static_cast<size_t>(n));
  for (double &v : c) v = counts(random);
  Vector got(c.size()), expected(c.size());
  correl_Pow2(c.data(), n, got.data());
  fova_reference::correl_Pow2(c.data(), n, expected.data());
  EXPECT_LE(relative_error(got, expected), tolerance) << "correl_Pow2";
  Vector a = x, b = y;
  correl_NR_Pow2(a.data(), b.data(), n, got.data());
  fova_reference::correl_NR_Pow2(x.data(), y.data(), n, expected.data());
  EXPECT_LE(relative_error(got, expected), tolerance) << "correl_NR_Pow2";
}

INSTANTIATE_TEST_SUITE_P(Lengths, FftAgainstRecurrence, testing::Values(8192, 65536, 131072));

// ---------------------------------------------------------------- reduction and refusals

constexpr double untouched = -12345.0;

TEST(FftReduction, UsesTheLargestPowerOfTwoOfSamplesAndWritesThatMany) {
  const std::vector<std::pair<int32_t, int32_t>> cases = {
      {2, 2}, {3, 2}, {64, 64}, {65, 64}, {100, 64}, {127, 64}, {128, 128}, {1000, 512}};
  for (const auto &[n, used] : cases) {
    Vector a = random_data(static_cast<size_t>(n), 11), b = random_data(static_cast<size_t>(n), 12);
    // Samples past the used ones would spoil the result if they were read.
    std::fill(a.begin() + used, a.end(), 1e300);
    std::fill(b.begin() + used, b.end(), 1e300);
    Vector r(static_cast<size_t>(n) + 4, untouched), expected(static_cast<size_t>(used));
    correl(a.data(), n, r.data());
    correl_Pow2(a.data(), used, expected.data());
    EXPECT_EQ(Vector(r.begin(), r.begin() + used), expected) << n;
    EXPECT_TRUE(std::all_of(r.begin() + used, r.end(), [](double v) { return v == untouched; }))
        << n;
    std::fill(r.begin(), r.end(), untouched);
    correl_NR(a.data(), b.data(), n, r.data());
    correl_NR_Pow2(a.data(), b.data(), used, expected.data());
    EXPECT_EQ(Vector(r.begin(), r.begin() + used), expected) << n;
    EXPECT_TRUE(std::all_of(r.begin() + used, r.end(), [](double v) { return v == untouched; }))
        << n;
  }
}

// The classic loops would run outside the arrays for these lengths.
TEST(FftRefusals, LeaveDataAloneForLengthsThatAreNoPowerOfTwoOrBelowTwo) {
  const Vector original = random_data(128, 13);
  for (const int32_t n : {-8, 0, 1, 3, 6, 12, 100}) {
    Vector d = original;
    four1(d.data(), n, 1);
    realft(d.data(), n, 1);
    realft(d.data(), n, -1);
    EXPECT_EQ(d, original) << n;
    Vector a = original, b = original, r(128, untouched);
    correl_Pow2(a.data(), n, r.data());
    correl_NR_Pow2(a.data(), b.data(), n, r.data());
    EXPECT_EQ(r, Vector(128, untouched)) << n;
  }
  for (const int32_t n : {-5, 0, 1}) {
    Vector a = original, b = original, r(128, untouched);
    correl(a.data(), n, r.data());
    correl_NR(a.data(), b.data(), n, r.data());
    EXPECT_EQ(r, Vector(128, untouched)) << n;
  }
}

// ---------------------------------------------------------------- short of memory

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

// Runs `body` in a child process whose address space cannot grow by more
// than a few hundred kilobytes, so that no large allocation succeeds; true
// when the child reports success.
bool succeeds_short_of_memory(const std::function<bool()> &body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    long pages = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    if (pages <= 0) _exit(3);
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                         (rlim_t{256} << 10);
    const rlimit address_space = {limit, limit};
    if (setrlimit(RLIMIT_AS, &address_space) != 0) _exit(4);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FftShortOfMemory, CrossCorrelationWithoutItsWorkArrayWritesNothing) {
  if (address_sanitizer) GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
  constexpr int32_t n = 1 << 17;  // a 1 MiB work array
  Vector a = random_data(n, 14), b = random_data(n, 15), r(n, untouched);
  EXPECT_TRUE(succeeds_short_of_memory([&] {
    correl_NR_Pow2(a.data(), b.data(), n, r.data());
    return std::all_of(r.begin(), r.end(), [](double v) { return v == untouched; });
  }));
}

// At a length used nowhere else in this program the twiddle tables do not
// exist yet and cannot be made; the transforms fall back on the recurrence.
TEST(FftShortOfMemory, TransformsWithoutTablesStillComputeTheirResults) {
  if (address_sanitizer) GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
  constexpr int32_t n = 1 << 18;
  const Vector x = random_data(n, 16);
  Vector four1_expected = x, realft_expected = x, correl_expected(n);
  fova_reference::four1(four1_expected.data(), n, 1);
  fova_reference::realft(realft_expected.data(), n, 1);
  fova_reference::correl_Pow2(x.data(), n, correl_expected.data());
  Vector d(n), r(n), in = x;
  EXPECT_TRUE(succeeds_short_of_memory([&] {
    std::copy(x.begin(), x.end(), d.begin());
    four1(d.data(), n, 1);
    const bool four1_ok = relative_error(d, four1_expected) <= tolerance;
    std::copy(x.begin(), x.end(), d.begin());
    realft(d.data(), n, 1);
    const bool realft_ok = relative_error(d, realft_expected) <= tolerance;
    correl_Pow2(in.data(), n, r.data());
    return four1_ok && realft_ok && relative_error(r, correl_expected) <= tolerance;
  }));
}

}  // namespace
