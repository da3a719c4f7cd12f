// The exported transforms and correlations. They keep the conventions of the
// classic radix-2 routines (exponent signs, packing, scaling) and run on the
// table-driven engine; without memory for its tables they fall back on the
// classic routines. Lengths that are not a power of two, or below 2, leave
// the data untouched: the classic loops would run outside the arrays.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FOVA_SDK.h"
#include "correlators/fft_bits.h"
#include "correlators/fft_classic.h"
#include "correlators/fft_engine.h"
#include "correlators/fft_power.h"
#include "correlators/fft_tables.h"
#include "correlators/real_packing.h"
#include "memory.h"

namespace fft = fova::fft;

namespace {

// Below this many samples the correlations go through realft: the spectrum
// step needs eight points.
constexpr int32_t fused_minimum = 16;

int direction(int32_t isign) { return isign > 0 ? 1 : -1; }

// The complex transform of 2^log2_points interleaved points, natural order
// in and out.
void complex_transform(double *data, int log2_points, int sign, const fft::Roots &roots) {
  const size_t points = size_t{1} << log2_points;
  fft::swap_block_layout(data, points);
  fft::forward_to_reversed(data, log2_points, sign, roots);
  fft::swap_block_layout(data, points);
  fft::reverse_order(data, log2_points);
}

}  // namespace

void four1(double *data, int32_t n, int32_t isign) {
  const int log2_n = fft::power_of_two_log2(n, 2);
  if (data == nullptr || log2_n < 0) return;
  const int log2_points = log2_n - 1;
  if (log2_points == 0) return;  // a single point is its own transform
  const fft::Roots roots(log2_points);
  if (!roots.available()) {
    fft::classic::four1(data, n, direction(isign));
    return;
  }
  complex_transform(data, log2_points, direction(isign), roots);
}

void realft(double *data, int32_t n, int32_t isign) {
  const int log2_n = fft::power_of_two_log2(n, 2);
  if (data == nullptr || log2_n < 0) return;
  const int sign = direction(isign);
  const int log2_points = log2_n - 1;
  const fft::Roots passes(log2_points);
  const double *const roots = n >= 8 ? fft::quarter_roots(log2_n) : nullptr;
  if (!passes.available() || (n >= 8 && roots == nullptr)) {
    fft::classic::realft(data, n, sign);
    return;
  }
  if (sign > 0 && log2_points > 0) complex_transform(data, log2_points, 1, passes);
  for (int32_t i = 1; i < n / 4; ++i) {
    fft::combine_pair(data, n, i, roots[2 * i], sign * roots[2 * i + 1], sign);
  }
  fft::combine_ends(data, sign);
  if (sign < 0 && log2_points > 0) complex_transform(data, log2_points, -1, passes);
}

void correl_Pow2(double *input, int32_t n, double *result) {
  const int log2_n = fft::power_of_two_log2(n, 2);
  if (input == nullptr || result == nullptr || log2_n < 0) return;
  if (n >= fused_minimum) {
    // Forward transform to bit-reversed order, spectrum, inverse transform
    // back to natural order: no reordering pass.
    const fft::Roots passes(log2_n - 1);
    const double *const roots = fft::spectrum_roots(log2_n);
    if (passes.available() && roots != nullptr) {
      const auto points = static_cast<size_t>(n / 2);
      fft::copy_block_layout(input, result, points);
      fft::forward_to_reversed(result, log2_n - 1, 1, passes);
      fft::autocorrelation_spectrum(result, log2_n, roots);
      fft::inverse_from_reversed(result, log2_n - 1, -1, passes);
      fft::swap_block_layout(result, points);
      return;
    }
  }
  std::copy(input, input + n, result);
  realft(result, n, 1);
  const double s = 2.0 / n;
  result[0] = result[0] * result[0] * s;
  result[1] = result[1] * result[1] * s;
  for (int32_t i = 2; i < n; i += 2) {
    result[i] = (result[i] * result[i] + result[i + 1] * result[i + 1]) * s;
    result[i + 1] = 0.0;
  }
  realft(result, n, -1);
}

void correl(double *input, int32_t n, double *result) {
  if (n < 2) return;
  correl_Pow2(input, fft::power_of_two_count(n), result);
}

void correl_NR_Pow2(double *a, double *b, int32_t n, double *result) {
  const int log2_n = fft::power_of_two_log2(n, 2);
  if (a == nullptr || b == nullptr || result == nullptr || log2_n < 0) return;
  const auto count = static_cast<size_t>(n);
  const fova::CBuffer<double> work = fova::zeroed<double>(count);
  if (!work) return;
  double *const t = work.get();
  if (n >= fused_minimum) {
    const fft::Roots passes(log2_n - 1);
    const double *const roots = fft::spectrum_roots(log2_n);
    if (passes.available() && roots != nullptr) {
      fft::copy_block_layout(a, result, count / 2);
      fft::copy_block_layout(b, t, count / 2);
      fft::forward_to_reversed(result, log2_n - 1, 1, passes);
      fft::forward_to_reversed(t, log2_n - 1, 1, passes);
      fft::crosscorrelation_spectrum(result, t, log2_n, roots);
      fft::inverse_from_reversed(result, log2_n - 1, -1, passes);
      fft::swap_block_layout(result, count / 2);
      return;
    }
  }
  std::copy(a, a + n, result);
  std::copy(b, b + n, t);
  realft(result, n, 1);
  realft(t, n, 1);
  const double h = n >> 1;
  for (int32_t i = 2; i < n; i += 2) {
    const double re = result[i];
    result[i] = (result[i] * t[i] + result[i + 1] * t[i + 1]) / h;
    result[i + 1] = (result[i + 1] * t[i] - t[i + 1] * re) / h;
  }
  result[0] = result[0] * t[0] / h;
  result[1] = result[1] * t[1] / h;
  realft(result, n, -1);
}

void correl_NR(double *a, double *b, int32_t n, double *result) {
  if (n < 2) return;
  correl_NR_Pow2(a, b, fft::power_of_two_count(n), result);
}
