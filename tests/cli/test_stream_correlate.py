"""fova correlate of a .fova file set and fova stream --correlate, in real
time on the simulated camera's blinking emitters (1 ms correlation time)."""
import re
import shutil
import subprocess
import xml.etree.ElementTree as ElementTree

import numpy as np
import pytest

from conftest import (FIFO, FOLDER, PROGRAM, clean_environment, ok, place, raw_frames,
                      read_correlation_image, read_table)

# 8-bit frames of 100 us on an 8 x 8 sub-array: 10,000 frames a second.
BLINKING = ["--scene", "blinking", "--advanced", "-e", "5000", "--rows", "1:8", "--cols", "1:8"]
FRAME_S = 5000 * 20e-9  # formed as the program forms it, for byte-equal lag axes
FRAMES = 4000
PIXELS = 64


def correlation_time(out):
    found = re.search(r"^Correlation time: ([0-9.]+) (s|ms|us|ns) ", out, re.MULTILINE)
    assert found, out
    return float(found.group(1)) * {"s": 1, "ms": 1e-3, "us": 1e-6, "ns": 1e-9}[found.group(2)]


def write_set(base, frames, bits, splits=()):
    """Writes frames (N, rows, cols) as base.fova, base2.fova, ... cut at the
    frame indices in splits, each file with the header."""
    dtype = np.uint8 if bits == 8 else np.dtype("<u2")
    header = bytes([frames.shape[1], frames.shape[2], bits])
    bounds = [0, *splits, len(frames)]
    paths = []
    for number, (lo, hi) in enumerate(zip(bounds, bounds[1:]), start=1):
        path = base.with_name(base.name + ("" if number == 1 else str(number)) + ".fova")
        path.write_bytes(header + frames[lo:hi].astype(dtype).tobytes())
        paths.append(path)
    return paths


