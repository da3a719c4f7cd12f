// Internal units of the correlators that the exported functions do not
// reach in every build: the power-of-two reduction at lengths no test can
// allocate, the classic transforms the SDK falls back on without memory for
// its twiddle tables, and each form of the table-driven engine on its own.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "correlators/fft_bits.h"
#include "correlators/fft_classic.h"
#include "correlators/fft_engine.h"
#include "transform_properties.h"

namespace {

using fova_test::ComplexTransform;
using fova_test::RealTransform;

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

// The engine's two forms made whole transforms in four1's convention: the
// forward form followed by the reordering, as four1 runs it, and the
// reordering followed by the inverse form, as only the correlations run it.
template <bool Forward>
void engine_form(double *data, int32_t n, int32_t sign) {
  const int log2_points = std::countr_zero(static_cast<uint32_t>(n)) - 1;
  const fova::fft::Roots roots(log2_points);
  ASSERT_TRUE(roots.available());
  const auto points = static_cast<size_t>(n / 2);
  if (!Forward) fova::fft::reverse_order(data, log2_points);
  fova::fft::swap_block_layout(data, points);
  if (Forward) {
    fova::fft::forward_to_reversed(data, log2_points, sign, roots);
  } else {
    fova::fft::inverse_from_reversed(data, log2_points, sign, roots);
  }
  fova::fft::swap_block_layout(data, points);
  if (Forward) fova::fft::reverse_order(data, log2_points);
}

// The engine works in blocks of two points: four doubles at the least.
INSTANTIATE_TEST_SUITE_P(Internal, ComplexTransform,
                         testing::ValuesIn(fova_test::every_length({
                             {"classic_four1", fova::fft::classic::four1, 2},
                             {"engine_forward_form", engine_form<true>, 4},
                             {"engine_inverse_form", engine_form<false>, 4},
                         })),
                         fova_test::case_name);
INSTANTIATE_TEST_SUITE_P(
    Internal, RealTransform,
    testing::ValuesIn(fova_test::every_length({{"classic_realft", fova::fft::classic::realft, 2}})),
    fova_test::case_name);

}  // namespace
