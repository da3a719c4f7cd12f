// The spectrum step of the correlations. It takes the forward transform of n
// real samples packed as n/2 points (bit-reversed order, blocks), forms the
// power spectrum or the cross spectrum of the real sequences, and leaves the
// input of the inverse transform whose output is the correlation, already
// divided by n. Points f and n/2 - f belong together and are handled as one;
// in bit-reversed order they mirror each other within each octave of slots,
// so both run through memory in order.
#pragma once

namespace fova::fft {

// n = 2^log2_n samples, n/2 >= 8 points; `roots` from spectrum_roots.
void autocorrelation_spectrum(double *z, int log2_n, const double *roots);

// Spectrum of sum_k a[j + k] b[k] into za; zb is read.
void crosscorrelation_spectrum(double *za, const double *zb, int log2_n, const double *roots);

}  // namespace fova::fft
