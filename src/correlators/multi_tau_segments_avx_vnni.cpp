// The segmented multi-tau engine (multi_tau_segments.h), compiled for AVX2
// with AVX-VNNI: this file alone is, and it runs only where the processor
// has them. The layout is the AVX-512 build's with eight lanes a vector,
// so a tile is eight groups; with sixteen vector registers, channel 0 takes
// its sixteen lags in two passes of eight over each group's rows, which
// read them again from L1 rather than spill.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "correlators/multi_tau_segments.h"
#include "correlators/multi_tau_segments_kernels_avx_vnni.h"
#include "correlators/multi_tau_segments_state.h"

namespace fova::multi_tau {
namespace {

using namespace segments;
constexpr int width = 8;  // lanes of a vector
constexpr int groups = lanes / width;

// A frame's samples of a tile as bytes: series 0 ... 31, then 32 ... 63.
struct Row {
  __m256i low, high;
};

// The rows of a tile: frame f's samples, zero outside [0, end) and past
// the tile's `lanes`.
template <uint32_t Bytes>
struct Rows {
  const uint8_t *base;
  size_t stride;
  int64_t end;
  uint32_t lanes;

  Row at(int64_t f) const {
    if (f < 0 || f >= end) return {_mm256_setzero_si256(), _mm256_setzero_si256()};
    const uint8_t *p = base + static_cast<size_t>(f) * stride;
    if (lanes == segments::lanes) return load(p);
    // A narrow tile's row may end where the memory does: a bounded copy.
    alignas(32) uint8_t copy[segments::lanes * Bytes] = {};
    std::memcpy(copy, p, size_t{lanes} * Bytes);
    return load(copy);
  }

  static Row load(const uint8_t *p) {
    const auto *v = reinterpret_cast<const __m256i *>(p);
    if constexpr (Bytes == 1) {
      return {_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1)};
    } else {
      // Samples of at most 255 in 16 bits: the low bytes, packed within
      // each 128-bit half and then put back in order.
      const auto bytes = [](__m256i a, __m256i b) {
        return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xd8);
      };
      return {bytes(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1)),
              bytes(_mm256_loadu_si256(v + 2), _mm256_loadu_si256(v + 3))};
    }
  }
};

// Rows a, b, c, d of the four segments into row `out` of the eight groups'
// layouts (layout_rows apart), each lane's bytes as x - 128: group m, lane
// l is series_of_channel0<8>(m, l).
inline void lay_out(const Row &a, const Row &b, const Row &c, const Row &d, __m256i *out) {
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  const auto half = [&flip](__m256i a, __m256i b, __m256i c, __m256i d, __m256i *out) {
    const __m256i ab_low = _mm256_unpacklo_epi8(a, b), ab_high = _mm256_unpackhi_epi8(a, b);
    const __m256i cd_low = _mm256_unpacklo_epi8(c, d), cd_high = _mm256_unpackhi_epi8(c, d);
    out[0] = _mm256_xor_si256(_mm256_unpacklo_epi16(ab_low, cd_low), flip);
    out[layout_rows] = _mm256_xor_si256(_mm256_unpackhi_epi16(ab_low, cd_low), flip);
    out[2 * layout_rows] = _mm256_xor_si256(_mm256_unpacklo_epi16(ab_high, cd_high), flip);
    out[3 * layout_rows] = _mm256_xor_si256(_mm256_unpackhi_epi16(ab_high, cd_high), flip);
  };
  half(a.low, b.low, c.low, d.low, out);
  half(a.high, b.high, c.high, d.high, out + 4 * layout_rows);
}

// Two rows of 64 16-bit blocks (the two segments) into row `out` of the
// eight groups' layouts (`stride` rows apart): group m, lane l is
// series_of_level<8>(m, l).
inline void lay_out_level(const int16_t *a, const int16_t *b, __m256i *out, size_t stride) {
  for (int h = 0; h < 4; ++h) {
    const __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i *>(a + 16 * h));
    const __m256i y = _mm256_load_si256(reinterpret_cast<const __m256i *>(b + 16 * h));
    out[(2 * h) * stride] = _mm256_unpacklo_epi16(x, y);
    out[(2 * h + 1) * stride] = _mm256_unpackhi_epi16(x, y);
  }
}

// Lanes 0 ... 3 and 4 ... 7 of a 32-bit vector in 64 bits.
inline __m256i widen_low(__m256i x) { return _mm256_cvtepi32_epi64(_mm256_castsi256_si128(x)); }
inline __m256i widen_high(__m256i x) {
  return _mm256_cvtepi32_epi64(_mm256_extracti128_si256(x, 1));
}

// 64-bit sums[k][lane] += the 32-bit acc[k], plus `extra`[lane] when given.
inline void empty_into(const __m256i *acc, int count, const __m256i *extra, int64_t *sums) {
  for (int k = 0; k < count; ++k) {
    auto *s = reinterpret_cast<__m256i *>(sums + width * k);
    __m256i low = widen_low(acc[k]), high = widen_high(acc[k]);
    if (extra != nullptr) {
      low = _mm256_add_epi64(low, extra[0]);
      high = _mm256_add_epi64(high, extra[1]);
    }
    s[0] = _mm256_add_epi64(s[0], low);
    s[1] = _mm256_add_epi64(s[1], high);
  }
}

