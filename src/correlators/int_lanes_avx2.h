// Eight integer lanes with AVX2: the operations of lanes::Sse2 (int_lanes.h)
// on twice the lanes. With Vnni the multiply-add of pairs adds into the sum
// in one instruction (AVX-VNNI); a type of its own, so that the build
// compiled for AVX2 alone shares no inline function with it. Only the
// translation units compiled for AVX2 include this header.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace fova::lanes {

template <bool Vnni>
struct Avx2Lanes {
  using Vec = __m256i;
  static constexpr int width = 8;
  static constexpr int u16_lanes = 8;  // lanes of one pair_rows_u16

  static Vec zero() { return _mm256_setzero_si256(); }
  static Vec add(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
  static Vec multiply_add_pairs(Vec a, Vec b) { return _mm256_madd_epi16(a, b); }
  // sum + multiply_add_pairs(a, b), wrapping as the plain add does.
  static Vec add_pair_products(Vec sum, Vec a, Vec b) {
    if constexpr (Vnni) {
      return _mm256_dpwssd_avx_epi32(sum, a, b);
    } else {
      return _mm256_add_epi32(sum, _mm256_madd_epi16(a, b));
    }
  }
  static Vec pair(Vec low, Vec high) { return _mm256_or_si256(low, _mm256_slli_epi32(high, 16)); }
  static Vec sum_pairs(Vec a) { return _mm256_madd_epi16(a, _mm256_set1_epi16(1)); }
  static Vec straddle(Vec before, Vec after) {
    return _mm256_or_si256(_mm256_srli_epi32(before, 16), _mm256_slli_epi32(after, 16));
  }
  static void add_to(Vec a, double *d) {
    _mm256_storeu_pd(
        d, _mm256_add_pd(_mm256_loadu_pd(d), _mm256_cvtepi32_pd(_mm256_castsi256_si128(a))));
    _mm256_storeu_pd(d + 4, _mm256_add_pd(_mm256_loadu_pd(d + 4),
                                          _mm256_cvtepi32_pd(_mm256_extracti128_si256(a, 1))));
  }
  static void store(Vec a, int32_t *out) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), a);
  }
  static Vec load(const int32_t *in) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
  }
  // rows[k], lane i: lane 8k + i of `a` low, of `b` high; 16 lanes of
  // 8-bit values from each.
  static void pair_rows_u8(const uint8_t *a, const uint8_t *b, Vec *rows) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
    rows[0] = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(x, y));
    rows[1] = _mm256_cvtepu8_epi16(_mm_unpackhi_epi8(x, y));
  }
  // rows[0]: 8 lanes of 16-bit values from each.
  static void pair_rows_u16(const uint8_t *a, const uint8_t *b, Vec *rows) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
    rows[0] = _mm256_set_m128i(_mm_unpackhi_epi16(x, y), _mm_unpacklo_epi16(x, y));
  }
};

using Avx2 = Avx2Lanes<false>;
using AvxVnni = Avx2Lanes<true>;

}  // namespace fova::lanes
