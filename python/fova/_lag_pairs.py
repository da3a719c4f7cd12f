"""How many frame pairs stand behind each lag of a correlation curve.

A multi-tau curve's first 16 lags (1 ... 16 frames) pair single frames:
N - lag pairs. Channel c >= 1 pairs bins of 2^c frames, its lag index j
(a lag of 2^c (9 + j) frames) 9 + j bins apart: floor(N / 2^c) - (9 + j)
pairs. Where no pair is that far apart the SDK's value is exactly 0 (NaN
for a pixel that counted nothing) and means nothing: the package shows NaN
there. An FFT curve of the largest power of two P <= N frames is circular:
lag k has P - k pairs within the series, the others wrap around.

The standard error of one pixel's g2 from its pairs is taken as
g2 / sqrt(pairs): each pair is one product of counts, whose spread is of
the order of g2 when the counts fluctuate by about their mean.
"""
import warnings

import numpy as np


def multi_tau_pairs(lags, frames):
    """Pairs behind each of the `lags` lags of a multi-tau curve of `frames` frames."""
    k = np.arange(lags)
    channel = np.where(k < 16, 0, (k - 16) // 8 + 1)
    apart = np.where(k < 16, k + 1, 9 + (k - 16) % 8)
    bins = np.array([frames >> int(c) for c in channel], dtype=np.int64)
    return np.maximum(bins - apart, 0).astype(np.int64)


def fft_frames_used(frames):
    """The frames an FFT correlation uses: the largest power of two not above `frames`."""
    return 1 << (int(frames).bit_length() - 1) if frames > 0 else 0


def fft_pairs(lags, frames):
    used = fft_frames_used(frames)
    return np.maximum(used - np.arange(lags), 0).astype(np.int64)


def standard_error(g2, pairs):
    """g2 / sqrt(pairs), NaN where there is no pair."""
    pairs = np.asarray(pairs, dtype=np.float64)
    with np.errstate(divide="ignore", invalid="ignore"):
        return np.where(pairs > 0, np.abs(g2) / np.sqrt(pairs), np.nan)


def without_unreached(tau, curves, pairs, frames, stacklevel=3):
    """`curves` (..., lags) with NaN at the lags no pair of frames reaches,
    and a RuntimeWarning saying how many and why, raised `stacklevel`
    frames up: at the caller's call into the package."""
    unreached = pairs == 0
    if not unreached.any():
        return curves
    curves = curves.copy()
    curves[..., unreached] = np.nan
    first = tau[np.argmax(unreached)]
    warnings.warn(f"{int(unreached.sum())} of {len(pairs)} lags ({first:.3g} s and longer) are "
                  f"NaN: no two of the {frames:,} frames are that far apart (multi-tau lags of "
                  f"2^c (9 + j) frames need more than 9 + j bins of 2^c frames)",
                  RuntimeWarning, stacklevel=stacklevel)
    return curves