// A block of level c >= 7, index `index`, with the products of the blocks
// 9 ... 16 before it; odd blocks and the one before them make the next
// level's block. The products are integers below 2^53, exact unfused.
void push_double_block(const State &s, int c, int64_t index, const double *values) {
  double *sums = s.double_lag_sums(c);
  for (int j = 0; j < 8; ++j) {
    const double *before = s.double_block(c, index - 9 - j);
    for (int k = 0; k < lanes; k += 4) {
      const __m256d product = _mm256_mul_pd(_mm256_load_pd(values + k), _mm256_load_pd(before + k));
      _mm256_store_pd(sums + j * lanes + k,
                      _mm256_add_pd(_mm256_load_pd(sums + j * lanes + k), product));
    }
  }
  std::memcpy(s.double_block(c, index), values, lanes * sizeof(double));
  if (c + 1 < s.channels && index % 2 == 1) {
    alignas(32) double pair[lanes];
    const double *older = s.double_block(c, index - 1);
    for (int k = 0; k < lanes; k += 4) {
      _mm256_store_pd(pair + k,
                      _mm256_add_pd(_mm256_load_pd(older + k), _mm256_load_pd(values + k)));
    }
    push_double_block(s, c + 1, index / 2, pair);
  }
}

// The 64 blocks of level 1 from rows x and y, at `out`.
inline void level1_block(const Row &x, const Row &y, int16_t *out) {
  auto *v = reinterpret_cast<__m256i *>(out);
  const auto pairs = [](__m128i x, __m128i y) {
    return _mm256_add_epi16(_mm256_cvtepu8_epi16(x), _mm256_cvtepu8_epi16(y));
  };
  v[0] = pairs(_mm256_castsi256_si128(x.low), _mm256_castsi256_si128(y.low));
  v[1] = pairs(_mm256_extracti128_si256(x.low, 1), _mm256_extracti128_si256(y.low, 1));
  v[2] = pairs(_mm256_castsi256_si128(x.high), _mm256_castsi256_si128(y.high));
  v[3] = pairs(_mm256_extracti128_si256(x.high, 1), _mm256_extracti128_si256(y.high, 1));
}

// Inlined into the loop over bands, where the state and rows are locals:
// the compiler then knows that no store into the layout changes them, and
// keeps them in registers.
template <uint32_t Bytes>
[[gnu::always_inline]] inline void run_band(const State &s, const Rows<Bytes> &rows, int64_t f0,
                                            bool second_line) {
  __m256i *const v0 = reinterpret_cast<__m256i *>(s.layout0) + history;
  for (int r = -history; r < 0; ++r) {
    lay_out(rows.at(f0 + r), rows.at(f0 + segment + r), rows.at(f0 + 2 * segment + r),
            rows.at(f0 + 3 * segment + r), v0 + r);
  }
  const int64_t level1_first = f0 / 2;
  for (int r = 0; r < segment; r += 2) {
    fetch_rows_ahead(rows.base, rows.stride, 64 * Bytes, rows.end, f0, r, second_line);
    Row x[4], y[4];
    for (int j = 0; j < 4; ++j) {
      x[j] = rows.at(f0 + j * segment + r);
      y[j] = rows.at(f0 + j * segment + r + 1);
    }
    lay_out(x[0], x[1], x[2], x[3], v0 + r);
    lay_out(y[0], y[1], y[2], y[3], v0 + r + 1);
    if (s.levels == 0) continue;
    for (int j = 0; j < 4; ++j) level1_block(x[j], y[j], s.block(1, level1_first + j * 64 + r / 2));
  }

  alignas(32) __m256i acc[17];
  for (int m = 0; m < groups; ++m) {
    std::memset(acc, 0, sizeof acc);
    const __m256i *v = reinterpret_cast<const __m256i *>(s.layout0) + m * layout_rows + history;
    channel0_near(v, v + segment, acc);
    channel0_far(v, v + segment, acc + 9);
    // x y = x (y - 128) + 128 x, in 64 bits.
    const __m256i extra[2] = {_mm256_slli_epi64(widen_low(acc[8]), 7),
                              _mm256_slli_epi64(widen_high(acc[8]), 7)};
    int64_t *sums = s.sums0 + m * 16 * width;
    empty_into(acc, 8, extra, sums);
    empty_into(acc + 9, 8, extra, sums + 8 * width);
    empty_into(acc + 8, 1, nullptr, s.pixel_sums + m * width);
  }
  if (s.levels == 0) return;

  // Levels 2 ... 6 from the pairs of the level below; the blocks the series
  // does not complete are zero.
  for (int c = 2; c <= s.levels; ++c) {
    const int64_t first = f0 >> c;
    for (int b = 0; b < band_blocks(c); ++b) {
      const auto *older = reinterpret_cast<const __m256i *>(s.block(c - 1, 2 * (first + b)));
      const auto *newer = reinterpret_cast<const __m256i *>(s.block(c - 1, 2 * (first + b) + 1));
      auto *out = reinterpret_cast<__m256i *>(s.block(c, first + b));
      for (int h = 0; h < 4; ++h) {
        out[h] = _mm256_add_epi16(_mm256_load_si256(older + h), _mm256_load_si256(newer + h));
      }
    }
  }
  zero_incomplete_blocks(s, f0, rows.end);
  for (int c = 1; c <= s.levels; ++c) {
    const int half = band_blocks(c) / 2;
    const size_t stride = size_t(half) + history;
    const int64_t first = f0 >> c;
    __m256i *const vl = reinterpret_cast<__m256i *>(s.layout_levels) + history;
    for (int r = -history; r < half; ++r) {
      lay_out_level(s.block(c, first + r), s.block(c, first + half + r), vl + r, stride);
    }
    for (int m = 0; m < groups; ++m) {
      std::memset(acc, 0, 8 * sizeof(__m256i));
      const __m256i *v = reinterpret_cast<const __m256i *>(s.layout_levels) + m * stride + history;
      level_rows(v, v + half, acc);
      empty_into(acc, 8, nullptr, s.level_sums + ((c - 1) * groups + m) * 8 * width);
    }
  }

  // Level 7 on, in doubles, from the pairs of level 6.
  double_levels(s, f0, rows.end, [&s](int c, int64_t index, const double *values) {
    push_double_block(s, c, index, values);
  });
}

