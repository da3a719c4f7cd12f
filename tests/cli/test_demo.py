"""fova demo end to end, in real time: the tour and every file it leaves."""
import struct

import numpy as np
from PIL import Image

from conftest import ok, raw_frames


def test_the_demo_leaves_its_files_in_one_folder(fova, tmp_path):
    result = ok(fova("demo", "--output-dir", "tour", timeout=240))
    tour = tmp_path / "tour"
    made = {p.name for p in tour.iterdir()}
    # The library describes the stream set and the correlation file beside them.
    described = {"stream.fova.json", "blinking.corr.json"}
    assert made == {"info.txt", "snap.tif", "snap_mean.csv", "snap_std.csv", "snap_mean.png",
                    "blinking.corr", "blinking.svg", "stream.fova", "stream_last_frame.png",
                    *described}
    # It says what it made and where.
    for name in made - described:
        assert f"tour/{name}" in result.out or name in result.out

    assert "Firmware:       3.20" in (tour / "info.txt").read_text()
    with Image.open(tour / "snap.tif") as tiff:
        assert tiff.n_frames == 2000 and tiff.size == (32, 32)
    mean = np.loadtxt(tour / "snap_mean.csv", delimiter=",")
    assert mean.shape == (32, 32)
    # The pattern scene: a gradient with a bright spot.
    assert mean.max() > 3 * mean.min()
    lags, pixels, algorithm = struct.unpack("<3i", (tour / "blinking.corr").read_bytes()[:12])
    assert (lags, pixels, algorithm) == (88, 1024, 1)
    assert "falls to 1/e of its excess" in result.out
    frames = raw_frames(tour / "stream.fova")
    assert len(frames) > 1000 and (tour / "stream.fova").stat().st_size == 3 + frames.size
