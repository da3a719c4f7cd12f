// Index arithmetic of the power-of-two transforms.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace fova::fft {

// `value` with its low `bits` bits in reverse order.
constexpr size_t reverse_bits(size_t value, int bits) {
  size_t reversed = 0;
  for (int b = 0; b < bits; ++b, value >>= 1) reversed = (reversed << 1) | (value & 1u);
  return reversed;
}

// log2 of a power of two of at least `minimum`, or -1 for any other count.
constexpr int power_of_two_log2(int32_t count, int32_t minimum) {
  if (count < minimum || !std::has_single_bit(static_cast<uint32_t>(count))) return -1;
  return std::countr_zero(static_cast<uint32_t>(count));
}

// The sample count the correlations use of n >= 2: the largest power of two
// not above n, computed as the classic routines did (n itself when
// log(n) / log(2) comes out whole).
inline int32_t power_of_two_count(int32_t n) {
  const double l = std::log(static_cast<double>(n)) / 0.6931471805599453;
  if (l - std::floor(l) == 0.0) return n;
  return static_cast<int32_t>(std::pow(2.0, std::floor(l)));
}

}  // namespace fova::fft
