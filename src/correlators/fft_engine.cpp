// Radix-4 decimation in frequency (forward) and in time (inverse) on points
// in blocks of two; see fft_engine.h.
#include "correlators/fft_engine.h"

#include <utility>

#include "correlators/fft_bits.h"
#include "correlators/fft_tables.h"
#include "correlators/pair.h"

namespace fova::fft {
namespace {

// Quarters of at most this many points are finished in one go: with their
// twiddles they stay in a 32 KiB first-level cache.
constexpr int log2_cached_points = 10;

// Two complex points, real parts and imaginary parts apart.
struct Points2 {
  Pair re;
  Pair im;
};

inline Points2 load(const double *block) { return {load_pair(block), load_pair(block + 2)}; }
inline void store(double *block, Points2 v) {
  store_pair(block, v.re);
  store_pair(block + 2, v.im);
}
inline Points2 operator+(Points2 a, Points2 b) { return {a.re + b.re, a.im + b.im}; }
inline Points2 operator-(Points2 a, Points2 b) { return {a.re - b.re, a.im - b.im}; }

// a * w, with w the tabulated root (sign +1) or its conjugate (sign -1).
template <int Sign>
inline Points2 times_root(Points2 a, const double *root) {
  const Pair wr = load_pair(root);
  const Pair wi = load_pair(root + 2);
  if constexpr (Sign > 0) {
    return {a.re * wr - a.im * wi, a.re * wi + a.im * wr};
  } else {
    return {a.re * wr + a.im * wi, a.im * wr - a.re * wi};
  }
}

// Sign * i * a.
template <int Sign>
inline Points2 times_i(Points2 a) {
  if constexpr (Sign > 0) {
    return {-a.im, a.re};
  } else {
    return {a.im, -a.re};
  }
}

// One radix-4 pass of span L >= 8 over the L points at z: the two stages of
// distances L/2 and L/4, with the outputs of index p mod 4 = 0, 2, 1, 3 in
// the quarters 0 .. 3.
template <int Sign>
void forward_pass(double *z, size_t span, const double *roots) {
  const size_t quarter = span / 2;  // doubles in a quarter of the span
  for (double *p = z; p < z + quarter; p += 4, roots += 12) {
    const Points2 z0 = load(p);
    const Points2 z1 = load(p + quarter);
    const Points2 z2 = load(p + 2 * quarter);
    const Points2 z3 = load(p + 3 * quarter);
    const Points2 a = z0 + z2;
    const Points2 b = z0 - z2;
    const Points2 c = z1 + z3;
    const Points2 d = times_i<Sign>(z1 - z3);
    store(p, a + c);
    store(p + quarter, times_root<Sign>(a - c, roots + 4));
    store(p + 2 * quarter, times_root<Sign>(b + d, roots));
    store(p + 3 * quarter, times_root<Sign>(b - d, roots + 8));
  }
}

// The inverse of forward_pass's arrangement: quarters 0 .. 3 hold the
// transforms of the points of index 0, 2, 1, 3 mod 4.
template <int Sign>
void inverse_pass(double *z, size_t span, const double *roots) {
  const size_t quarter = span / 2;
  for (double *p = z; p < z + quarter; p += 4, roots += 12) {
    const Points2 t0 = load(p);
    const Points2 t2 = times_root<Sign>(load(p + quarter), roots + 4);
    const Points2 t1 = times_root<Sign>(load(p + 2 * quarter), roots);
    const Points2 t3 = times_root<Sign>(load(p + 3 * quarter), roots + 8);
    const Points2 a = t0 + t2;
    const Points2 b = t0 - t2;
    const Points2 c = t1 + t3;
    const Points2 d = times_i<Sign>(t1 - t3);
    store(p, a + c);
    store(p + quarter, b + d);
    store(p + 2 * quarter, a - c);
    store(p + 3 * quarter, b - d);
  }
}

// The last stage of distance 1 (first of the inverse), on every block.
void pairs_stage(double *z, size_t points) {
  for (double *b = z; b < z + 2 * points; b += 4) {
    const double r0 = b[0], r1 = b[1], i0 = b[2], i1 = b[3];
    b[0] = r0 + r1;
    b[1] = r0 - r1;
    b[2] = i0 + i1;
    b[3] = i0 - i1;
  }
}

// The last two stages (distances 2 and 1) of the forward transform, on every
// group of four points: outputs in bit-reversed order.
template <int Sign>
void forward_fours(double *z, size_t points) {
  for (double *b = z; b < z + 2 * points; b += 8) {
    // a = z0 + z2, z1 + z3 and e = z0 - z2, z1 - z3, as (re, im).
    const double ar0 = b[0] + b[4], ar1 = b[1] + b[5], ai0 = b[2] + b[6], ai1 = b[3] + b[7];
    const double er0 = b[0] - b[4], er1 = b[1] - b[5], ei0 = b[2] - b[6], ei1 = b[3] - b[7];
    b[0] = ar0 + ar1;
    b[1] = ar0 - ar1;
    b[2] = ai0 + ai1;
    b[3] = ai0 - ai1;
    // e0 +- Sign * i * e1
    b[4] = er0 - Sign * ei1;
    b[5] = er0 + Sign * ei1;
    b[6] = ei0 + Sign * er1;
    b[7] = ei0 - Sign * er1;
  }
}

// The first two stages of the inverse transform on every group of four
// points in bit-reversed order.
template <int Sign>
void inverse_fours(double *z, size_t points) {
  for (double *b = z; b < z + 2 * points; b += 8) {
    // Slots s0, s1 in the first block, s2, s3 in the second.
    const double ar = b[0] + b[1], ai = b[2] + b[3];  // s0 + s1
    const double br = b[0] - b[1], bi = b[2] - b[3];  // s0 - s1
    const double cr = b[4] + b[5], ci = b[6] + b[7];  // s2 + s3
    const double er = b[4] - b[5], ei = b[6] - b[7];  // s2 - s3
    const double dr = -Sign * ei, di = Sign * er;     // Sign * i * (s2 - s3)
    b[0] = ar + cr;
    b[1] = br + dr;
    b[2] = ai + ci;
    b[3] = bi + di;
    b[4] = ar - cr;
    b[5] = br - dr;
    b[6] = ai - ci;
    b[7] = bi - di;
  }
}

template <int Sign>
void forward_in_cache(double *z, int log2_points, const Roots &roots) {
  const size_t points = size_t{1} << log2_points;
  int lg = log2_points;
  for (; lg >= 3; lg -= 2) {
    const size_t span = size_t{1} << lg;
    for (double *sub = z; sub < z + 2 * points; sub += 2 * span) {
      forward_pass<Sign>(sub, span, roots.pass(lg));
    }
  }
  if (lg == 2) forward_fours<Sign>(z, points);
  if (lg == 1) pairs_stage(z, points);
}

template <int Sign>
void inverse_in_cache(double *z, int log2_points, const Roots &roots) {
  const size_t points = size_t{1} << log2_points;
  int lg = 2 - (log2_points & 1);
  if (lg == 2) inverse_fours<Sign>(z, points);
  if (lg == 1) pairs_stage(z, points);
  for (lg += 2; lg <= log2_points; lg += 2) {
    const size_t span = size_t{1} << lg;
    for (double *sub = z; sub < z + 2 * points; sub += 2 * span) {
      inverse_pass<Sign>(sub, span, roots.pass(lg));
    }
  }
}

template <int Sign>
void forward(double *z, int log2_points, const Roots &roots) {
  if (log2_points <= log2_cached_points) {
    forward_in_cache<Sign>(z, log2_points, roots);
    return;
  }
  const size_t points = size_t{1} << log2_points;
  forward_pass<Sign>(z, points, roots.pass(log2_points));
  for (int q = 0; q < 4; ++q) forward<Sign>(z + q * points / 2, log2_points - 2, roots);
}

template <int Sign>
void inverse(double *z, int log2_points, const Roots &roots) {
  if (log2_points <= log2_cached_points) {
    inverse_in_cache<Sign>(z, log2_points, roots);
    return;
  }
  const size_t points = size_t{1} << log2_points;
  for (int q = 0; q < 4; ++q) inverse<Sign>(z + q * points / 2, log2_points - 2, roots);
  inverse_pass<Sign>(z, points, roots.pass(log2_points));
}

}  // namespace

Roots::Roots(int log2_points) {
  for (int lg = log2_points; lg >= 3; lg -= 2) {
    pass_[static_cast<size_t>(lg)] = radix4_roots(lg);
    if (pass_[static_cast<size_t>(lg)] == nullptr) available_ = false;
  }
}

void swap_block_layout(double *data, size_t points) {
  for (double *b = data; b < data + 2 * points; b += 4) std::swap(b[1], b[2]);
}

void copy_block_layout(const double *source, double *target, size_t points) {
  for (size_t i = 0; i < 2 * points; i += 4) {
    target[i] = source[i];
    target[i + 1] = source[i + 2];
    target[i + 2] = source[i + 1];
    target[i + 3] = source[i + 3];
  }
}

void forward_to_reversed(double *blocks, int log2_points, int sign, const Roots &roots) {
  if (sign > 0) {
    forward<1>(blocks, log2_points, roots);
  } else {
    forward<-1>(blocks, log2_points, roots);
  }
}

void inverse_from_reversed(double *blocks, int log2_points, int sign, const Roots &roots) {
  if (sign > 0) {
    inverse<1>(blocks, log2_points, roots);
  } else {
    inverse<-1>(blocks, log2_points, roots);
  }
}

void reverse_order(double *points, int log2_points) {
  const size_t count = size_t{1} << log2_points;
  for (size_t i = 1; i + 1 < count; ++i) {
    const size_t j = reverse_bits(i, log2_points);
    if (i < j) {
      std::swap(points[2 * i], points[2 * j]);
      std::swap(points[2 * i + 1], points[2 * j + 1]);
    }
  }
}

}  // namespace fova::fft
