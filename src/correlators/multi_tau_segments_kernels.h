// The inner loops of the segmented multi-tau engine (multi_tau_segments.h)
// in assembly: with intrinsics the compilers keep fewer of the seventeen
// accumulators in registers than there are, and spill them in the loop,
// which then runs two to three times slower. Only for the file compiled
// with AVX-512 BW and VNNI.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace fova::multi_tau::segments {

// One lag of the channel-0 loop: the row `Lag` rows back (at byte offset
// Back) times the unsigned row r into accumulator `Now`, and times row r + 1
// into accumulator `Next` (its lag Lag + 1).
#define FOVA_LAG_PAIR(Back, Now, Next)    \
  "vmovdqa64 " #Back                      \
  "(%0), %%zmm28\n\t"                     \
  "vpdpbusd %%zmm28, %%zmm26, %%zmm" #Now \
  "\n\t"                                  \
  "vpdpbusd %%zmm28, %%zmm27, %%zmm" #Next "\n\t"
#define FOVA_LOAD(Offset, Reg) "vmovdqa64 " #Offset "(%1), %%zmm" #Reg "\n\t"
#define FOVA_STORE(Offset, Reg) "vmovdqa64 %%zmm" #Reg ", " #Offset "(%1)\n\t"

// acc[k] (k < 16) += the products of the rows [v, end) with the rows k + 1
// before them, the rows as stored (x - 128, signed) and the later one of
// each pair taken back to x; acc[16] += the sums of the rows' x, which
// restore the exact products: x y = x (y - 128) + 128 x. Two rows a step,
// so end - v is even; the 16 rows before v are read.
inline void channel0_rows(const __m512i *v, const __m512i *end, __m512i *acc) {
  const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x80));
  const __m512i ones = _mm512_set1_epi8(1);
  asm volatile(
      FOVA_LOAD(0, 0) FOVA_LOAD(64, 1) FOVA_LOAD(128, 2) FOVA_LOAD(192, 3)
      FOVA_LOAD(256, 4) FOVA_LOAD(320, 5) FOVA_LOAD(384, 6) FOVA_LOAD(448, 7)
      FOVA_LOAD(512, 8) FOVA_LOAD(576, 9) FOVA_LOAD(640, 10) FOVA_LOAD(704, 11)
      FOVA_LOAD(768, 12) FOVA_LOAD(832, 13) FOVA_LOAD(896, 14) FOVA_LOAD(960, 15)
      FOVA_LOAD(1024, 16)
      "1:\n\t"
      "vmovdqa64 (%0), %%zmm25\n\t"         // row r as stored
      "vmovdqa64 64(%0), %%zmm24\n\t"       // row r + 1 as stored
      "vpxord %3, %%zmm25, %%zmm26\n\t"     // row r as x
      "vpxord %3, %%zmm24, %%zmm27\n\t"     // row r + 1 as x
      "vpdpbusd %4, %%zmm26, %%zmm16\n\t"
      "vpdpbusd %4, %%zmm27, %%zmm16\n\t"
      "vpdpbusd %%zmm25, %%zmm27, %%zmm0\n\t"  // row r + 1 at lag 1
      FOVA_LAG_PAIR(-64, 0, 1) FOVA_LAG_PAIR(-128, 1, 2) FOVA_LAG_PAIR(-192, 2, 3)
      FOVA_LAG_PAIR(-256, 3, 4) FOVA_LAG_PAIR(-320, 4, 5) FOVA_LAG_PAIR(-384, 5, 6)
      FOVA_LAG_PAIR(-448, 6, 7) FOVA_LAG_PAIR(-512, 7, 8) FOVA_LAG_PAIR(-576, 8, 9)
      FOVA_LAG_PAIR(-640, 9, 10) FOVA_LAG_PAIR(-704, 10, 11) FOVA_LAG_PAIR(-768, 11, 12)
      FOVA_LAG_PAIR(-832, 12, 13) FOVA_LAG_PAIR(-896, 13, 14) FOVA_LAG_PAIR(-960, 14, 15)
      "vmovdqa64 -1024(%0), %%zmm28\n\t"    // lag 16 of row r only
      "vpdpbusd %%zmm28, %%zmm26, %%zmm15\n\t"
      "add $128, %0\n\t"
      "cmp %2, %0\n\t"
      "jne 1b\n\t"
      FOVA_STORE(0, 0) FOVA_STORE(64, 1) FOVA_STORE(128, 2) FOVA_STORE(192, 3)
      FOVA_STORE(256, 4) FOVA_STORE(320, 5) FOVA_STORE(384, 6) FOVA_STORE(448, 7)
      FOVA_STORE(512, 8) FOVA_STORE(576, 9) FOVA_STORE(640, 10) FOVA_STORE(704, 11)
      FOVA_STORE(768, 12) FOVA_STORE(832, 13) FOVA_STORE(896, 14) FOVA_STORE(960, 15)
      FOVA_STORE(1024, 16)
      : "+r"(v)
      : "r"(acc), "r"(end), "v"(flip), "v"(ones)
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
        "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm24", "xmm25", "xmm26", "xmm27",
        "xmm28", "cc", "memory");
}

