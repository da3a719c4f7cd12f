// The inner loops of the segmented multi-tau engine's AVX-VNNI build
// (multi_tau_segments_avx_vnni.cpp) in assembly: with intrinsics GCC copies
// each accumulator of the VEX vpdpbusd to another register and back at
// every step and keeps the constants on the stack, which doubles the loop.
// Only for the file compiled with AVX2 and AVX-VNNI; {vex} keeps the
// encoding the processors without AVX-512 have.
#pragma once

#include <immintrin.h>

namespace fova::multi_tau::segments {
namespace {

// One product of a loop: the row `Offset` bytes from the step's first row
// times register `Row` into accumulator `Acc`.
#define FOVA_DP(Op, Offset, Row, Acc) \
  "%{vex%} " Op " " #Offset "(%0), %%ymm" #Row ", %%ymm" #Acc "\n\t"
#define FOVA_LOAD(Offset, Reg) "vmovdqa " #Offset "(%1), %%ymm" #Reg "\n\t"
#define FOVA_STORE(Offset, Reg) "vmovdqa %%ymm" #Reg ", " #Offset "(%1)\n\t"
// Lags 9 ... 16 of rows r and r + 1 (registers 11 and 12) into
// accumulators 0 ... 7.
// Laid out by hand: clang-format breaks a macro of many lines differently
// at each run.
// clang-format off
#define FOVA_FAR_LAGS(Op)                                                    \
  FOVA_DP(Op, -288, 11, 0) FOVA_DP(Op, -320, 11, 1) FOVA_DP(Op, -352, 11, 2) \
  FOVA_DP(Op, -384, 11, 3) FOVA_DP(Op, -416, 11, 4) FOVA_DP(Op, -448, 11, 5) \
  FOVA_DP(Op, -480, 11, 6) FOVA_DP(Op, -512, 11, 7) FOVA_DP(Op, -256, 12, 0) \
  FOVA_DP(Op, -288, 12, 1) FOVA_DP(Op, -320, 12, 2) FOVA_DP(Op, -352, 12, 3) \
  FOVA_DP(Op, -384, 12, 4) FOVA_DP(Op, -416, 12, 5) FOVA_DP(Op, -448, 12, 6) \
  FOVA_DP(Op, -480, 12, 7)
// clang-format on
#define FOVA_STEP "add $64, %0\n\tcmp %2, %0\n\tjne 1b\n\t"

// acc[k] (k < 8) += the products of the rows [v, end) with the rows k + 1
// before them, the rows as stored (x - 128, signed) and the later one of
// each pair taken back to x; acc[8] += the sums of the rows' x, which
// restore the exact products: x y = x (y - 128) + 128 x. Two rows a step,
// so end - v is even; the 8 rows before v are read.
inline void channel0_near(const __m256i *v, const __m256i *end, __m256i *acc) {
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i ones = _mm256_set1_epi8(1);
  asm volatile(
      FOVA_LOAD(0, 0) FOVA_LOAD(32, 1) FOVA_LOAD(64, 2) FOVA_LOAD(96, 3) FOVA_LOAD(128, 4)
      FOVA_LOAD(160, 5) FOVA_LOAD(192, 6) FOVA_LOAD(224, 7) FOVA_LOAD(256, 8)
      "1:\n\t"
      "vpxor (%0), %3, %%ymm11\n\t"    // row r as x
      "vpxor 32(%0), %3, %%ymm12\n\t"  // row r + 1 as x
      "%{vex%} vpdpbusd %4, %%ymm11, %%ymm8\n\t"
      FOVA_DP("vpdpbusd", -32, 11, 0) FOVA_DP("vpdpbusd", -64, 11, 1)
      FOVA_DP("vpdpbusd", -96, 11, 2) FOVA_DP("vpdpbusd", -128, 11, 3)
      FOVA_DP("vpdpbusd", -160, 11, 4) FOVA_DP("vpdpbusd", -192, 11, 5)
      FOVA_DP("vpdpbusd", -224, 11, 6) FOVA_DP("vpdpbusd", -256, 11, 7)
      "%{vex%} vpdpbusd %4, %%ymm12, %%ymm8\n\t"
      FOVA_DP("vpdpbusd", 0, 12, 0) FOVA_DP("vpdpbusd", -32, 12, 1)
      FOVA_DP("vpdpbusd", -64, 12, 2) FOVA_DP("vpdpbusd", -96, 12, 3)
      FOVA_DP("vpdpbusd", -128, 12, 4) FOVA_DP("vpdpbusd", -160, 12, 5)
      FOVA_DP("vpdpbusd", -192, 12, 6) FOVA_DP("vpdpbusd", -224, 12, 7)
      FOVA_STEP
      FOVA_STORE(0, 0) FOVA_STORE(32, 1) FOVA_STORE(64, 2) FOVA_STORE(96, 3) FOVA_STORE(128, 4)
      FOVA_STORE(160, 5) FOVA_STORE(192, 6) FOVA_STORE(224, 7) FOVA_STORE(256, 8)
      : "+r"(v)
      : "r"(acc), "r"(end), "x"(flip), "x"(ones)
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm11", "xmm12",
        "cc", "memory");
}

// As channel0_near for the rows 9 ... 16 before them, without the sums;
// the 16 rows before v are read.
inline void channel0_far(const __m256i *v, const __m256i *end, __m256i *acc) {
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  asm volatile(
      FOVA_LOAD(0, 0) FOVA_LOAD(32, 1) FOVA_LOAD(64, 2) FOVA_LOAD(96, 3) FOVA_LOAD(128, 4)
      FOVA_LOAD(160, 5) FOVA_LOAD(192, 6) FOVA_LOAD(224, 7)
      "1:\n\t"
      "vpxor (%0), %3, %%ymm11\n\t"
      "vpxor 32(%0), %3, %%ymm12\n\t"
      FOVA_FAR_LAGS("vpdpbusd")
      FOVA_STEP
      FOVA_STORE(0, 0) FOVA_STORE(32, 1) FOVA_STORE(64, 2) FOVA_STORE(96, 3) FOVA_STORE(128, 4)
      FOVA_STORE(160, 5) FOVA_STORE(192, 6) FOVA_STORE(224, 7)
      : "+r"(v)
      : "r"(acc), "r"(end), "x"(flip)
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm11", "xmm12", "cc",
        "memory");
}

// acc[k] (k < 8) += the products of the rows [v, end) of 16-bit pairs with
// the rows 9 + k before them. Two rows a step, so end - v is even; the 16
// rows before v are read.
inline void level_rows(const __m256i *v, const __m256i *end, __m256i *acc) {
  asm volatile(
      FOVA_LOAD(0, 0) FOVA_LOAD(32, 1) FOVA_LOAD(64, 2) FOVA_LOAD(96, 3) FOVA_LOAD(128, 4)
      FOVA_LOAD(160, 5) FOVA_LOAD(192, 6) FOVA_LOAD(224, 7)
      "1:\n\t"
      "vmovdqa (%0), %%ymm11\n\t"
      "vmovdqa 32(%0), %%ymm12\n\t"
      FOVA_FAR_LAGS("vpdpwssd")
      FOVA_STEP
      FOVA_STORE(0, 0) FOVA_STORE(32, 1) FOVA_STORE(64, 2) FOVA_STORE(96, 3) FOVA_STORE(128, 4)
      FOVA_STORE(160, 5) FOVA_STORE(192, 6) FOVA_STORE(224, 7)
      : "+r"(v)
      : "r"(acc), "r"(end)
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm11", "xmm12", "cc",
        "memory");
}

#undef FOVA_DP
#undef FOVA_LOAD
#undef FOVA_STORE
#undef FOVA_STEP
#undef FOVA_FAR_LAGS

}  // namespace
}  // namespace fova::multi_tau::segments
