// The segmented multi-tau engine (multi_tau_segments.h), compiled for
// AVX-512 BW and VNNI: this file alone is, and it runs only where the
// processor has them.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "correlators/multi_tau_segments.h"
#include "correlators/multi_tau_segments_kernels.h"
#include "correlators/multi_tau_segments_state.h"

namespace fova::multi_tau {
namespace {

using namespace segments;
constexpr int groups = 4;  // of 16 lanes

// The rows of a tile: frame f's samples as 64 bytes, zero outside [0, end).
template <uint32_t Bytes>
struct Rows {
  const uint8_t *base;
  size_t stride;
  int64_t end;
  __mmask64 mask;  // the tile's lanes

  __m512i at(int64_t f) const {
    if (f < 0 || f >= end) return _mm512_setzero_si512();
    const uint8_t *p = base + static_cast<size_t>(f) * stride;
    if constexpr (Bytes == 1) {
      // A masked load that crosses a line is slow on some processors, and
      // snap rows do: a whole tile takes a plain one.
      return mask == ~__mmask64{0} ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi8(mask, p);
    } else {
      // Samples of at most 255 in 16 bits: the low bytes.
      const bool whole = mask == ~__mmask64{0};
      const __m512i low =
          whole ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi16(static_cast<__mmask32>(mask), p);
      const __m512i high =
          whole ? _mm512_loadu_si512(p + 64)
                : _mm512_maskz_loadu_epi16(static_cast<__mmask32>(mask >> 32), p + 64);
      return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi16_epi8(low)),
                                _mm512_cvtepi16_epi8(high), 1);
    }
  }
};

// Rows a, b, c, d of the four segments into row `out` of the four groups'
// layouts (layout_rows apart), each lane's bytes as x - 128: group m, lane
// l is series_of_channel0<16>(m, l).
inline void lay_out(__m512i a, __m512i b, __m512i c, __m512i d, __m512i *out) {
  const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x80));
  const __m512i ab_low = _mm512_unpacklo_epi8(a, b), ab_high = _mm512_unpackhi_epi8(a, b);
  const __m512i cd_low = _mm512_unpacklo_epi8(c, d), cd_high = _mm512_unpackhi_epi8(c, d);
  out[0] = _mm512_xor_si512(_mm512_unpacklo_epi16(ab_low, cd_low), flip);
  out[layout_rows] = _mm512_xor_si512(_mm512_unpackhi_epi16(ab_low, cd_low), flip);
  out[2 * layout_rows] = _mm512_xor_si512(_mm512_unpacklo_epi16(ab_high, cd_high), flip);
  out[3 * layout_rows] = _mm512_xor_si512(_mm512_unpackhi_epi16(ab_high, cd_high), flip);
}

// Two rows of 64 16-bit blocks (the two segments) into row `out` of the
// four groups' layouts (`stride` rows apart): group m, lane l is
// series_of_level<16>(m, l).
inline void lay_out_level(const int16_t *a, const int16_t *b, __m512i *out, size_t stride) {
  for (int h = 0; h < 2; ++h) {
    const __m512i x = _mm512_load_si512(a + 32 * h), y = _mm512_load_si512(b + 32 * h);
    out[(2 * h) * stride] = _mm512_unpacklo_epi16(x, y);
    out[(2 * h + 1) * stride] = _mm512_unpackhi_epi16(x, y);
  }
}

// 64-bit sums[k][lane] += the 32-bit acc[k], plus `extra`[lane] when given.
inline void empty_into(const __m512i *acc, int count, const __m512i *extra, int64_t *sums) {
  for (int k = 0; k < count; ++k) {
    auto *s = reinterpret_cast<__m512i *>(sums + 16 * k);
    __m512i low = _mm512_cvtepi32_epi64(_mm512_castsi512_si256(acc[k]));
    __m512i high = _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(acc[k], 1));
    if (extra != nullptr) {
      low = _mm512_add_epi64(low, extra[0]);
      high = _mm512_add_epi64(high, extra[1]);
    }
    s[0] = _mm512_add_epi64(s[0], low);
    s[1] = _mm512_add_epi64(s[1], high);
  }
}

