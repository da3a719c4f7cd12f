// Internal units of the correlators that the exported functions do not
// reach in every build: the power-of-two reduction at lengths no test can
// allocate, and the classic transforms the SDK falls back on without memory
// for its twiddle tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "correlators/fft_bits.h"
#include "correlators/fft_classic.h"
#include "correlators_reference.h"

namespace {

TEST(PowerOfTwoCount, IsTheLargestPowerOfTwoNotAboveTheCount) {
  for (int k = 1; k <= 30; ++k) {
    const int32_t power = int32_t{1} << k;
    EXPECT_EQ(fova::fft::power_of_two_count(power), power) << k;
    EXPECT_EQ(fova::fft::power_of_two_count(power + 1), power) << k;
    if (k < 30) {
      EXPECT_EQ(fova::fft::power_of_two_count(2 * power - 1), power) << k;
    }
  }
  EXPECT_EQ(fova::fft::power_of_two_count(INT32_MAX), int32_t{1} << 30);
}

TEST(ClassicTransforms, MatchTheRecurrenceFormulation) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (const int32_t n : {2, 4, 16, 1024}) {
    std::vector<double> x(static_cast<size_t>(n));
    for (double &v : x) v = value(random);
    for (const int32_t sign : {1, -1}) {
      std::vector<double> got = x, expected = x;
      fova::fft::classic::four1(got.data(), n, sign);
      fova_reference::four1(expected.data(), n, sign);
      EXPECT_EQ(got, expected) << "four1 " << n << " " << sign;
      got = x;
      expected = x;
      fova::fft::classic::realft(got.data(), n, sign);
      fova_reference::realft(expected.data(), n, sign);
      EXPECT_EQ(got, expected) << "realft " << n << " " << sign;
    }
  }
}

}  // namespace
