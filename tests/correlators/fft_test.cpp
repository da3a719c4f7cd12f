// The FFT routines through the exported functions: the documented cases,
// the transform properties (transform_properties.h) and the correlations
// against direct sums at every power of two up to 131,072, the power-of-two
// reduction, the lengths they refuse, and the classic routines they fall
// back on short of memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "FOVA_SDK.h"
#include "direct_sums.h"
#include "transform_properties.h"

namespace {

namespace direct = fova_test::direct;
using direct::random_data;
using direct::relative_error;
using direct::Vector;
using fova_test::ComplexTransform;
using fova_test::RealTransform;

constexpr double tolerance = 1e-12;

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

// ---------------------------------------------------------------- transforms

// The routes inside the library are held to the same properties in
// correlators_internal_test.cpp.
INSTANTIATE_TEST_SUITE_P(Exported, ComplexTransform,
                         testing::ValuesIn(fova_test::every_length({{"four1", four1, 2}})),
                         fova_test::case_name);
INSTANTIATE_TEST_SUITE_P(Exported, RealTransform,
                         testing::ValuesIn(fova_test::every_length({{"realft", realft, 2}})),
                         fova_test::case_name);

// ---------------------------------------------------------------- correlations

// At 16 samples and up the correlations run the fused route (spectrum step
// between the engine's two forms), below it the route through realft.
class Correlation : public testing::TestWithParam<int32_t> {};

TEST_P(Correlation, AutocorrelationIsTheCircularSum) {
  const int32_t n = GetParam();
  const auto count = static_cast<size_t>(n);
  for (const direct::Input &input : direct::dense_and_sparse(count, count, 20)) {
    Vector in = input.data, r(count);
    correl_Pow2(in.data(), n, r.data());
    EXPECT_EQ(in, input.data) << input.what << " input changed";
    EXPECT_LE(relative_error(direct::values_at(r, input.checked),
                             direct::circular_correlation(input.data, input.data, input.checked)),
              tolerance)
        << input.what << " input";
  }
}

TEST_P(Correlation, CrossCorrelationIsTheCircularSum) {
  const int32_t n = GetParam();
  const auto count = static_cast<size_t>(n);
  const std::vector<direct::Input> as = direct::dense_and_sparse(count, count, 21);
  const std::vector<direct::Input> bs = direct::dense_and_sparse(count, count, 22);
  for (size_t i = 0; i < as.size(); ++i) {
    Vector a = as[i].data, b = bs[i].data, r(count);
    correl_NR_Pow2(a.data(), b.data(), n, r.data());
    EXPECT_TRUE(a == as[i].data && b == bs[i].data) << as[i].what << " inputs changed";
    EXPECT_LE(relative_error(direct::values_at(r, as[i].checked),
                             direct::circular_correlation(as[i].data, bs[i].data, as[i].checked)),
              tolerance)
        << as[i].what << " inputs";
  }
}

std::vector<int32_t> powers_of_two_to_131072() {
  std::vector<int32_t> lengths;
  for (int32_t n = 2; n <= 131072; n *= 2) lengths.push_back(n);
  return lengths;
}

INSTANTIATE_TEST_SUITE_P(Exported, Correlation, testing::ValuesIn(powers_of_two_to_131072()),
                         [](const testing::TestParamInfo<int32_t> &info) {
                           return "n" + std::to_string(info.param);
                         });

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
// than a few hundred kilobytes and whose heap has no free block left that a
// large allocation could take, so that no large allocation succeeds but one
// of `reserved` bytes, the size of a block set aside and released just
// before `body`; true when the child reports success.
bool succeeds_short_of_memory(const std::function<bool()> &body, size_t reserved = 0) {
  constexpr size_t soak_block = 64 << 10;
  constexpr size_t slack_blocks = 2;  // for the small allocations of `body`
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    void *const reserve = reserved > 0 ? std::malloc(reserved) : nullptr;
    if (reserved > 0 && reserve == nullptr) _exit(2);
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
    // Blocks the parent freed stay in the heap and would serve a large
    // request without growing the address space: take them all first.
    static std::array<void *, 16384> soaked;
    size_t taken = 0;
    while (taken < soaked.size() && (soaked[taken] = std::malloc(soak_block)) != nullptr) ++taken;
    if (taken == soaked.size()) _exit(5);
    for (size_t i = 0; i < slack_blocks && taken > 0; ++i) std::free(soaked[--taken]);
    std::free(reserve);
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
// exist yet and cannot be made: each routine falls back on the classic
// transforms, the correlations on their route through realft, and the
// results keep their properties. The direct sums are taken beforehand, with
// memory.
TEST(FftShortOfMemory, RoutinesWithoutTablesKeepTheirProperties) {
  if (address_sanitizer) GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
  constexpr int32_t n = 1 << 18;
  constexpr size_t count = n;
  const Vector x = random_data(count, 16), y = random_data(count, 17);
  const direct::Indices pairs = direct::checked_indices(count / 2);
  const direct::Indices lags = direct::checked_indices(count);
  const Vector four1_plus = direct::complex_dft(x, 1, pairs);
  const Vector four1_minus = direct::complex_dft(x, -1, pairs);
  const Vector packed = direct::packed_real_dft(x, pairs);
  const Vector autocorrelation = direct::circular_correlation(x, x, lags);
  const Vector crosscorrelation = direct::circular_correlation(x, y, lags);
  const Vector x_at_lags = direct::values_at(x, lags);
  Vector d(count), r(count), in = x, other = y;
  // d, after `transform` of x, at `pairs`, against `expected`.
  const auto transform_of_x = [&](void (*transform)(double *, int32_t, int32_t), int32_t sign,
                                  const Vector &expected) {
    std::copy(x.begin(), x.end(), d.begin());
    transform(d.data(), n, sign);
    return relative_error(direct::pairs_at(d, pairs), expected) <= tolerance;
  };
  // d, after the inverse `transform`, against `factor` times x.
  const auto back_to_x = [&](void (*transform)(double *, int32_t, int32_t), double factor) {
    transform(d.data(), n, -1);
    return relative_error(direct::values_at(d, lags), direct::scaled(x_at_lags, factor)) <=
           tolerance;
  };
  struct Case {
    const char *what;
    size_t reserved;  // what the routine allocates besides its tables
    std::function<bool()> body;
  };
  const std::vector<Case> cases = {
      {"four1 +1, then -1", 0,
       [&] { return transform_of_x(four1, 1, four1_plus) && back_to_x(four1, n / 2); }},
      {"four1 -1", 0, [&] { return transform_of_x(four1, -1, four1_minus); }},
      {"realft forward, then inverse", 0,
       [&] { return transform_of_x(realft, 1, packed) && back_to_x(realft, n / 2); }},
      {"correl_Pow2", 0,
       [&] {
         correl_Pow2(in.data(), n, r.data());
         return relative_error(direct::values_at(r, lags), autocorrelation) <= tolerance;
       }},
      {"correl_NR_Pow2", count * sizeof(double),
       [&] {
         correl_NR_Pow2(in.data(), other.data(), n, r.data());
         return relative_error(direct::values_at(r, lags), crosscorrelation) <= tolerance;
       }},
  };
  for (const Case &c : cases) EXPECT_TRUE(succeeds_short_of_memory(c.body, c.reserved)) << c.what;
}

}  // namespace
