"""Speed of the package where it matters: opening a 1 GiB stream file set
and handing out a snap as an array.

1. Writes a file set in the stream layout with numpy, as a full-array 8-bit
   acquisition that rolled over (run.fova at the 1 GiB limit, run2.fova a
   little more), and times fova.open_stream on it: it reads the headers and
   the file sizes, never the pixels.
2. Takes one large snap on the simulated camera and times last_snap with
   copy=True and copy=False against a plain numpy copy of the same bytes.

    python3 bench_open_stream.py [--dir DIR] [--repeat N] [--no-camera]

The file set (about 1 GiB) is written into a temporary directory under DIR
(default: the system's temporary directory) and removed afterwards.
"""
import argparse
import pathlib
import statistics
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import fova  # noqa: E402

ROWS = COLS = 32
FILE_LIMIT = 1 << 30
FIRST_FILE_FRAMES = (FILE_LIMIT - 3) // (ROWS * COLS)  # as the stream's roll-over keeps them
SECOND_FILE_FRAMES = 20000


def write_stream_file(path, frames):
    chunk = 65536
    rng = np.random.default_rng(7)
    pixels = rng.integers(0, 40, size=(chunk, ROWS, COLS), dtype=np.uint8)
    with open(path, "wb") as file:
        file.write(bytes([ROWS, COLS, 8]))
        for start in range(0, frames, chunk):
            pixels[:, 0, 0] = np.arange(start, start + chunk) % 256  # keep chunks apart
            file.write(pixels[: min(chunk, frames - start)].tobytes())


def timed(function, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        result = function()
        times.append(time.perf_counter() - start)
    return statistics.median(times), min(times), result


def bench_open_stream(directory, repeat):
    with tempfile.TemporaryDirectory(dir=directory) as scratch:
        scratch = pathlib.Path(scratch)
        start = time.perf_counter()
        write_stream_file(scratch / "run.fova", FIRST_FILE_FRAMES)
        write_stream_file(scratch / "run2.fova", SECOND_FILE_FRAMES)
        written = time.perf_counter() - start
        size = sum(p.stat().st_size for p in scratch.iterdir())
        print(f"file set: {size / 2**30:.3f} GiB in 2 files, written in {written:.1f} s")
        median, best, stream = timed(lambda: fova.open_stream(scratch / "run.fova"), repeat)
        print(f"open_stream: median {median * 1e3:.3f} ms, best {best * 1e3:.3f} ms "
              f"({len(stream)} frames, {len(stream.files)} files)")
        median, best, _ = timed(lambda: stream[len(stream) - 1].sum(), repeat)
        print(f"  then one frame at the end of the set: median {median * 1e6:.1f} us")


def bench_snap_copy(repeat):
    if not fova.sim.available():
        print("snap copy: skipped, the module library is not the simulated camera")
        return
    fova.sim.reset()
    fova.sim.set_scene("uniform", rate=1e5)
    frames = 131072  # the most a snap holds: 128 MiB of 8-bit pixels
    with fova.Camera(advanced=True, exposure_units=50) as camera:
        start = time.perf_counter()
        camera.snap(frames, copy=False)
        took = time.perf_counter() - start
        nbytes = camera.last_snap(copy=False).nbytes
        print(f"snap of {frames} frames ({nbytes / 2**20:.0f} MiB): {took:.2f} s with the "
              f"camera's waits and the transfer")
        copied, copied_best, _ = timed(lambda: camera.last_snap(copy=True), repeat)
        viewed, viewed_best, _ = timed(lambda: camera.last_snap(copy=False), repeat)
        source = np.ones(nbytes, np.uint8)
        plain, plain_best, _ = timed(source.copy, repeat)
    rate = nbytes / copied / 2**30
    print(f"last_snap(copy=True):  median {copied * 1e3:.1f} ms, best {copied_best * 1e3:.1f} ms"
          f" ({rate:.1f} GiB/s)")
    print(f"last_snap(copy=False): median {viewed * 1e6:.0f} us, best {viewed_best * 1e6:.0f} us")
    print(f"numpy copy of {nbytes / 2**20:.0f} MiB: median {plain * 1e3:.1f} ms, "
          f"best {plain_best * 1e3:.1f} ms")
    print(f"copy=True costs {copied / plain:.2f} numpy copies of the frames")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", default=None, help="where to write the file set")
    parser.add_argument("--repeat", type=int, default=20, help="timed runs of each step")
    parser.add_argument("--no-camera", action="store_true", help="skip the snap copy")
    args = parser.parse_args()
    bench_open_stream(args.dir, args.repeat)
    if not args.no_camera:
        bench_snap_copy(args.repeat)


if __name__ == "__main__":
    main()
