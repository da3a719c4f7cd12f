// The step that turns the transform of n real samples, taken as n / 2
// complex points, into the packed real transform (forward), and back
// (inverse). Shared by the table-driven and the classic realft.
#pragma once

#include <cstdint>

namespace fova::fft {

// Elements i and n/2 - i (1 <= i < n/4), with (wr, wi) = exp(+-2 pi i i / n),
// the sign of the exponent that of the direction.
inline void combine_pair(double *d, int32_t n, int32_t i, double wr, double wi, int32_t sign) {
  const double c2 = sign > 0 ? -0.5 : 0.5;
  const int32_t i1 = 2 * i, i2 = i1 + 1, i3 = n - i1, i4 = i3 + 1;
  const double h1r = 0.5 * (d[i1] + d[i3]);
  const double h1i = 0.5 * (d[i2] - d[i4]);
  const double h2r = -c2 * (d[i2] + d[i4]);
  const double h2i = c2 * (d[i1] - d[i3]);
  d[i1] = h1r + wr * h2r - wi * h2i;
  d[i2] = h1i + wr * h2i + wi * h2r;
  d[i3] = h1r - wr * h2r + wi * h2i;
  d[i4] = -h1i + wr * h2i + wi * h2r;
}

// F(0) and F(n/2), both real, share the first point.
inline void combine_ends(double *d, int32_t sign) {
  const double h = d[0];
  if (sign > 0) {
    d[0] = h + d[1];
    d[1] = h - d[1];
  } else {
    d[0] = 0.5 * (h + d[1]);
    d[1] = 0.5 * (h - d[1]);
  }
}

}  // namespace fova::fft
