// Radix-2 transforms with recurrence twiddles, on one-based element numbers.
#include "correlators/fft_classic.h"

#include <cmath>
#include <utility>

#include "correlators/real_packing.h"

namespace fova::fft::classic {

void four1(double *data, int32_t n, int32_t sign) {
  double *const d = data - 1;  // element k is d[k]
  // Element number of the point at the bit-reversed index of i's point; for n = 8 it runs 1, 5, 3,
  // 7.
  int32_t j = 1;
  for (int32_t i = 1; i < n; i += 2) {
    // Swapping only when j is ahead exchanges each pair once; a second swap would undo the first.
    if (j > i) {
      std::swap(d[j], d[i]);
      std::swap(d[j + 1], d[i + 1]);
    }
    int32_t m = n >> 1;
    // Adds one to the reversed index: the carry runs from the top bit down, clearing set bits.
    while (m >= 2 && j > m) {
      j -= m;
      m >>= 1;
    }
    j += m;
  }
  for (int32_t mmax = 2; mmax < n; mmax *= 2) {
    const int32_t istep = 2 * mmax;
    const double theta = (6.28318530717959 / mmax) * sign;
    const double half = std::sin(0.5 * theta);
    // cos(theta) - 1 by the half angle, which avoids cancellation at small angles.
    const double wpr = -2.0 * half * half;
    const double wpi = std::sin(theta);
    double wr = 1.0;
    double wi = 0.0;
    for (int32_t m = 1; m < mmax; m += 2) {
      for (int32_t i = m; i <= n; i += istep) {
        j = i + mmax;
        const double tr = wr * d[j] - wi * d[j + 1];
        const double ti = wr * d[j + 1] + wi * d[j];
        d[j] = d[i] - tr;
        d[j + 1] = d[i + 1] - ti;
        d[i] += tr;
        d[i + 1] += ti;
      }
      // The update of wi needs the old wr.
      const double w = wr;
      wr = w * wpr - wi * wpi + wr;
      wi = wi * wpr + w * wpi + wi;
    }
  }
}

void realft(double *data, int32_t n, int32_t sign) {
  double theta = 3.141592653589793 / static_cast<double>(n >> 1);
  if (sign > 0) {
    four1(data, n, 1);
  } else {
    theta = -theta;
  }
  const double half = std::sin(0.5 * theta);
  const double wpr = -2.0 * half * half;
  const double wpi = std::sin(theta);
  // Starts at one step, cos(theta) and sin(theta), because combine_ends handles what the loop from
  // 1 leaves out.
  double wr = 1.0 + wpr;
  double wi = wpi;
  for (int32_t i = 1; i < (n >> 2); ++i) {
    combine_pair(data, n, i, wr, wi, sign);
    const double w = wr;
    wr = w * wpr - wi * wpi + wr;
    wi = wi * wpr + w * wpi + wi;
  }
  combine_ends(data, sign);
  // The inverse transforms last, on the recombined points.
  if (sign <= 0) four1(data, n, -1);
}

}  // namespace fova::fft::classic
