// How many frame pairs stand behind each lag of a correlation curve, and so
// which lags carry data at all and how far their values can be trusted.
#pragma once

#include <cstdint>
#include <vector>

namespace fova::cli {

// Pairs behind lag index k of an 8 (channels + 1)-lag multi-tau curve of
// `frames` frames. Channel 0 (lags 1..16 frames) pairs single frames:
// frames - lag pairs. Channel c >= 1 pairs bins of 2^c frames, one new bin
// every 2^c frames, lag index j of the channel (lag 2^c (9 + j)) 9 + j bins
// apart: floor(frames / 2^c) - (9 + j) pairs. 0 where no pair is that far
// apart: the SDK's value there is exactly 0 and means nothing.
std::vector<uint64_t> multi_tau_pairs(int32_t lags, uint64_t frames);

// The frames an FFT correlation of `frames` frames uses: the largest power
// of two not above it.
uint64_t fft_frames_used(uint64_t frames);

// Pairs behind lag k of a circular FFT curve of `used` frames: used - k
// pairs are k frames apart in the series itself, the other k wrap around
// from its end to its start.
std::vector<uint64_t> fft_pairs(int32_t lags, uint64_t used);

// The standard error of a g2 value estimated from `pairs` pairs, taken as
// g2 / sqrt(pairs): each pair is one product of counts, and for counts
// whose fluctuations are of the order of their mean the spread of one
// product is of the order of g2 itself. Infinite without pairs.
double g2_standard_error(double g2, uint64_t pairs);

}  // namespace fova::cli
