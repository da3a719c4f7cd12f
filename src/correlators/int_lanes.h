// Four 32-bit integer lanes, the unit of the tiled multi-tau engine. A lane
// either holds one value or a pair of 16-bit values (low half first); the
// multiply-add of pairs, which forms two products and their sum per lane in
// one step, is what the engine is built on. SSE2 on x86-64, plain code
// elsewhere.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fova::lanes {

#if defined(__SSE2__)

using I32x4 = __m128i;

inline I32x4 zero() { return _mm_setzero_si128(); }
inline I32x4 add(I32x4 a, I32x4 b) { return _mm_add_epi32(a, b); }
// Lane i: low(a) * low(b) + high(a) * high(b), halves as signed 16-bit.
inline I32x4 multiply_add_pairs(I32x4 a, I32x4 b) { return _mm_madd_epi16(a, b); }
// Lane i: low half from `low`, high half from `high` (both below 2^15).
inline I32x4 pair(I32x4 low, I32x4 high) { return _mm_or_si128(low, _mm_slli_epi32(high, 16)); }
inline I32x4 sum_pairs(I32x4 a) { return _mm_madd_epi16(a, _mm_set1_epi16(1)); }
inline I32x4 from(const int32_t (&v)[4]) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(v));
}
inline void to(I32x4 a, int32_t (&v)[4]) { _mm_storeu_si128(reinterpret_cast<__m128i *>(v), a); }
// Four unsigned 8-bit or little-endian 16-bit values, one per lane.
inline I32x4 load_u8(const uint8_t *p) {
  int32_t bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  const __m128i z = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), z), z);
}
inline I32x4 load_u16(const uint8_t *p) {
  return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
                            _mm_setzero_si128());
}

#else

struct I32x4 {
  int32_t v[4];
};

inline I32x4 zero() { return {}; }
inline I32x4 add(I32x4 a, I32x4 b) {
  for (int i = 0; i < 4; ++i) a.v[i] += b.v[i];
  return a;
}
inline int32_t low(int32_t x) { return static_cast<int16_t>(x & 0xFFFF); }
inline int32_t high(int32_t x) { return static_cast<int16_t>(static_cast<uint32_t>(x) >> 16); }
inline I32x4 multiply_add_pairs(I32x4 a, I32x4 b) {
  I32x4 r;
  for (int i = 0; i < 4; ++i) r.v[i] = low(a.v[i]) * low(b.v[i]) + high(a.v[i]) * high(b.v[i]);
  return r;
}
inline I32x4 pair(I32x4 low, I32x4 high) {
  for (int i = 0; i < 4; ++i) low.v[i] |= static_cast<int32_t>(static_cast<uint32_t>(high.v[i]) << 16);
  return low;
}
inline I32x4 sum_pairs(I32x4 a) {
  for (int i = 0; i < 4; ++i) a.v[i] = low(a.v[i]) + high(a.v[i]);
  return a;
}
inline I32x4 from(const int32_t (&v)[4]) {
  I32x4 r;
  std::memcpy(r.v, v, sizeof r.v);
  return r;
}
inline void to(I32x4 a, int32_t (&v)[4]) { std::memcpy(v, a.v, sizeof a.v); }
inline I32x4 load_u8(const uint8_t *p) { return {{p[0], p[1], p[2], p[3]}}; }
inline I32x4 load_u16(const uint8_t *p) {
  return {{p[0] | p[1] << 8, p[2] | p[3] << 8, p[4] | p[5] << 8, p[6] | p[7] << 8}};
}

#endif

}  // namespace fova::lanes
