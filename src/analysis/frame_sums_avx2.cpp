// The 8-bit frame sums for AVX2, for processors without AVX-512. A strip of
// 32 pixels keeps its sums in registers over a block of frames: the values
// widened to 16 bits add into 16-bit sums, which are widened into 32-bit
// ones every 256 frames, and their squares, which fit 16 bits, widened and
// added into 32-bit ones; those go into the 64-bit totals every 65,536
// frames. Pixels past the last whole strip are summed one by one.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "analysis/frame_sums.h"
#include "analysis/frame_sums_paths.h"

namespace fova {
namespace {

constexpr uint32_t strip_pixels = 32;
constexpr uint32_t max_strips = sum_window / strip_pixels;
// 256 values of at most 255 fit a 16-bit lane, 65,536 squares of at most
// 65,025 a 32-bit one.
constexpr uint32_t narrow_frames = 256;
constexpr uint32_t run_frames = 65536;
static_assert(narrow_frames % sum_block_frames == 0 && run_frames % narrow_frames == 0);

// Pixel i of a strip: sum16[i / 16], lane i % 16. The 32-bit lanes come
// from unpacking the 16-bit ones within each 128-bit half: register j
// holds pixels 16 (j / 2) + 4 (j % 2) + {0 ... 3, 8 ... 11}.
struct StripSums {
  __m256i sum16[2];
  __m256i sum32[4];
  __m256i squares[4];
};

uint32_t pixel_of(uint32_t j, uint32_t i) {
  return 16 * (j / 2) + 4 * (j % 2) + i % 4 + 8 * (i / 4);
}

template <bool Squares>
void add_block(const uint8_t *row, size_t stride, uint32_t frames, StripSums &acc) {
  __m256i s0 = acc.sum16[0], s1 = acc.sum16[1];
  __m256i q0 = acc.squares[0], q1 = acc.squares[1], q2 = acc.squares[2], q3 = acc.squares[3];
  const __m256i zero = _mm256_setzero_si256();
  // The same strip of the next block, which the strided reads would
  // otherwise wait for line by line.
  const size_t ahead = stride * sum_block_frames;
  for (uint32_t f = 0; f < frames; ++f, row += stride) {
    _mm_prefetch(reinterpret_cast<const char *>(row + ahead), _MM_HINT_T0);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row));
    const __m256i lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v));
    const __m256i hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1));
    s0 = _mm256_add_epi16(s0, lo);
    s1 = _mm256_add_epi16(s1, hi);
    if constexpr (!Squares) continue;
    const __m256i lo2 = _mm256_mullo_epi16(lo, lo), hi2 = _mm256_mullo_epi16(hi, hi);
    q0 = _mm256_add_epi32(q0, _mm256_unpacklo_epi16(lo2, zero));
    q1 = _mm256_add_epi32(q1, _mm256_unpackhi_epi16(lo2, zero));
    q2 = _mm256_add_epi32(q2, _mm256_unpacklo_epi16(hi2, zero));
    q3 = _mm256_add_epi32(q3, _mm256_unpackhi_epi16(hi2, zero));
  }
  acc.sum16[0] = s0, acc.sum16[1] = s1;
  acc.squares[0] = q0, acc.squares[1] = q1, acc.squares[2] = q2, acc.squares[3] = q3;
}

void widen_sums(StripSums &acc) {
  const __m256i zero = _mm256_setzero_si256();
  for (int h = 0; h < 2; ++h) {
    acc.sum32[2 * h] =
        _mm256_add_epi32(acc.sum32[2 * h], _mm256_unpacklo_epi16(acc.sum16[h], zero));
    acc.sum32[2 * h + 1] =
        _mm256_add_epi32(acc.sum32[2 * h + 1], _mm256_unpackhi_epi16(acc.sum16[h], zero));
    acc.sum16[h] = zero;
  }
}

void add_totals(const StripSums &acc, uint32_t strip, uint64_t *sum, uint64_t *squares) {
  alignas(32) uint32_t s[4][8], q[4][8];
  for (uint32_t j = 0; j < 4; ++j) {
    _mm256_store_si256(reinterpret_cast<__m256i *>(s[j]), acc.sum32[j]);
    _mm256_store_si256(reinterpret_cast<__m256i *>(q[j]), acc.squares[j]);
  }
  for (uint32_t j = 0; j < 4; ++j) {
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t k = strip * strip_pixels + pixel_of(j, i);
      sum[k] += s[j][i];
      squares[k] += q[j][i];
    }
  }
}

template <bool Squares>
void add_strips(const SnapFrames &snap, uint32_t first, uint32_t strips, uint64_t *sum,
                uint64_t *squares) {
  const size_t stride = snap.frame_bytes();
  StripSums acc[max_strips];
  for (uint32_t r0 = 0; r0 < snap.frames; r0 += run_frames) {
    const uint32_t end = r0 + std::min(run_frames, snap.frames - r0);
    for (uint32_t n = 0; n < strips; ++n) acc[n] = StripSums{};
    for (uint32_t b0 = r0; b0 < end; b0 += sum_block_frames) {
      const uint32_t frames = std::min(sum_block_frames, end - b0);
      const uint8_t *row = snap.at(b0, first);
      for (uint32_t n = 0; n < strips; ++n)
        add_block<Squares>(row + n * strip_pixels, stride, frames, acc[n]);
      if ((b0 + frames - r0) % narrow_frames == 0 || b0 + frames == end) {
        for (uint32_t n = 0; n < strips; ++n) widen_sums(acc[n]);
      }
    }
    for (uint32_t n = 0; n < strips; ++n) add_totals(acc[n], n, sum, squares);
  }
}

}  // namespace

void add_8bit_avx2(const SnapFrames &snap, uint32_t first, uint32_t width, uint64_t *sum,
                   uint64_t *squares) {
  // Measured, the squares slow the loop: the sums alone have their own.
  uint64_t unused[sum_window] = {};
  uint64_t *const q = squares != nullptr ? squares : unused;
  const uint32_t strips = width / strip_pixels;
  if (squares != nullptr) {
    add_strips<true>(snap, first, strips, sum, q);
  } else {
    add_strips<false>(snap, first, strips, sum, q);
  }
  for (uint32_t f = 0; f < snap.frames; ++f) {
    const uint8_t *row = snap.at(f, first);
    for (uint32_t k = strips * strip_pixels; k < width; ++k) {
      const uint64_t v = row[k];
      sum[k] += v;
      q[k] += v * v;
    }
  }
}

}  // namespace fova