// sums[lane] = the samples [from, to) of each lane, from clipped at 0:
// the rows widened into 32-bit lanes, emptied every 2^23 rows, before
// samples of up to 255 could reach the sign bit (AVX2 converts only signed
// 32-bit lanes to doubles).
template <uint32_t Bytes>
void sum_frames(const Rows<Bytes> &rows, int64_t from, int64_t to, double *sums) {
  constexpr int64_t run = int64_t{1} << 23;
  std::fill(sums, sums + lanes, 0.0);
  for (int64_t start = std::max<int64_t>(from, 0); start < to; start += run) {
    __m256i total[8];
    for (__m256i &t : total) t = _mm256_setzero_si256();
    const int64_t stop = std::min(to, start + run);
    for (int64_t f = start; f < stop; ++f) {
      if (f + fetch_ahead < stop) {
        const uint8_t *later = rows.base + static_cast<size_t>(f + fetch_ahead) * rows.stride;
        _mm_prefetch(reinterpret_cast<const char *>(later), _MM_HINT_T0);
      }
      const Row x = rows.at(f);
      const __m128i quarters[4] = {
          _mm256_castsi256_si128(x.low), _mm256_extracti128_si256(x.low, 1),
          _mm256_castsi256_si128(x.high), _mm256_extracti128_si256(x.high, 1)};
      for (int q = 0; q < 4; ++q) {
        total[2 * q] = _mm256_add_epi32(total[2 * q], _mm256_cvtepu8_epi32(quarters[q]));
        total[2 * q + 1] = _mm256_add_epi32(total[2 * q + 1],
                                            _mm256_cvtepu8_epi32(_mm_srli_si128(quarters[q], 8)));
      }
    }
    for (int q = 0; q < 8; ++q) {
      double *out = sums + width * q;
      const __m256d low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(total[q]));
      const __m256d high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(total[q], 1));
      _mm256_storeu_pd(out, _mm256_add_pd(_mm256_loadu_pd(out), low));
      _mm256_storeu_pd(out + 4, _mm256_add_pd(_mm256_loadu_pd(out + 4), high));
    }
  }
}

template <uint32_t Bytes>
void correlate(const State &s, const Interleaved &series, uint64_t first, uint64_t end) {
  const Rows<Bytes> rows{series.first, series.stride, static_cast<int64_t>(end),
                         std::min<uint32_t>(series.lanes, lanes)};
  const bool second_line =
      Bytes == 2 || (reinterpret_cast<uintptr_t>(series.first) | series.stride) % 64 != 0;
  if (first > 0) {
    seed(s, static_cast<int64_t>(first),
         [&rows](int64_t from, int64_t to, double *out) { sum_frames(rows, from, to, out); });
  }
  for (uint64_t f0 = first; f0 < end; f0 += band) {
    run_band(s, rows, static_cast<int64_t>(f0), second_line);
  }
}

}  // namespace

size_t SegmentsBuild::avx_vnni_bytes(int32_t n_channels) {
  return segments::Layout(n_channels).bytes;
}

void SegmentsBuild::avx_vnni(uint8_t *arena, int32_t channels, const Interleaved &series,
                             uint64_t first, uint64_t end, double *g, uint64_t *sums) {
  const State s(arena, channels);
  if (series.value_bytes == 2) {
    correlate<2>(s, series, first, end);
  } else {
    correlate<1>(s, series, first, end);
  }
  gather<width>(s, series.lanes, g, sums);
}

}  // namespace fova::multi_tau