// A block of level c >= 7, index `index`, with the products of the blocks
// 9 ... 16 before it; odd blocks and the one before them make the next
// level's block.
void push_double_block(const State &s, int c, int64_t index, const double *values) {
  double *sums = s.double_lag_sums(c);
  for (int j = 0; j < 8; ++j) {
    const double *before = s.double_block(c, index - 9 - j);
    for (int k = 0; k < lanes; k += 8) {
      const __m512d sum = _mm512_load_pd(sums + j * lanes + k);
      _mm512_store_pd(sums + j * lanes + k,
                      _mm512_fmadd_pd(_mm512_load_pd(values + k), _mm512_load_pd(before + k), sum));
    }
  }
  std::memcpy(s.double_block(c, index), values, lanes * sizeof(double));
  if (c + 1 < s.channels && index % 2 == 1) {
    alignas(64) double pair[lanes];
    const double *older = s.double_block(c, index - 1);
    for (int k = 0; k < lanes; k += 8) {
      _mm512_store_pd(pair + k,
                      _mm512_add_pd(_mm512_load_pd(older + k), _mm512_load_pd(values + k)));
    }
    push_double_block(s, c + 1, index / 2, pair);
  }
}

// Inlined into the loop over bands, where the state and rows are locals:
// the compiler then knows that no store into the layout changes them, and
// keeps them in registers.
template <uint32_t Bytes>
[[gnu::always_inline]] inline void run_band(const State &s, const Rows<Bytes> &rows, int64_t f0,
                                            bool second_line) {
  __m512i *const v0 = reinterpret_cast<__m512i *>(s.layout0) + history;
  for (int r = -history; r < 0; ++r) {
    lay_out(rows.at(f0 + r), rows.at(f0 + segment + r), rows.at(f0 + 2 * segment + r),
            rows.at(f0 + 3 * segment + r), v0 + r);
  }
  const int64_t level1_first = f0 / 2;
  for (int r = 0; r < segment; r += 2) {
    fetch_rows_ahead(rows.base, rows.stride, 64 * Bytes, rows.end, f0, r, second_line);
    __m512i x[4], y[4];
    for (int j = 0; j < 4; ++j) {
      x[j] = rows.at(f0 + j * segment + r);
      y[j] = rows.at(f0 + j * segment + r + 1);
    }
    lay_out(x[0], x[1], x[2], x[3], v0 + r);
    lay_out(y[0], y[1], y[2], y[3], v0 + r + 1);
    if (s.levels == 0) continue;
    for (int j = 0; j < 4; ++j) {
      int16_t *out = s.block(1, level1_first + j * segment / 2 + r / 2);
      const __m512i low = _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(x[j])),
                                           _mm512_cvtepu8_epi16(_mm512_castsi512_si256(y[j])));
      const __m512i high =
          _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(x[j], 1)),
                           _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(y[j], 1)));
      _mm512_store_si512(out, low);
      _mm512_store_si512(out + 32, high);
    }
  }

  alignas(64) __m512i acc[17];
  for (int m = 0; m < groups; ++m) {
    std::memset(acc, 0, sizeof acc);
    const __m512i *v = reinterpret_cast<const __m512i *>(s.layout0) + m * layout_rows + history;
    segments::channel0_rows(v, v + segment, acc);
    // x y = x (y - 128) + 128 x, in 64 bits.
    const __m512i extra[2] = {
        _mm512_slli_epi64(_mm512_cvtepi32_epi64(_mm512_castsi512_si256(acc[16])), 7),
        _mm512_slli_epi64(_mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(acc[16], 1)), 7)};
    empty_into(acc, 16, extra, s.sums0 + m * 16 * 16);
    empty_into(acc + 16, 1, nullptr, s.pixel_sums + m * 16);
  }
  if (s.levels == 0) return;

  // Levels 2 ... 6 from the pairs of the level below; the blocks the series
  // does not complete are zero.
  for (int c = 2; c <= s.levels; ++c) {
    const int64_t first = f0 >> c;
    for (int b = 0; b < band_blocks(c); ++b) {
      const int16_t *older = s.block(c - 1, 2 * (first + b));
      const int16_t *newer = s.block(c - 1, 2 * (first + b) + 1);
      int16_t *out = s.block(c, first + b);
      for (int h = 0; h < 2; ++h) {
        _mm512_store_si512(out + 32 * h, _mm512_add_epi16(_mm512_load_si512(older + 32 * h),
                                                          _mm512_load_si512(newer + 32 * h)));
      }
    }
  }
  zero_incomplete_blocks(s, f0, rows.end);
  for (int c = 1; c <= s.levels; ++c) {
    const int half = band_blocks(c) / 2;
    const size_t stride = size_t(half) + history;
    const int64_t first = f0 >> c;
    __m512i *const vl = reinterpret_cast<__m512i *>(s.layout_levels) + history;
    for (int r = -history; r < half; ++r) {
      lay_out_level(s.block(c, first + r), s.block(c, first + half + r), vl + r, stride);
    }
    for (int m = 0; m < groups; ++m) {
      std::memset(acc, 0, 8 * sizeof(__m512i));
      const __m512i *v = reinterpret_cast<const __m512i *>(s.layout_levels) + m * stride + history;
      segments::level_rows(v, v + half, acc);
      empty_into(acc, 8, nullptr, s.level_sums + ((c - 1) * groups + m) * 8 * 16);
    }
  }

  // Level 7 on, in doubles, from the pairs of level 6.
  double_levels(s, f0, rows.end, [&s](int c, int64_t index, const double *values) {
    push_double_block(s, c, index, values);
  });
}

