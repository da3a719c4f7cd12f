// Integer lanes for the tiled multi-tau engine: a vector of 32-bit lanes,
// each holding one value or a pair of 16-bit values (low half first). The
// multiply-add of pairs, which forms two products and their sum per lane in
// one step, is what the engine is built on. This header has four lanes,
// with SSE2 on x86-64 and plain code elsewhere; int_lanes_avx2.h has eight,
// int_lanes_avx512.h sixteen.
//
// Every operation is a static member, so that each lane type's engine is
// its own set of functions (see multi_tau_tiles_kernel.h).
#pragma once

#include <cstdint>

#include "protocol/frame_layout.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fova::lanes {

#if defined(__SSE2__)

struct Sse2 {
  using Vec = __m128i;
  static constexpr int width = 4;
  static constexpr int u16_lanes = 8;  // lanes of one pair_rows_u16

  static Vec zero() { return _mm_setzero_si128(); }
  static Vec add(Vec a, Vec b) { return _mm_add_epi32(a, b); }
  // Lane i: low(a) * low(b) + high(a) * high(b), halves as signed 16-bit.
  static Vec multiply_add_pairs(Vec a, Vec b) { return _mm_madd_epi16(a, b); }
  // sum + multiply_add_pairs(a, b).
  static Vec add_pair_products(Vec sum, Vec a, Vec b) { return add(sum, multiply_add_pairs(a, b)); }
  // Lane i: low half from `low`, high half from `high` (both below 2^15).
  static Vec pair(Vec low, Vec high) { return _mm_or_si128(low, _mm_slli_epi32(high, 16)); }
  static Vec sum_pairs(Vec a) { return _mm_madd_epi16(a, _mm_set1_epi16(1)); }
  // Lane i: the high half of `before` low, the low half of `after` high.
  static Vec straddle(Vec before, Vec after) {
    return _mm_or_si128(_mm_srli_epi32(before, 16), _mm_slli_epi32(after, 16));
  }
  // d[i] += lane i, exactly (every 32-bit integer is a double).
  static void add_to(Vec a, double *d) {
    _mm_storeu_pd(d, _mm_add_pd(_mm_loadu_pd(d), _mm_cvtepi32_pd(a)));
    _mm_storeu_pd(d + 2,
                  _mm_add_pd(_mm_loadu_pd(d + 2), _mm_cvtepi32_pd(_mm_unpackhi_epi64(a, a))));
  }
  static void store(Vec a, int32_t *out) { _mm_storeu_si128(reinterpret_cast<__m128i *>(out), a); }
  static Vec load(const int32_t *in) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
  }
  // Pairs of two samples of 16 lanes: rows[k], lane i, holds lane 4k + i of
  // `a` in its low half and of `b` in its high half; 16 bytes of 8-bit
  // values from each.
  static void pair_rows_u8(const uint8_t *a, const uint8_t *b, Vec *rows) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
    const __m128i z = _mm_setzero_si128();
    const __m128i low = _mm_unpacklo_epi8(x, y), high = _mm_unpackhi_epi8(x, y);
    rows[0] = _mm_unpacklo_epi8(low, z);
    rows[1] = _mm_unpackhi_epi8(low, z);
    rows[2] = _mm_unpacklo_epi8(high, z);
    rows[3] = _mm_unpackhi_epi8(high, z);
  }
  // The same for 8 lanes of 16-bit values: rows[0] and rows[1].
  static void pair_rows_u16(const uint8_t *a, const uint8_t *b, Vec *rows) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
    rows[0] = _mm_unpacklo_epi16(x, y);
    rows[1] = _mm_unpackhi_epi16(x, y);
  }
};

#else

struct Sse2 {
  struct Vec {
    int32_t v[4];
  };
  static constexpr int width = 4;
  static constexpr int u16_lanes = 8;

  static Vec zero() { return {}; }
  static Vec add(Vec a, Vec b) {
    for (int i = 0; i < 4; ++i) a.v[i] += b.v[i];
    return a;
  }
  static int32_t low(int32_t x) { return static_cast<int16_t>(x & 0xFFFF); }
  static int32_t high(int32_t x) { return static_cast<int16_t>(static_cast<uint32_t>(x) >> 16); }
  static Vec multiply_add_pairs(Vec a, Vec b) {
    Vec r;
    for (int i = 0; i < 4; ++i) r.v[i] = low(a.v[i]) * low(b.v[i]) + high(a.v[i]) * high(b.v[i]);
    return r;
  }
  static Vec add_pair_products(Vec sum, Vec a, Vec b) { return add(sum, multiply_add_pairs(a, b)); }
  static Vec pair(Vec low, Vec high) {
    for (int i = 0; i < 4; ++i)
      low.v[i] |= static_cast<int32_t>(static_cast<uint32_t>(high.v[i]) << 16);
    return low;
  }
  static Vec sum_pairs(Vec a) {
    for (int i = 0; i < 4; ++i) a.v[i] = low(a.v[i]) + high(a.v[i]);
    return a;
  }
  static Vec straddle(Vec before, Vec after) {
    for (int i = 0; i < 4; ++i) {
      before.v[i] = static_cast<int32_t>((static_cast<uint32_t>(before.v[i]) >> 16) |
                                         (static_cast<uint32_t>(after.v[i]) << 16));
    }
    return before;
  }
  static void add_to(Vec a, double *d) {
    for (int i = 0; i < 4; ++i) d[i] += a.v[i];
  }
  static void store(Vec a, int32_t *out) {
    for (int i = 0; i < 4; ++i) out[i] = a.v[i];
  }
  static Vec load(const int32_t *in) {
    Vec r;
    for (int i = 0; i < 4; ++i) r.v[i] = in[i];
    return r;
  }
  static void pair_rows_u8(const uint8_t *a, const uint8_t *b, Vec *rows) {
    for (int i = 0; i < 16; ++i) rows[i / 4].v[i % 4] = a[i] | b[i] << 16;
  }
  static void pair_rows_u16(const uint8_t *a, const uint8_t *b, Vec *rows) {
    for (int i = 0; i < 8; ++i) {
      rows[i / 4].v[i % 4] = layout::read_le16(a + 2 * i) | layout::read_le16(b + 2 * i) << 16;
    }
  }
};

#endif

}  // namespace fova::lanes
