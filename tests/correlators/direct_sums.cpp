/*
 * Evaluates Fourier transforms and circular correlations term by term from their definitions, in
 * long double, to give reference values for faster routines. Seeded generators make the inputs and
 * pair each with the outputs worth checking. The sums compute only those outputs, pairs_at and
 * values_at pick the same ones out of a full result, and relative_error compares the two. The work
 * grows with outputs times nonzero terms, so long dense inputs are checked at selected outputs and
 * sparse ones at all of them. Complex values are stored as neighbouring real and imaginary parts.
 */
#include "direct_sums.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace fova_test::direct {
namespace {

using Complex = std::complex<long double>;

// Up to this many outputs a dense input is checked at every one.
constexpr size_t full_check_count = 2048;
constexpr size_t random_checks = 16;
// Counts both end values and the six random positions. Positions may coincide, so this is an upper
// bound.
constexpr size_t sparse_values = 8;

// The indices of the nonzero entries of `v`: the terms of the sums.
std::vector<size_t> nonzero(const Vector &v) {
  std::vector<size_t> indices;
  for (size_t k = 0; k < v.size(); ++k) {
    if (v[k] != 0.0) indices.push_back(k);
  }
  return indices;
}

// exp(sign 2 pi i k / m) for k < m.
std::vector<Complex> roots(size_t m, int sign) {
  std::vector<Complex> table(m);
  for (size_t k = 0; k < m; ++k) {
    // Each angle is computed from k directly, not by repeated multiplication, so rounding errors
    // do not build up along the table.
    const long double angle = sign * 2.0L * std::numbers::pi_v<long double> *
                              static_cast<long double>(k) / static_cast<long double>(m);
    table[k] = std::polar(1.0L, angle);
  }
  return table;
}

}  // namespace

Vector random_data(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  Vector data(count);
  for (double &v : data) v = value(random);
  return data;
}

// Needs a count of at least 1. Magnitudes start at 0.25, so a drawn value is never zero and is not
// dropped from the sums.
Vector sparse_data(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(0.25, 1.0);
  std::uniform_int_distribution<size_t> position(0, count - 1);
  Vector data(count, 0.0);
  const auto draw = [&] { return random() % 2 ? value(random) : -value(random); };
  data.front() = draw();
  data.back() = draw();
  for (size_t i = 2; i < sparse_values; ++i) data[position(random)] = draw();
  return data;
}

std::vector<Input> dense_and_sparse(size_t count, size_t outputs, uint32_t seed) {
  return {{"dense", random_data(count, seed), checked_indices(outputs)},
          {"sparse", sparse_data(count, seed), all_indices(outputs)}};
}

Indices all_indices(size_t count) {
  Indices indices(count);
  for (size_t i = 0; i < count; ++i) indices[i] = i;
  return indices;
}

// Long ranges get both ends, the neighbourhoods of the quarter points and some random indices. For
// 4096 the middle groups are 1023 to 1025, 2047 to 2049 and 3071 to 3073, and at most 31 indices
// remain.
Indices checked_indices(size_t count) {
  if (count <= full_check_count) return all_indices(count);
  Indices indices = {0, 1, 2, 3, count - 2, count - 1};
  for (const size_t middle : {count / 4, count / 2, 3 * count / 4}) {
    for (const size_t i : {middle - 1, middle, middle + 1}) indices.push_back(i);
  }
  // Seeding with the count makes repeated calls for one length choose the same indices.
  std::mt19937 random(static_cast<uint32_t>(count));
  std::uniform_int_distribution<size_t> index(0, count - 1);
  for (size_t i = 0; i < random_checks; ++i) indices.push_back(index(random));
  // std::unique removes only adjacent duplicates, so the indices must be sorted first.
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return indices;
}

Vector complex_dft(const Vector &points, int sign, const Indices &bins) {
  const size_t m = points.size() / 2;
  const std::vector<Complex> w = roots(m, sign);
  std::vector<size_t> terms;
  for (size_t k = 0; k < m; ++k) {
    if (points[2 * k] != 0.0 || points[2 * k + 1] != 0.0) terms.push_back(k);
  }
  Vector out;
  for (const size_t f : bins) {
    Complex sum = 0;
    // The roots repeat every m steps, so the exponent is reduced to fit the table: with m = 8, f =
    // 3 and k = 5, 15 becomes 7.
    for (const size_t k : terms) sum += Complex(points[2 * k], points[2 * k + 1]) * w[f * k % m];
    out.push_back(static_cast<double>(sum.real()));
    out.push_back(static_cast<double>(sum.imag()));
  }
  return out;
}

Vector packed_real_dft(const Vector &x, const Indices &pairs) {
  const size_t n = x.size();
  const std::vector<Complex> w = roots(n, 1);
  const std::vector<size_t> terms = nonzero(x);
  const auto at = [&](size_t f) {
    Complex sum = 0;
    for (const size_t k : terms) sum += static_cast<long double>(x[k]) * w[f * k % n];
    return sum;
  };
  Vector out;
  for (const size_t p : pairs) {
    // For real input of even length, bins 0 and n/2 have no imaginary part, so pair 0 carries both
    // real values.
    if (p == 0) {
      out.push_back(static_cast<double>(at(0).real()));
      out.push_back(static_cast<double>(at(n / 2).real()));
    } else {
      const Complex v = at(p);
      out.push_back(static_cast<double>(v.real()));
      out.push_back(static_cast<double>(v.imag()));
    }
  }
  return out;
}

Vector circular_correlation(const Vector &a, const Vector &b, const Indices &lags) {
  const size_t n = a.size();
  const std::vector<size_t> terms = nonzero(b);
  Vector out;
  for (const size_t j : lags) {
    long double sum = 0;
    // The index into a wraps around: with n = 8, lag 5 and k = 6 it reads a[3]. Only b is skipped
    // where zero, so a sparse b keeps this cheap.
    for (const size_t k : terms) sum += static_cast<long double>(a[(j + k) % n]) * b[k];
    out.push_back(static_cast<double>(sum));
  }
  return out;
}

Vector pairs_at(const Vector &v, const Indices &pairs) {
  Vector out;
  for (const size_t p : pairs) {
    out.push_back(v[2 * p]);
    out.push_back(v[2 * p + 1]);
  }
  return out;
}

Vector values_at(const Vector &v, const Indices &indices) {
  Vector out;
  for (const size_t i : indices) out.push_back(v[i]);
  return out;
}

Vector scaled(const Vector &v, double factor) {
  Vector out = v;
  for (double &x : out) x *= factor;
  return out;
}

double energy(const Vector &v) {
  long double sum = 0;
  for (const double x : v) sum += static_cast<long double>(x) * x;
  return static_cast<double>(sum);
}

double relative_error(const Vector &got, const Vector &expected) {
  // Infinity exceeds every finite tolerance, so a wrong length cannot pass as a match.
  if (got.size() != expected.size()) return INFINITY;
  double difference = 0.0, scale = 0.0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const double d = std::fabs(got[i] - expected[i]);
    // std::max would keep the old maximum when given a NaN here, and the bad value would go
    // unnoticed.
    if (std::isnan(d)) return INFINITY;
    difference = std::max(difference, d);
    scale = std::max(scale, std::fabs(expected[i]));
  }
  // The largest error is measured against the largest expected value, not entry by entry: an error
  // of 1e-12 with a peak of 4 gives 2.5e-13. If all expected values are zero, the absolute error
  // is returned.
  return scale > 0.0 ? difference / scale : difference;
}

}  // namespace fova_test::direct