// sums[lane] = the samples [from, to) of each lane, from clipped at 0:
// the rows widened into 32-bit lanes, emptied every 2^24 rows, before
// samples of up to 255 could fill them.
template <uint32_t Bytes>
void sum_frames(const Rows<Bytes> &rows, int64_t from, int64_t to, double *sums) {
  constexpr int64_t run = int64_t{1} << 24;
  std::fill(sums, sums + lanes, 0.0);
  for (int64_t start = std::max<int64_t>(from, 0); start < to; start += run) {
    __m512i total[4] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512(),
                        _mm512_setzero_si512()};
    const int64_t stop = std::min(to, start + run);
    for (int64_t f = start; f < stop; ++f) {
      if (f + fetch_ahead < stop) {
        const uint8_t *later = rows.base + static_cast<size_t>(f + fetch_ahead) * rows.stride;
        _mm_prefetch(reinterpret_cast<const char *>(later), _MM_HINT_T0);
      }
      const __m512i x = rows.at(f);
      total[0] = _mm512_add_epi32(total[0], _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(x, 0)));
      total[1] = _mm512_add_epi32(total[1], _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(x, 1)));
      total[2] = _mm512_add_epi32(total[2], _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(x, 2)));
      total[3] = _mm512_add_epi32(total[3], _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(x, 3)));
    }
    for (int q = 0; q < 4; ++q) {
      double *out = sums + 16 * q;
      const __m512d low = _mm512_cvtepu32_pd(_mm512_castsi512_si256(total[q]));
      const __m512d high = _mm512_cvtepu32_pd(_mm512_extracti64x4_epi64(total[q], 1));
      _mm512_store_pd(out, _mm512_add_pd(_mm512_load_pd(out), low));
      _mm512_store_pd(out + 8, _mm512_add_pd(_mm512_load_pd(out + 8), high));
    }
  }
}

template <uint32_t Bytes>
void correlate(const State &s, const Interleaved &series, uint64_t first, uint64_t end) {
  const Rows<Bytes> rows{series.first, series.stride, static_cast<int64_t>(end),
                         series.lanes >= 64 ? ~__mmask64{0} : (__mmask64{1} << series.lanes) - 1};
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

size_t SegmentsBuild::avx512_vnni_bytes(int32_t n_channels) { return Layout(n_channels).bytes; }

void SegmentsBuild::avx512_vnni(uint8_t *arena, int32_t channels, const Interleaved &series,
                                uint64_t first, uint64_t end, double *g, uint64_t *sums) {
  const State s(arena, channels);
  if (series.value_bytes == 2) {
    correlate<2>(s, series, first, end);
  } else {
    correlate<1>(s, series, first, end);
  }
  gather<16>(s, series.lanes, g, sums);
}

}  // namespace fova::multi_tau
