// The complex transform engine under four1, realft and the correlations.
//
// It works on the points in blocks of two, four doubles each: re(k),
// re(k + 1), im(k), im(k + 1), so that every butterfly whose points are two
// or more apart runs on whole vector registers without shuffles. Radix-4
// passes with tabulated twiddles do two stages per sweep, and the passes
// recurse into quarters once a quarter fits the first-level cache, so each
// point crosses the slower caches only a few times.
//
// The forward form takes natural order to bit-reversed order and the inverse
// form bit-reversed order back to natural order; a correlation runs one after
// the other and never reorders its data. Both are unscaled, with the sign of
// the exponent given.
#pragma once

#include <array>
#include <cstddef>

namespace fova::fft {

// The twiddle tables of every pass of a transform of 2^log2_points points,
// fetched before the data are touched so that a shortage of memory leaves
// them as they were.
class Roots {
 public:
  explicit Roots(int log2_points);
  bool available() const { return available_; }
  const double *pass(int log2_span) const { return pass_[static_cast<size_t>(log2_span)]; }

 private:
  std::array<const double *, 32> pass_{};
  bool available_ = true;
};

// Converts between interleaved (re, im) points and blocks, in place; the
// conversion is its own inverse. `points` is even.
void swap_block_layout(double *data, size_t points);

// Same, copying from `source` into `target`.
void copy_block_layout(const double *source, double *target, size_t points);

// The transforms proper, on 2^log2_points >= 2 points in blocks; `sign` is
// +1 or -1.
void forward_to_reversed(double *blocks, int log2_points, int sign, const Roots &roots);
void inverse_from_reversed(double *blocks, int log2_points, int sign, const Roots &roots);

// Puts interleaved (re, im) points into bit-reversed order of their index.
void reverse_order(double *points, int log2_points);

}  // namespace fova::fft
