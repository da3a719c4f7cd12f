// Plain formulations of the correlators, kept as simple as the algorithms
// read: the multi-tau engine with moving delay lines and per-sample input
// sums, and the radix-2 transforms with twiddles from the trigonometric
// recurrence. The tests hold the SDK's faster arrangements to these, and the
// benchmarks measure the SDK against them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace fova_reference {

// ---------------------------------------------------------------- multi-tau

struct MultiTau {
  explicit MultiTau(int n) : n(n), acc(n + 1), taps(n), G(8 * (n + 1)), Zi(n), conti(n) {
    taps[0].assign(16, 0.0);
    for (int c = 1; c < n; ++c) taps[c].assign(8, 0.0);
  }

  void feed(int32_t sample) {
    const double x = sample;
    for (int c = 1; c < n; ++c) {
      conti[c] += 1;
      if (x != 0) Zi[c] += x;
    }
    std::vector<double> &t0 = taps[0];
    if (x != 0) {
      for (int j = 0; j < 16; ++j) G[j] += x * t0[j];
    }
    acc[1] += t0[15];
    std::move_backward(t0.begin(), t0.end() - 1, t0.end());
    t0[0] = x;
    for (int c = 1; c < n; ++c) {
      if ((conti[c] >> c) == 0) continue;
      std::vector<double> &tc = taps[c];
      if (Zi[c] != 0) {
        for (int j = 0; j < 8; ++j) G[8 * (c + 1) + j] += tc[j] * Zi[c];
      }
      acc[c + 1] += tc[7];
      std::move_backward(tc.begin(), tc.end() - 1, tc.end());
      tc[0] = acc[c];
      acc[c] = 0;
      Zi[c] = 0;
      conti[c] = 0;
    }
  }

  int n;
  std::vector<double> acc;
  std::vector<std::vector<double>> taps;
  std::vector<double> G;
  std::vector<double> Zi;
  std::vector<uint32_t> conti;
};

// ---------------------------------------------------------------- transforms

// One-based classic formulation on `data` (element k is data[k - 1]).
inline void four1(double *data, int32_t n, int32_t isign) {
  double *d = data - 1;
  int32_t j = 1;
  for (int32_t i = 1; i < n; i += 2) {
    if (j > i) {
      std::swap(d[j], d[i]);
      std::swap(d[j + 1], d[i + 1]);
    }
    int32_t m = n >> 1;
    while (m >= 2 && j > m) {
      j -= m;
      m >>= 1;
    }
    j += m;
  }
  for (int32_t mmax = 2; n > mmax;) {
    const int32_t istep = mmax << 1;
    const double theta = isign * (6.28318530717959 / mmax);
    const double s = std::sin(0.5 * theta);
    const double wpr = -2.0 * s * s;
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
      const double w = wr;
      wr = w * wpr - wi * wpi + wr;
      wi = wi * wpr + w * wpi + wi;
    }
    mmax = istep;
  }
}

inline void realft(double *d, int32_t n, int32_t isign) {
  double theta = 3.141592653589793 / static_cast<double>(n >> 1);
  double c2;
  if (isign == 1) {
    c2 = -0.5;
    four1(d, n, 1);
  } else {
    c2 = 0.5;
    theta = -theta;
  }
  const double s = std::sin(0.5 * theta);
  const double wpr = -2.0 * s * s;
  const double wpi = std::sin(theta);
  double wr = 1.0 + wpr;
  double wi = wpi;
  for (int32_t i = 1; i < (n >> 2); ++i) {
    const int32_t i1 = 2 * i, i2 = i1 + 1, i3 = n - i1, i4 = i3 + 1;
    const double h1r = 0.5 * (d[i1] + d[i3]);
    const double h1i = 0.5 * (d[i2] - d[i4]);
    const double h2r = -c2 * (d[i2] + d[i4]);
    const double h2i = c2 * (d[i1] - d[i3]);
    d[i1] = h1r + wr * h2r - wi * h2i;
    d[i2] = h1i + wr * h2i + wi * h2r;
    d[i3] = h1r - wr * h2r + wi * h2i;
    d[i4] = -h1i + wr * h2i + wi * h2r;
    const double w = wr;
    wr = w * wpr - wi * wpi + wr;
    wi = wi * wpr + w * wpi + wi;
  }
  const double h = d[0];
  if (isign == 1) {
    d[0] = h + d[1];
    d[1] = h - d[1];
  } else {
    d[0] = 0.5 * (h + d[1]);
    d[1] = 0.5 * (h - d[1]);
    four1(d, n, -1);
  }
}

inline void correl_Pow2(const double *x, int32_t n, double *r) {
  std::copy(x, x + n, r);
  realft(r, n, 1);
  const double s = 2.0 / n;
  r[0] = r[0] * r[0] * s;
  r[1] = r[1] * r[1] * s;
  for (int32_t i = 2; i < n; i += 2) {
    r[i] = (r[i] * r[i] + r[i + 1] * r[i + 1]) * s;
    r[i + 1] = 0.0;
  }
  realft(r, n, -1);
}

inline void correl_NR_Pow2(const double *a, const double *b, int32_t n, double *r) {
  std::vector<double> t(b, b + n);
  std::copy(a, a + n, r);
  realft(r, n, 1);
  realft(t.data(), n, 1);
  const double h = n >> 1;
  for (int32_t i = 2; i < n; i += 2) {
    const double re = r[i];
    r[i] = (r[i] * t[i] + r[i + 1] * t[i + 1]) / h;
    r[i + 1] = (r[i + 1] * t[i] - t[i + 1] * re) / h;
  }
  r[0] = r[0] * t[0] / h;
  r[1] = r[1] * t[1] / h;
  realft(r, n, -1);
}

}  // namespace fova_reference
