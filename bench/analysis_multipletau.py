"""The multi-tau correlation image of a snap with Debian's python3-multipletau.

The reference of the analysis benchmark, which runs it beside the SDK on
the same frames: every pixel's series through
multipletau.autocorrelate(x, m=16, normalize=True). It reads the frames the
benchmark wrote (8-bit values, frame after frame) and prints the median time
of whole images over the repeats, in seconds and per sample:

    python3 bench/analysis_multipletau.py FILE FRAMES PIXELS [REPEATS]

The benchmark passes OPENBLAS_NUM_THREADS=1 and OMP_NUM_THREADS=1: one core.
"""
import statistics
import sys
import time

import numpy as np
import multipletau


def image(frames):
    return [multipletau.autocorrelate(frames[:, p].astype(np.float64), m=16, normalize=True)
            for p in range(frames.shape[1])]


def main():
    path, n_frames, n_pixels = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    repeats = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    frames = np.fromfile(path, dtype=np.uint8, count=n_frames * n_pixels).reshape(n_frames, n_pixels)
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        curves = image(frames)
        times.append(time.perf_counter() - start)
    median = statistics.median(times)
    print(f"multipletau seconds {median:.6f} ns_per_sample {median / (n_frames * n_pixels) * 1e9:.3f} "
          f"lags {len(curves[0])}")


if __name__ == "__main__":
    main()
