// Direct sums the transforms and correlations are held to: every output
// value summed term by term over the inputs in long double, each root of
// unity computed from its own angle rather than by a recurrence. Terms of
// zero inputs are skipped, so a sparse input is checked at every output of
// even the longest transform; a dense one, at O(n) per value, at a sample of
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fova_test::direct {

using Vector = std::vector<double>;
using Indices = std::vector<size_t>;

// `count` values uniform in [-1, 1).
Vector random_data(size_t count, uint32_t seed);

// `count` zeros but for a handful of random values, the first and the last
// entry among them.
Vector sparse_data(size_t count, uint32_t seed);

// An input and the outputs of its transform or correlation to check.
struct Input {
  const char *what;
  Vector data;
  Indices checked;
};

// Two inputs of `count` values for a result of `outputs` values or pairs: a
// dense one, checked at checked_indices(outputs), for faults of the
// arithmetic; a sparse one, checked at every output, for faults in a few
// places of a long result.
std::vector<Input> dense_and_sparse(size_t count, size_t outputs, uint32_t seed);

// Every index below `count`.
Indices all_indices(size_t count);

// The indices below `count` a dense input is checked at: all of them up to
// 2048; beyond, the ends, the quarters, the middle and a spread drawn at
// random.
Indices checked_indices(size_t count);

// sum_k z_k exp(sign 2 pi i f k / M) over the M interleaved (re, im) points
// of `points`, as (re, im) for each f of `bins`.
Vector complex_dft(const Vector &points, int sign, const Indices &bins);

// The transform F(f) = sum_k x_k exp(+2 pi i f k / n) of the n real samples
// `x` in realft's packed form, two doubles for each pair of `pairs`: pair 0
// is F(0), F(n/2), both real; pair f > 0 is re, im of F(f).
Vector packed_real_dft(const Vector &x, const Indices &pairs);

// sum_k a[(j + k) mod n] b[k] for each j of `lags`.
Vector circular_correlation(const Vector &a, const Vector &b, const Indices &lags);

// Entries 2p and 2p + 1 of `v` for each p of `pairs`, in order.
Vector pairs_at(const Vector &v, const Indices &pairs);

// Entries i of `v` for each i of `indices`, in order.
Vector values_at(const Vector &v, const Indices &indices);

// Each entry of `v` times `factor`.
Vector scaled(const Vector &v, double factor);

// The sum of squares.
double energy(const Vector &v);

// The largest difference, relative to the largest expected magnitude.
double relative_error(const Vector &got, const Vector &expected);

}  // namespace fova_test::direct
