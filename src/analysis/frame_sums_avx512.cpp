// The 8-bit frame sums for AVX-512 BW with VNNI. A strip of 64 pixels keeps
// its sums in registers over a block of frames, so the inner loop only
// loads the frames: vpdpbusd adds byte j of each 32-bit lane (times one)
// into the sum of that pixel, and p * (p - 128), with p - 128 as the signed
// operand, into its squares; p * p is that plus 128 p, exact in integers.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "analysis/frame_sums.h"
#include "analysis/frame_sums_paths.h"

namespace fova {
namespace {

constexpr uint32_t strip_pixels = 64;
constexpr uint32_t max_strips = sum_window / strip_pixels;
// A 32-bit lane holds 65,536 frames of p * (p - 128), at most 16,129 each
// (and at least -4,096), and of p.
constexpr uint32_t run_frames = 65536;

// Lane i of sum[j] and squares[j] belongs to pixel 4 i + j of the strip.
struct StripSums {
  __m512i sum[4];
  __m512i squares[4];
};

// The small loops are unrolled so that the sums stay in registers.
template <int Strips>
inline void add_block(const uint8_t *row, size_t stride, uint32_t frames, const __mmask64 *loads,
                      StripSums *acc) {
  __m512i s[Strips][4], q[Strips][4];
#pragma GCC unroll 8
  for (int n = 0; n < Strips; ++n) {
#pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) {
      s[n][j] = acc[n].sum[j];
      q[n][j] = acc[n].squares[j];
    }
  }
  const __m512i one[4] = {_mm512_set1_epi32(1), _mm512_set1_epi32(1 << 8),
                          _mm512_set1_epi32(1 << 16), _mm512_set1_epi32(1 << 24)};
  constexpr __mmask64 byte[4] = {0x1111111111111111, 0x2222222222222222, 0x4444444444444444,
                                 0x8888888888888888};
  const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x80));
  // The same strip of the next block, which the strided reads would
  // otherwise wait for line by line.
  const size_t ahead = stride * sum_block_frames;
  for (uint32_t f = 0; f < frames; ++f, row += stride) {
#pragma GCC unroll 8
    for (int n = 0; n < Strips; ++n) {
      const uint8_t *const at = row + n * strip_pixels;
      _mm_prefetch(reinterpret_cast<const char *>(at + ahead), _MM_HINT_T0);
      const __m512i v = _mm512_maskz_loadu_epi8(loads[n], at);
#pragma GCC unroll 8
      for (int j = 0; j < 4; ++j) s[n][j] = _mm512_dpbusd_epi32(s[n][j], v, one[j]);
      const __m512i centred = _mm512_xor_si512(v, flip);
#pragma GCC unroll 8
      for (int j = 0; j < 4; ++j) {
        q[n][j] = _mm512_dpbusd_epi32(q[n][j], _mm512_maskz_mov_epi8(byte[j], v), centred);
      }
    }
  }
#pragma GCC unroll 8
  for (int n = 0; n < Strips; ++n) {
#pragma GCC unroll 8
    for (int j = 0; j < 4; ++j) {
      acc[n].sum[j] = s[n][j];
      acc[n].squares[j] = q[n][j];
    }
  }
}

void add_8bit(const SnapFrames &snap, uint32_t first, uint32_t width, uint64_t *sum,
              uint64_t *squares) {
  const size_t stride = snap.frame_bytes();
  const uint32_t strips = (width + strip_pixels - 1) / strip_pixels;
  __mmask64 loads[max_strips];
  std::fill(loads, loads + strips, ~__mmask64{0});
  if (width % strip_pixels != 0) loads[strips - 1] = (__mmask64{1} << (width % strip_pixels)) - 1;
  StripSums acc[max_strips];
  for (uint32_t r0 = 0; r0 < snap.frames; r0 += run_frames) {
    const uint32_t end = r0 + std::min(run_frames, snap.frames - r0);
    for (uint32_t n = 0; n < strips; ++n) {
      for (int j = 0; j < 4; ++j) acc[n].sum[j] = acc[n].squares[j] = _mm512_setzero_si512();
    }
    for (uint32_t b0 = r0; b0 < end; b0 += sum_block_frames) {
      const uint32_t frames = std::min(sum_block_frames, end - b0);
      const uint8_t *row = snap.at(b0, first);
      uint32_t n = 0;
      for (; n + 2 <= strips; n += 2) {
        add_block<2>(row + n * strip_pixels, stride, frames, loads + n, acc + n);
      }
      if (n < strips) add_block<1>(row + n * strip_pixels, stride, frames, loads + n, acc + n);
    }
    for (uint32_t n = 0; n < strips; ++n) {
      alignas(64) int32_t s[4][16], q[4][16];
      for (int j = 0; j < 4; ++j) {
        _mm512_store_si512(s[j], acc[n].sum[j]);
        _mm512_store_si512(q[j], acc[n].squares[j]);
      }
      for (uint32_t i = 0; i < 16; ++i) {
        for (uint32_t j = 0; j < 4; ++j) {
          const uint32_t k = n * strip_pixels + 4 * i + j;
          if (k >= width) break;
          sum[k] += static_cast<uint64_t>(s[j][i]);
          squares[k] += static_cast<uint64_t>(int64_t{q[j][i]} + 128 * int64_t{s[j][i]});
        }
      }
    }
  }
}

}  // namespace

void add_8bit_avx512_vnni(const SnapFrames &snap, uint32_t first, uint32_t width, uint64_t *sum,
                          uint64_t *squares) {
  // Measured beside a loop without them, the one with the squares reads
  // as fast or faster, so the sums alone come from it too.
  uint64_t unused[sum_window] = {};
  add_8bit(snap, first, width, sum, squares != nullptr ? squares : unused);
}

}  // namespace fova
