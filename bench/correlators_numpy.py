"""The FFT autocorrelation of the correlators benchmark, done with numpy.

Same work as BM_Correl_SDK: the circular autocorrelation of a Poisson series
(mean 2) through real transforms, irfft(|rfft(x)|^2). Prints the median time
of repeated runs, per call and per sample, for comparison with the C++
benchmark run beside it.

    python3 bench/correlators_numpy.py [repeats]
"""
import statistics
import sys
import timeit

import numpy as np


def autocorrelation(x):
    spectrum = np.fft.rfft(x)
    return np.fft.irfft(spectrum.real ** 2 + spectrum.imag ** 2, n=x.size)


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 31
    rng = np.random.default_rng(12345)
    for n in (65536, 131072):
        x = rng.poisson(2.0, n).astype(np.float64)
        times = timeit.repeat(lambda: autocorrelation(x), number=1, repeat=repeats)
        median = statistics.median(times)
        print(f"numpy_correl/n:{n}  median {median * 1e6:8.0f} us  {median / n * 1e9:6.2f} ns/sample")


if __name__ == "__main__":
    main()