@pytest.fixture(scope="module")
def recorded(tmp_path_factory):
    """A stream of the blinking scene: its file and its frames."""
    folder = tmp_path_factory.mktemp("recorded")
    done = subprocess.run([PROGRAM, "stream", *BLINKING, "-n", str(FRAMES), "-o", "blink"],
                          cwd=folder, env=clean_environment(None), capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    path = folder / "blink.fova"
    frames = raw_frames(path)
    assert frames.shape == (FRAMES, 8, 8) and frames.dtype == np.uint8
    return path, frames


def correlate(fova, path, *args):
    return fova("correlate", path, "--frame-time", repr(FRAME_S), *args)


class TestCorrelateFile:
    def test_the_image_of_a_file_is_the_direct_estimate(self, fova, tmp_path, recorded):
        path, frames = recorded
        shutil.copy(path, tmp_path / "run.fova")
        result = ok(correlate(fova, "run.fova"))
        # Named after the set by default.
        image = tmp_path / "run.corr"
        assert image.stat().st_size == 12 + 8 * 88 * (PIXELS + 1)
        algorithm, curves, tau = read_correlation_image(image)
        assert algorithm == 1 and curves.shape == (PIXELS, 88)
        assert np.isfinite(curves).all()
        np.testing.assert_allclose(tau[:17], FRAME_S * np.r_[1:17, 18], rtol=1e-12)

        # The first channel's lags: sum(x_t x_t+k) / ((N - k) mean^2).
        x = frames.reshape(FRAMES, PIXELS).astype(np.float64)
        mean = x.mean(axis=0)
        for k in range(1, 17):
            direct = (x[:-k] * x[k:]).sum(axis=0) / ((FRAMES - k) * mean ** 2)
            np.testing.assert_allclose(curves[:, k - 1], direct, rtol=1e-12, err_msg=f"lag {k}")

        assert f"Correlated {FRAMES} frames of 8 x 8 pixels, 8-bit, from 1 file" in result.out
        assert 0.8e-3 < correlation_time(result.out) < 1.25e-3
        plot = ElementTree.parse(tmp_path / "run.svg").getroot()
        assert len(plot.findall("{http://www.w3.org/2000/svg}polyline")) == 5  # mean, 4 pixels
        _, table = read_table(tmp_path / "run.csv")
        # The longest lags, which no pair of frames reaches, are left out.
        np.testing.assert_allclose(table["mean"], curves.mean(axis=0)[:len(table)], rtol=1e-8)
        # No snap is taken: no camera is opened.
        assert "simulated camera" not in result.err

    @pytest.mark.parametrize("bits, splits", [(8, [1500]), (16, [1]), (16, [999, 2000, 3999])])
    def test_a_set_across_roll_overs_equals_the_single_file(self, fova, tmp_path, recorded, bits,
                                                            splits):
        path, frames = recorded
        ok(correlate(fova, path, "-o", "whole.corr"))
        files = write_set(tmp_path / "part", frames, bits, splits)
        result = ok(correlate(fova, files[0], "-o", "parts.corr"))
        assert f"from {len(files)} files" in result.out
        assert (tmp_path / "parts.corr").read_bytes() == (tmp_path / "whole.corr").read_bytes()

    def test_the_thread_count_changes_no_byte_of_the_image(self, fova, tmp_path, recorded):
        path, _ = recorded
        for threads in ("1", "3", "0"):
            ok(fova("--threads", threads, "correlate", path, "--frame-time", repr(FRAME_S),
                    "-o", f"threads{threads}.corr"))
        one = (tmp_path / "threads1.corr").read_bytes()
        assert (tmp_path / "threads3.corr").read_bytes() == one
        assert (tmp_path / "threads0.corr").read_bytes() == one

    def test_a_partial_frame_at_the_end_is_left_out_with_a_warning(self, fova, tmp_path, recorded):
        path, frames = recorded
        ok(correlate(fova, path, "-o", "whole.corr"))
        files = write_set(tmp_path / "cut", frames, 8, [2000])
        with files[-1].open("ab") as f:
            f.write(bytes(range(1, 40)))
        result = ok(correlate(fova, files[0], "-o", "cut.corr"))
        assert "WARNING" in result.err and "39 bytes of a partial frame" in result.err
        assert (tmp_path / "cut.corr").read_bytes() == (tmp_path / "whole.corr").read_bytes()

    BAD_SETS = {
        "missing": ({}, "cannot open bad.fova: no such file"),
        "truncated header": ({"bad.fova": b"\x08\x08"}, "too short for an image file header"),
        "malformed header": ({"bad.fova": b"\x08\x08\x0c" + bytes(64)}, "is no raw or .fova image file"),
        "no whole frame": ({"bad.fova": b"\x08\x08\x08" + bytes(63)}, "holds no whole frame"),
        "a file ends inside a frame": ({"bad.fova": b"\x08\x08\x08" + bytes(100),
                                        "bad2.fova": b"\x08\x08\x08" + bytes(64)},
                                       "ends inside a frame"),
        "headers differ": ({"bad.fova": b"\x08\x08\x08" + bytes(64),
                            "bad2.fova": b"\x08\x04\x08" + bytes(64)}, "are no one file set"),
        "more rows than the sensor": ({"bad.fova": b"\x40\x40\x08" + bytes(4096)},
                                      "a camera writes 1 to 32 rows and columns"),
        "a FIFO in the set": ({"bad.fova": b"\x08\x08\x08" + bytes(64), "bad2.fova": FIFO},
                              "bad2.fova is a FIFO"),
        "a folder in the set": ({"bad.fova": b"\x08\x08\x08" + bytes(64), "bad2.fova": FOLDER},
                                "bad2.fova is a folder"),
    }

    @pytest.mark.parametrize("files, message", BAD_SETS.values(), ids=BAD_SETS.keys())
    def test_a_bad_set_fails_with_a_message(self, fova, tmp_path, files, message):
        for name, content in files.items():
            place(tmp_path / name, content)
        result = correlate(fova, "bad.fova")
        assert result.status == 1
        assert message in result.err
        assert "Correlation image" not in result.out
        assert not list(tmp_path.glob("*.corr")) and not list(tmp_path.glob("*.svg"))

    @pytest.mark.parametrize("args, message", [
        (["correlate", "x.fova"], "does not record the frame time: give --frame-time"),
        (["correlate", "x.fova", "--frame-time", "1e-4", "--rows", "1:4"], "--rows sets up a camera"),
        (["correlate", "x.fova", "--frame-time", "1e-4", "--algorithm", "fft"], "--algorithm"),
        (["correlate", "--frame-time", "1e-4"], "--frame-time requires file"),
        (["stream", "--channels", "8"], "--channels requires --correlate"),
    ])
    def test_options_that_do_not_fit_are_usage_errors(self, fova, tmp_path, args, message):
        (tmp_path / "x.fova").write_bytes(b"\x08\x08\x08" + bytes(640))
        result = fova(*args)
        assert result.status == 2
        assert message in result.err
        assert not list(tmp_path.glob("*.corr"))


class TestStreamCorrelate:
    def test_the_live_image_equals_the_image_of_the_files(self, fova, tmp_path):
        result = ok(fova("stream", *BLINKING, "--correlate", "--channels", "8", "-t", "1.5",
                         "-o", "live"))
        image = tmp_path / "live.corr"
        algorithm, curves, tau = read_correlation_image(image)
        assert algorithm == 1 and curves.shape == (PIXELS, 72)
        assert (tmp_path / "live.svg").is_file() and (tmp_path / "live.csv").is_file()
        assert 0.7e-3 < correlation_time(result.out) < 1.4e-3
        # Without a terminal the live curve comes as a line a second.
        assert re.search(r"Mean correlation curve of [1-9][0-9,]* frames", result.err)

        # The drained chunks, fed as they came, give what the whole file gives.
        streamed = int(re.search(r"Streamed ([\d,]+) frames", result.out).group(1).replace(",", ""))
        assert streamed > 5000
        offline = ok(correlate(fova, "live.fova", "--channels", "8", "-o", "offline.corr"))
        assert f"Correlated {streamed} frames" in offline.out
        assert (tmp_path / "offline.corr").read_bytes() == image.read_bytes()

    def test_a_frame_count_correlates_exactly_the_frames_kept(self, fova, tmp_path):
        ok(fova("stream", *BLINKING, "--correlate", "-n", "3000", "-o", "count",
                "--corr-output", "c.corr", "--plot", "c.svg"))
        assert len(raw_frames(tmp_path / "count.fova")) == 3000
        assert (tmp_path / "c.svg").is_file()
        # The table records the stream's settings; 3,000 frames reach 74 of the 88 lags.
        settings, table = read_table(tmp_path / "c.csv")
        assert float(settings["frame_period_s"]) == pytest.approx(5000 * 20e-9, rel=1e-9)
        assert settings["frames"] == "3000" and settings["advanced_mode"] == "on"
        assert len(table) == 74 and settings["lags_left_out"].startswith("14 ")
        ok(correlate(fova, "count.fova", "-o", "offline.corr"))
        assert (tmp_path / "offline.corr").read_bytes() == (tmp_path / "c.corr").read_bytes()