// One lag of a level's loop: the row Back bytes back times row r into
// accumulator `Now` and times row r + 1 into `Next`.
#define FOVA_LEVEL_PAIR(Back, Now, Next)  \
  "vmovdqa64 " #Back                      \
  "(%0), %%zmm26\n\t"                     \
  "vpdpwssd %%zmm26, %%zmm24, %%zmm" #Now \
  "\n\t"                                  \
  "vpdpwssd %%zmm26, %%zmm25, %%zmm" #Next "\n\t"

// acc[k] (k < 8) += the products of the rows [v, end) of 16-bit pairs with
// the rows 9 + k before them. Two rows a step, so end - v is even; the 16
// rows before v are read.
inline void level_rows(const __m512i *v, const __m512i *end, __m512i *acc) {
  asm volatile(
      FOVA_LOAD(0, 0) FOVA_LOAD(64, 1) FOVA_LOAD(128, 2) FOVA_LOAD(192, 3)
      FOVA_LOAD(256, 4) FOVA_LOAD(320, 5) FOVA_LOAD(384, 6) FOVA_LOAD(448, 7)
      "1:\n\t"
      "vmovdqa64 (%0), %%zmm24\n\t"
      "vmovdqa64 64(%0), %%zmm25\n\t"
      "vmovdqa64 -512(%0), %%zmm26\n\t"     // 8 back: lag 9 of row r + 1 only
      "vpdpwssd %%zmm26, %%zmm25, %%zmm0\n\t"
      FOVA_LEVEL_PAIR(-576, 0, 1) FOVA_LEVEL_PAIR(-640, 1, 2) FOVA_LEVEL_PAIR(-704, 2, 3)
      FOVA_LEVEL_PAIR(-768, 3, 4) FOVA_LEVEL_PAIR(-832, 4, 5) FOVA_LEVEL_PAIR(-896, 5, 6)
      FOVA_LEVEL_PAIR(-960, 6, 7)
      "vmovdqa64 -1024(%0), %%zmm26\n\t"    // 16 back: lag 16 of row r only
      "vpdpwssd %%zmm26, %%zmm24, %%zmm7\n\t"
      "add $128, %0\n\t"
      "cmp %2, %0\n\t"
      "jne 1b\n\t"
      FOVA_STORE(0, 0) FOVA_STORE(64, 1) FOVA_STORE(128, 2) FOVA_STORE(192, 3)
      FOVA_STORE(256, 4) FOVA_STORE(320, 5) FOVA_STORE(384, 6) FOVA_STORE(448, 7)
      : "+r"(v)
      : "r"(acc), "r"(end)
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm24", "xmm25", "xmm26",
        "cc", "memory");
}

#undef FOVA_LAG_PAIR
#undef FOVA_LEVEL_PAIR
#undef FOVA_LOAD
#undef FOVA_STORE

}  // namespace fova::multi_tau::segments
