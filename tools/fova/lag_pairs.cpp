/*
 * Counts the frame pairs behind each lag by arithmetic alone, and clamps to 0 where a subtraction
 * would wrap.
 */
#include "lag_pairs.h"

#include <cmath>

namespace fova::cli {

std::vector<uint64_t> multi_tau_pairs(int32_t lags, uint64_t frames) {
  std::vector<uint64_t> pairs(lags > 0 ? static_cast<size_t>(lags) : 0);
  for (size_t k = 0; k < pairs.size(); ++k) {
    if (k < 16) {
      const uint64_t lag = k + 1;
      pairs[k] = frames > lag ? frames - lag : 0;
      continue;
    }
    // Index 30 gives channel 2 and distance 15: 100 frames make 25 bins, so 10 pairs.
    const size_t channel = (k - 16) / 8 + 1;
    const uint64_t apart = 9 + (k - 16) % 8;
    // Shifting a 64-bit value by 64 or more is undefined.
    const uint64_t bins = channel < 64 ? frames >> channel : 0;
    pairs[k] = bins > apart ? bins - apart : 0;
  }
  return pairs;
}

uint64_t fft_frames_used(uint64_t frames) {
  // Comparing with half of `frames` keeps the doubling from overflowing; 100 gives 64.
  uint64_t used = 1;
  while (used <= frames / 2) used *= 2;
  return frames == 0 ? 0 : used;
}

std::vector<uint64_t> fft_pairs(int32_t lags, uint64_t used) {
  std::vector<uint64_t> pairs(lags > 0 ? static_cast<size_t>(lags) : 0);
  for (size_t k = 0; k < pairs.size(); ++k) pairs[k] = used > k ? used - k : 0;
  return pairs;
}

double g2_standard_error(double g2, uint64_t pairs) {
  if (pairs == 0) return INFINITY;
  return std::fabs(g2) / std::sqrt(static_cast<double>(pairs));
}

}  // namespace fova::cli
