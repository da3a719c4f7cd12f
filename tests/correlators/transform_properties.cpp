// The transform properties (see transform_properties.h), each held to 1e-12
// of the largest expected magnitude.
#include "transform_properties.h"

#include <cstddef>

#include "direct_sums.h"

namespace fova_test {
namespace {

using direct::Vector;

// Counted in doubles, so the longest case has 65,536 complex points.
constexpr int32_t longest = 131072;
constexpr double tolerance = 1e-12;

// The inputs of a case; both transforms have n / 2 points or pairs.
std::vector<direct::Input> inputs(const TransformCase &c) {
  const auto n = static_cast<size_t>(c.n);
  return direct::dense_and_sparse(n, n / 2, static_cast<uint32_t>(c.n));
}

// Takes the data by value because run() works in place on the buffer it is given: the caller's
// input stays intact for the expected value.
Vector transformed(const TransformCase &c, Vector data, int32_t sign) {
  c.route.run(data.data(), c.n, sign);
  return data;
}

}  // namespace

std::vector<TransformCase> every_length(std::initializer_list<TransformRoute> routes) {
  std::vector<TransformCase> cases;
  for (const TransformRoute &route : routes) {
    // Doubling reaches the limit exactly when shortest is a power of two: 8 gives 8, 16, ...
    // 131072, 15 cases. shortest must be positive, since 0 would never grow and the loop would not
    // end.
    for (int32_t n = route.shortest; n <= longest; n *= 2) cases.push_back({route, n});
  }
  return cases;
}

// GoogleTest accepts only letters, digits and underscores here and wants names unique within a
// suite, so route names must keep to both.
std::string case_name(const testing::TestParamInfo<TransformCase> &info) {
  return std::string(info.param.route.name) + "_n" + std::to_string(info.param.n);
}

// ---------------------------------------------------------------- complex

TEST_P(ComplexTransform, IsTheUnscaledDftWithTheGivenSign) {
  const TransformCase c = GetParam();
  for (const direct::Input &input : inputs(c)) {
    for (const int32_t sign : {1, -1}) {
      const Vector got = transformed(c, input.data, sign);
      EXPECT_LE(direct::relative_error(direct::pairs_at(got, input.checked),
                                       direct::complex_dft(input.data, sign, input.checked)),
                tolerance)
          << input.what << " input, sign " << sign;
    }
  }
}

TEST_P(ComplexTransform, OneSignAfterTheOtherGivesMTimesTheInput) {
  const TransformCase c = GetParam();
  const Vector x = direct::random_data(static_cast<size_t>(c.n), 1);
  const double points = c.n / 2;
  for (const int32_t first : {1, -1}) {
    // The inner call runs first. Each point comes back multiplied by M, which the scaling undoes:
    // n = 8 has 4 points, so the factor is 0.25.
    const Vector back = transformed(c, transformed(c, x, first), -first);
    EXPECT_LE(direct::relative_error(direct::scaled(back, 1.0 / points), x), tolerance)
        << "sign " << first << " first";
  }
}

// Parseval: sum |X(f)|^2 = M sum |z(k)|^2 over the M points.
TEST_P(ComplexTransform, KeepsTheEnergyTimesM) {
  const TransformCase c = GetParam();
  const Vector x = direct::random_data(static_cast<size_t>(c.n), 2);
  const double points = c.n / 2;
  const double expected = direct::energy(x);
  for (const int32_t sign : {1, -1}) {
    // EXPECT_NEAR takes an absolute bound; multiplying by the expected energy makes it relative.
    EXPECT_NEAR(direct::energy(transformed(c, x, sign)) / points, expected, tolerance * expected)
        << "sign " << sign;
  }
}

// ---------------------------------------------------------------- real

TEST_P(RealTransform, PacksTheDirectDft) {
  const TransformCase c = GetParam();
  for (const direct::Input &input : inputs(c)) {
    const Vector got = transformed(c, input.data, 1);
    EXPECT_LE(direct::relative_error(direct::pairs_at(got, input.checked),
                                     direct::packed_real_dft(input.data, input.checked)),
              tolerance)
        << input.what << " input";
  }
}

TEST_P(RealTransform, InverseOfTheForwardGivesHalfNTimesTheInput) {
  const TransformCase c = GetParam();
  const Vector x = direct::random_data(static_cast<size_t>(c.n), 3);
  const Vector back = transformed(c, transformed(c, x, 1), -1);
  // The round trip gains n / 2, hence the factor 2 / n: for n = 8 the data returns four times too
  // large and is scaled by 0.25.
  EXPECT_LE(direct::relative_error(direct::scaled(back, 2.0 / c.n), x), tolerance);
}

// Parseval over the whole spectrum: F(0) and F(n/2) once, every other F(f)
// also as its conjugate F(n - f).
TEST_P(RealTransform, KeepsTheEnergyTimesN) {
  const TransformCase c = GetParam();
  const Vector x = direct::random_data(static_cast<size_t>(c.n), 4);
  const Vector packed = transformed(c, x, 1);
  // The first two doubles are the real F(0) and F(n/2), so doubling the whole energy counts them
  // once too often. For the input 1, 0, 0, 0 the packed form is 1, 1, 1, 0: 2 * 3 - 1 - 1 = 4, and
  // 4 / n is the input's energy, 1.
  const double spectrum =
      2.0 * direct::energy(packed) - packed[0] * packed[0] - packed[1] * packed[1];
  const double expected = direct::energy(x);
  EXPECT_NEAR(spectrum / c.n, expected, tolerance * expected);
}

}  // namespace fova_test
