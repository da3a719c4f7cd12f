"""Blinking emitters on the simulated camera: a snap, its mean image, and
the correlation curve of the blinking with an exponential fit.

Every pixel of the blinking scene switches between a bright and a dim rate
at random, with a correlation time tau: the intensity correlation of a pixel
is then g(t) = 1 + A exp(-t / tau). The script takes a snap, computes the
per-pixel curves with the SDK's multi-tau correlator, averages them over
the array and fits A and tau.

    python3 blinking_correlation.py [--out DIR] [--frames N] [--tau SECONDS]

Run it from anywhere: the package finds the SDK library and the simulated
module as its README says (or set FOVA_LIBRARY and FOVA_MODULE_DIR). It
writes mean_image.png and correlation.png into DIR (default: here).
"""
import argparse
import os
import pathlib
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import fova  # noqa: E402

BRIGHT, DIM = 3e5, 3e4  # photons per second per pixel
EXPOSURE = 100e-6  # one image every 100 us


def fit_exponential(t, g):
    """Least-squares g = c + A exp(-t / tau): tau on a grid, c and A exact."""
    def solve(tau):
        design = np.column_stack([np.ones_like(t), np.exp(-t / tau)])
        (c, a), *_ = np.linalg.lstsq(design, g, rcond=None)
        return np.sum((design @ [c, a] - g) ** 2), c, a

    grid = np.logspace(np.log10(t[0]) - 1, np.log10(t[-1]) + 1, 400)
    for _ in range(3):  # refine around the best point
        errors = [solve(tau)[0] for tau in grid]
        best = int(np.argmin(errors))
        grid = np.geomspace(grid[max(best - 1, 0)], grid[min(best + 1, len(grid) - 1)], 200)
    tau = grid[int(np.argmin([solve(tau)[0] for tau in grid]))]
    _, c, a = solve(tau)
    return c, a, tau


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=".", help="directory for the PNG figures")
    parser.add_argument("--frames", type=int, default=20000, help="frames in the snap")
    parser.add_argument("--tau", type=float, default=2e-3, help="blinking time in seconds")
    args = parser.parse_args()
    out = pathlib.Path(args.out).resolve()
    out.mkdir(parents=True, exist_ok=True)

    fova.sim.reset()
    fova.sim.set_scene("blinking", rate=BRIGHT, rate_low=DIM, tau=args.tau)
    with fova.Camera(advanced=True, exposure=EXPOSURE) as camera:
        frames = camera.snap(args.frames)
        period = camera.frame_period
        mean = camera.mean_image()
        tau, curves = camera.correlation("multitau", channels=8)
    print(f"{len(frames)} frames of {frames.shape[1]} x {frames.shape[2]} pixels, "
          f"{frames.dtype}, mean count {mean.mean():.1f}")

    g = curves.reshape(-1, len(tau)).mean(axis=0)
    usable = np.isfinite(g) & (tau <= len(frames) * period / 10)
    c, a, fitted = fit_exponential(tau[usable], g[usable])
    expected = ((BRIGHT - DIM) / (BRIGHT + DIM)) ** 2
    print("correlation by SDK multi-tau correlator")
    print(f"fit: g(t) = {c:.3f} + {a:.3f} exp(-t / {fitted * 1e3:.3f} ms); "
          f"scene: tau = {args.tau * 1e3:.3f} ms, contrast before dead time {expected:.3f}")

    figure, (first, average) = plt.subplots(1, 2, figsize=(10, 4.2))
    shown = first.imshow(frames[0], cmap="viridis")
    figure.colorbar(shown, ax=first, label="count")
    first.set(title="Frame 1: each pixel bright or dim", xlabel="column", ylabel="row")
    shown = average.imshow(mean, cmap="viridis")
    figure.colorbar(shown, ax=average, label="mean count per frame")
    average.set(title=f"Mean image of {len(frames)} frames", xlabel="column", ylabel="row")
    figure.tight_layout()
    figure.savefig(out / "mean_image.png", dpi=110)

    figure, axes = plt.subplots(figsize=(6.5, 4.5))
    axes.semilogx(tau[usable], g[usable], "o", ms=4, label="mean over the pixels")
    t = np.geomspace(tau[usable][0], tau[usable][-1], 300)
    axes.semilogx(t, c + a * np.exp(-t / fitted), "-",
                  label=f"fit: tau = {fitted * 1e3:.2f} ms, A = {a:.2f}")
    axes.axvline(args.tau, color="gray", ls=":", label=f"scene tau = {args.tau * 1e3:.2f} ms")
    axes.set(title="Intensity correlation of the blinking scene\n(SDK multi-tau correlator)",
             xlabel="lag (s)", ylabel="g(t)")
    axes.legend(loc="upper right")
    axes.grid(True, which="both", alpha=0.3)
    figure.tight_layout()
    figure.savefig(out / "correlation.png", dpi=110)
    print(f"figures: {os.path.relpath(out / 'mean_image.png')}, "
          f"{os.path.relpath(out / 'correlation.png')}")


if __name__ == "__main__":
    main()
