// The multi-tau engine in its plain formulation, as simple as the algorithm
// reads: moving delay lines and per-sample input sums. The tests hold the
// SDK's faster arrangements to it, and the benchmarks measure the SDK
// against it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace fova_reference {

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

}  // namespace fova_reference
