// The transforms in their classic formulation: radix-2 with twiddles from the
// trigonometric recurrence, no tables. The SDK falls back on them when the
// memory for the twiddle tables cannot be had, so a transform never fails.
#pragma once

#include <cstdint>

namespace fova::fft::classic {

// Same conventions as the exported four1 and realft; n a power of two, at
// least 2.
void four1(double *data, int32_t n, int32_t sign);
void realft(double *data, int32_t n, int32_t sign);

}  // namespace fova::fft::classic
