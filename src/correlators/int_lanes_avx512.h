// Sixteen integer lanes with AVX-512 BW and VNNI: the operations of
// lanes::Sse2 (int_lanes.h) on four times the lanes, the multiply-add of
// pairs adding into the sum in one instruction. Only the translation unit
// compiled for AVX-512 includes this header.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace fova::lanes {

struct Avx512Vnni {
  using Vec = __m512i;
  static constexpr int width = 16;
  static constexpr int u16_lanes = 16;  // lanes of one pair_rows_u16

  static Vec zero() { return _mm512_setzero_si512(); }
  static Vec add(Vec a, Vec b) { return _mm512_add_epi32(a, b); }
  static Vec multiply_add_pairs(Vec a, Vec b) { return _mm512_madd_epi16(a, b); }
  // sum + multiply_add_pairs(a, b), wrapping as the plain add does.
  static Vec add_pair_products(Vec sum, Vec a, Vec b) { return _mm512_dpwssd_epi32(sum, a, b); }
  static Vec pair(Vec low, Vec high) { return _mm512_or_si512(low, _mm512_slli_epi32(high, 16)); }
  static Vec sum_pairs(Vec a) { return _mm512_madd_epi16(a, _mm512_set1_epi16(1)); }
  static Vec straddle(Vec before, Vec after) {
    return _mm512_or_si512(_mm512_srli_epi32(before, 16), _mm512_slli_epi32(after, 16));
  }
  static void add_to(Vec a, double *d) {
    _mm512_storeu_pd(
        d, _mm512_add_pd(_mm512_loadu_pd(d), _mm512_cvtepi32_pd(_mm512_castsi512_si256(a))));
    _mm512_storeu_pd(d + 8, _mm512_add_pd(_mm512_loadu_pd(d + 8),
                                          _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(a, 1))));
  }
  static void store(Vec a, int32_t *out) { _mm512_storeu_si512(out, a); }
  static Vec load(const int32_t *in) { return _mm512_loadu_si512(in); }
  // rows[0], lane i: lane i of `a` low, of `b` high; 16 lanes of 8-bit
  // values from each.
  static void pair_rows_u8(const uint8_t *a, const uint8_t *b, Vec *rows) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
    rows[0] =
        _mm512_cvtepu8_epi16(_mm256_set_m128i(_mm_unpackhi_epi8(x, y), _mm_unpacklo_epi8(x, y)));
  }
  // rows[0]: 16 lanes of 16-bit values from each.
  static void pair_rows_u16(const uint8_t *a, const uint8_t *b, Vec *rows) {
    const __m512i x =
        _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(a)));
    const __m512i y =
        _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(b)));
    rows[0] = pair(x, y);
  }
};

}  // namespace fova::lanes
