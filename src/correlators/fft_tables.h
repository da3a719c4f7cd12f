// Twiddle factors of the transforms, computed once per length and kept for
// the life of the process: recomputing them would cost more than the
// transform, and the camera's two lengths (65,536 and 131,072 samples) need
// about 2 MiB of them together. Every table holds exp(+2 pi i k / L); the transforms conjugate
// for the negative exponent. Tables are built on first use; concurrent first
// uses may build one twice, and one of the copies is kept.
#pragma once

#include <cstdint>

namespace fova::fft {

// Unit roots of the radix-4 pass of span L = 2^log2_span (at least 8), for
// point pairs k, k + 1 (k even, k < L / 4), twelve doubles per pair:
// re(w1) x2, im(w1) x2, re(w2) x2, im(w2) x2, re(w3) x2, im(w3) x2 with
// wp = exp(2 pi i p k / L) of each point of the pair.
const double *radix4_roots(int log2_span);

// exp(2 pi i k / L) for k < L / 4 as (re, im) pairs, L = 2^log2_length (at
// least 4): the roots of the real-transform packing, in natural order.
const double *quarter_roots(int log2_length);

// The real-transform roots in the order of a transform's bit-reversed
// output, for the spectrum step of the correlations of n = 2^log2_n real
// samples (M = n / 2 points, at least 8): for each slot pair s, s + 1 in the
// lower half of an octave [2^q, 2^(q+1)), q >= 2, four doubles: cos x2,
// sin x2 of 2 pi f / n with f the bit reversal of the slot over log2 M bits.
// Pairs are stored octave by octave, from q = 2 up.
const double *spectrum_roots(int log2_n);

}  // namespace fova::fft
