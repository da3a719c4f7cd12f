"""fova read, fova correlate and fova convert on what fova writes: stream
sets with and without their manifest (BASE.fova.json), across roll-over
files, with stale files and losses, and the TIFF files of fova snap."""
import json
import pathlib
import re
import runpy
import signal
import types
import xml.etree.ElementTree as ElementTree

import numpy as np
import pytest
import tifffile

from conftest import ok, raw_frames, read_correlation_image

ROWS, COLS = 4, 6
FRAME_PERIOD_S = 40e-6
APPLIED = {"exposure_s": 4e-5, "frame_period_s": FRAME_PERIOD_S, "integration_frames": 1,
           "advanced_mode": True, "dead_time_ns": 201.0, "dead_time_holdoff_index": 3,
           "gate": {"on": True, "width_ns": 5.5, "shift_ns": None, "width_code": 11,
                    "shift_code": 0},
           "background_subtraction": False, "dead_time_correction": False,
           "trigger": False, "sync": False}


def frames_of(count, bits=8, seed=1):
    """Frames whose values tell them apart: frame i holds i (mod the depth)
    in its first pixel, noise elsewhere."""
    rng = np.random.default_rng(seed)
    top = 256 if bits == 8 else 65536
    frames = rng.integers(0, top, size=(count, ROWS, COLS))
    frames[:, 0, 0] = np.arange(count) % top
    return frames.astype(np.uint8 if bits == 8 else np.dtype("<u2"))


def write_set(base, frames, splits=(), manifest=True, **changes):
    """Writes frames as base.fova, base2.fova, ... cut at the frame indices
    in splits, and (unless manifest is False) base.fova.json listing them as
    the library writes it; `changes` replace top-level keys of the manifest."""
    bits = 8 if frames.dtype == np.uint8 else 16
    header = bytes([frames.shape[1], frames.shape[2], bits])
    bounds = [0, *splits, len(frames)]
    listed = []
    for number, (lo, hi) in enumerate(zip(bounds, bounds[1:]), start=1):
        path = base.with_name(base.name + ("" if number == 1 else str(number)) + ".fova")
        path.write_bytes(header + frames[lo:hi].tobytes())
        listed.append({"name": path.name, "frames": hi - lo, "bytes": path.stat().st_size})
    if manifest:
        document = {
            "format": "fova-stream", "version": 1, "sdk_version": "9.9.9",
            "camera": {"serial": "SIM-0001", "firmware": "1.2", "simulated": True},
            "rows": frames.shape[1], "cols": frames.shape[2], "bits_per_pixel": bits,
            "frame_bytes": frames[0].nbytes, "header_bytes": 3,
            "settings": {"chosen": {**APPLIED, "dead_time_ns": 150.0, "sync": 0},
                         "applied": APPLIED},
            "started_utc": "2026-12-25T21:03:04.123Z", "stopped_utc": "2026-12-25T21:03:09.000Z",
            "files": listed, "frames": len(frames), "losses": [], "complete": True,
            "a_key_of_a_later_version": {"ignored": True},
        }
        document.update(changes)
        base.with_name(base.name + ".fova.json").write_text(json.dumps(document, indent=2))
    return base.with_name(base.name + ".fova")


def printed_frame(out):
    """The counts `fova read` printed, below its summary line."""
    return np.array([[int(v) for v in line.split()] for line in out.splitlines()[1:]])


class TestSets:
    # 3 files; the last frame is in the last file, as after a roll-over.
    FRAMES = frames_of(300)
    SPLITS = (120, 299)

    @pytest.mark.parametrize("manifest", [True, False], ids=["manifest", "no manifest"])
    def test_info_counts_every_frame_of_every_file(self, fova, tmp_path, manifest):
        write_set(tmp_path / "run", self.FRAMES, self.SPLITS, manifest=manifest)
        out = ok(fova("read", "run.fova", "--info")).out
        assert out.startswith("run.fova: 4 rows x 6 columns, 8 bits per pixel, "
                              f"{300 * 24 + 9} bytes, 300 frames of 24 bytes in 3 files\n")
        assert "  run.fova: 120 frames\n  run2.fova: 179 frames\n  run3.fova: 1 frame\n" in out
        assert ("Frame period: 40.0 us" in out) == manifest

    @pytest.mark.parametrize("manifest", [True, False], ids=["manifest", "no manifest"])
    @pytest.mark.parametrize("frame", [1, 120, 121, 299, 300])
    def test_a_frame_is_found_across_the_files(self, fova, tmp_path, manifest, frame):
        write_set(tmp_path / "run", self.FRAMES, self.SPLITS, manifest=manifest)
        result = ok(fova("read", "run.fova", "--frame", frame))
        np.testing.assert_array_equal(printed_frame(result.out), self.FRAMES[frame - 1])
        assert fova("read", "run.fova", "--frame", 301).status == 1

    @pytest.mark.parametrize("frame", ["0", "-3"])
    def test_a_frame_below_1_is_a_usage_error(self, fova, tmp_path, frame):
        write_set(tmp_path / "run", self.FRAMES)
        result = fova("read", "run.fova", f"--frame={frame}")
        assert result.status == 2
        assert result.err.splitlines()[0] == f"--frame: {frame} is not allowed; it must be at least 1"

    def test_the_manifest_names_the_set_as_its_first_file_does(self, fova, tmp_path):
        write_set(tmp_path / "run", self.FRAMES, self.SPLITS)
        by_json = ok(fova("read", "run.fova.json", "--info")).out
        by_file = ok(fova("read", "run.fova", "--info")).out
        assert by_json.split(":", 1)[1] == by_file.split(":", 1)[1]

    def test_info_shows_the_camera_the_settings_and_the_state(self, fova, tmp_path):
        write_set(tmp_path / "run", self.FRAMES, self.SPLITS)
        out = ok(fova("read", "run.fova", "--info")).out
        assert "Manifest: run.fova.json (complete: the recording ended with its stop)" in out
        assert "Camera: serial SIM-0001, firmware 1.2 (the simulated camera)" in out
        assert "Recorded: 2026-12-25T21:03:04.123Z to 2026-12-25T21:03:09.000Z" in out
        assert "Losses: none" in out
        # Nested settings by their path; where the camera applied another
        # value than the one asked for, both.
        assert "  gate.width_ns = 5.5\n" in out and "  gate.shift_ns = none\n" in out
        assert "  dead_time_ns = 201.0 (asked 150.0)\n" in out
        # In the order the manifest gives them; a switch asked as 0 is false.
        lines = [line.split(" = ")[0].strip() for line in out.splitlines() if " = " in line]
        assert lines[:3] == ["exposure_s", "frame_period_s", "integration_frames"]
        assert "  sync = false\n" in out

    def test_losses_are_listed_with_where_what_and_why(self, fova, tmp_path):
        losses = [{"after_frame": -1, "frames": None, "bytes": 8388608,
                   "reason": "transfer failed", "utc": "2026-12-25T21:03:05.000Z"},
                  {"after_frame": 119, "frames": 4096, "bytes": 98304,
                   "reason": "camera memory full", "utc": "2026-12-25T21:03:06.000Z"},
                  {"after_frame": 298, "frames": 1, "bytes": None, "reason": "write failed",
                   "utc": "2026-12-25T21:03:07.000Z"}]
        write_set(tmp_path / "run", self.FRAMES, self.SPLITS, losses=losses)
        out = ok(fova("read", "run.fova", "--info")).out
        assert ("Losses: 3 gaps\n"
                "  before frame 1: 8388608 bytes lost (transfer failed) at 2026-12-25T21:03:05.000Z\n"
                "  after frame 120: 4096 frames, 98304 bytes lost (camera memory full) at "
                "2026-12-25T21:03:06.000Z\n"
                "  after frame 299: 1 frame lost (write failed) at 2026-12-25T21:03:07.000Z\n") in out

    def test_stale_files_are_left_out_and_named(self, fova, tmp_path):
        # An earlier, longer recording under the same name left run3.fova
        # and run7.fova; this one has two files.
        old = frames_of(50, seed=7)
        for name in ("run3.fova", "run7.fova"):
            (tmp_path / name).write_bytes(bytes([ROWS, COLS, 8]) + old.tobytes())
        write_set(tmp_path / "run", self.FRAMES, (120,))
        result = ok(fova("read", "run.fova", "--info"))
        assert "300 frames of 24 bytes in 2 files" in result.out
        assert "run3.fova" not in result.out
        assert ("WARNING: left out run3.fova, run7.fova: they have the set's name but "
                "run.fova.json does not list them") in result.err
        # Without the manifest the numbered files are the set while they
        # follow one another: run3.fova joins it.
        (tmp_path / "run.fova.json").unlink()
        out = ok(fova("read", "run.fova", "--info")).out
        assert "350 frames of 24 bytes in 3 files" in out

    def test_an_interrupted_recording_reads_what_is_on_disk(self, fova, tmp_path):
        # The last manifest was written at the roll-over: the frames written
        # since are on disk but not yet counted.
        first = write_set(tmp_path / "run", self.FRAMES, (120,), complete=False,
                          stopped_utc=None)
        manifest = json.loads((tmp_path / "run.fova.json").read_text())
        manifest["files"][1].update(frames=0, bytes=3)
        manifest["frames"] = 120
        (tmp_path / "run.fova.json").write_text(json.dumps(manifest))
        result = ok(fova("read", first.name, "--info"))
        assert "300 frames of 24 bytes in 2 files" in result.out
        assert "incomplete: the recording never reached its stop" in result.out
        assert ("run2.fova holds 4323 bytes (180 frames), its manifest lists 3 bytes (0 frames): "
                "the recording never reached its stop") in result.err

    def test_a_file_cut_after_the_recording_is_read_with_a_warning(self, fova, tmp_path):
        write_set(tmp_path / "run", self.FRAMES, (120,))
        second = tmp_path / "run2.fova"
        second.write_bytes(second.read_bytes()[:3 + 24 * 10])
        result = ok(fova("read", "run.fova", "--frame", "130"))
        np.testing.assert_array_equal(printed_frame(result.out), self.FRAMES[129])
        assert "run2.fova holds 243 bytes (10 frames), its manifest lists 4323 bytes" in result.err
        assert "the file changed after the recording" in result.err

    BAD_MANIFESTS = {
        "no JSON": ("{ not json", "run.fova.json is no fova stream manifest: "),
        "another format": ({"format": "other"}, "format is not \"fova-stream\""),
        "a later version": ({"version": 2}, "of version 2; this program reads version 1"),
        "frames as text": ({"files": [{"name": "run.fova", "frames": "300", "bytes": 7209}]},
                           "files[].frames is no count"),
        "a name outside the folder": ({"files": [{"name": "../run.fova", "frames": 1,
                                                  "bytes": 27}]},
                                      "files[].name \"../run.fova\" is no file name beside"),
        "a missing file": ({"files": [{"name": "run.fova", "frames": 300, "bytes": 7203},
                                      {"name": "run5.fova", "frames": 1, "bytes": 27}]},
                           "run5.fova, which it lists, is missing"),
        "other frames": ({"cols": 3}, "its manifest run.fova.json lists 4 x 3 pixels, 8-bit"),
        "more rows than the sensor": ({"rows": 33}, "rows is 33, not 1 to 32"),
        "no period": ({"settings": {"applied": {"frame_period_s": 0}}},
                      "settings.applied.frame_period_s is no time in seconds above 0"),
    }

    @pytest.mark.parametrize("change, message", BAD_MANIFESTS.values(), ids=BAD_MANIFESTS.keys())
    @pytest.mark.parametrize("command", [["read", "run.fova"], ["read", "run.fova", "--info"],
                                         ["correlate", "run.fova"]], ids=lambda c: " ".join(c))
    def test_a_bad_manifest_is_refused_with_what_is_wrong(self, fova, tmp_path, change, message,
                                                          command):
        write_set(tmp_path / "run", self.FRAMES)
        if isinstance(change, str):
            (tmp_path / "run.fova.json").write_text(change)
        else:
            write_set(tmp_path / "run", self.FRAMES, **change)
        result = fova(*command)
        assert result.status == 1, result.err
        assert message in result.err
        assert not list(tmp_path.glob("*.corr"))


class TestCorrelateWithManifest:
    FRAMES = frames_of(2000, seed=3)

    def correlate(self, fova, tmp_path, output, *args):
        ok(fova("correlate", "run.fova", "--channels", "4", "-o", output, *args))
        return read_correlation_image(tmp_path / output)

    def test_the_frame_period_comes_from_the_manifest(self, fova, tmp_path):
        write_set(tmp_path / "run", self.FRAMES, (700, 1500))
        result = ok(fova("correlate", "run.fova", "--channels", "4", "-o", "m.corr"))
        assert "Frame period 40.0 us, from run.fova.json" in result.out
        _, curves, tau = read_correlation_image(tmp_path / "m.corr")
        _, given_curves, given_tau = self.correlate(fova, tmp_path, "g.corr", "--frame-time",
                                                    repr(FRAME_PERIOD_S))
        np.testing.assert_array_equal(tau, given_tau)
        np.testing.assert_array_equal(curves, given_curves)
        assert tau[0] == pytest.approx(FRAME_PERIOD_S)

    def test_a_different_frame_time_overrides_it_with_a_warning(self, fova, tmp_path):
        write_set(tmp_path / "run", self.FRAMES)
        result = ok(fova("correlate", "run.fova", "--channels", "4", "-o", "o.corr",
                         "--frame-time", "1e-3"))
        assert "--frame-time 0.001 s overrides the frame period 4e-05 s that run.fova.json" \
            in result.err
        _, _, tau = read_correlation_image(tmp_path / "o.corr")
        _, _, manifest_tau = self.correlate(fova, tmp_path, "m.corr")
        np.testing.assert_allclose(tau, manifest_tau * 25, rtol=1e-12)
        # The same value is no override.
        same = ok(fova("correlate", "run.fova", "--channels", "4", "-o", "s.corr",
                       "--frame-time", repr(FRAME_PERIOD_S)))
        assert "WARNING" not in same.err

    def test_only_the_listed_files_are_correlated(self, fova, tmp_path):
        write_set(tmp_path / "run", self.FRAMES, (1000,))
        (tmp_path / "run3.fova").write_bytes(bytes([ROWS, COLS, 8]) + frames_of(500).tobytes())
        result = ok(fova("correlate", "run.fova", "--channels", "4"))
        assert "Correlated 2000 frames" in result.out and "from 2 files" in result.out
        assert "left out run3.fova" in result.err

    @pytest.mark.parametrize("command", ["correlate", "convert"])
    @pytest.mark.parametrize("value", ["0", "-2", "nan", "inf"])
    def test_a_frame_time_that_is_no_period_is_a_usage_error(self, fova, tmp_path, command,
                                                             value):
        write_set(tmp_path / "run", self.FRAMES)
        outputs = ["out.tif"] if command == "convert" else []
        result = fova(command, "run.fova", *outputs, f"--frame-time={value}")
        assert result.status == 2
        assert f"--frame-time {value} is no frame period: give the seconds" in result.err
        assert sorted(p.name for p in tmp_path.iterdir()) == ["run.fova", "run.fova.json"]

    def test_without_a_manifest_the_frame_time_is_asked_for(self, fova, tmp_path):
        write_set(tmp_path / "run", self.FRAMES, manifest=False)
        result = fova("correlate", "run.fova")
        assert result.status == 2
        assert ("the set has no manifest (BASE.fova.json), and a .fova file does not record the "
                "frame time: give --frame-time") in result.err


class TestTiff:
    FAST = ["--virtual-clock", "--scene", "pattern", "--advanced", "-e", "2000",
            "--rows", "3:10", "--cols", "5:20", "-n", "12"]

    @pytest.mark.parametrize("name, extra, kind", [
        ("s.tif", [], "TIFF, 12 pages of 8 x 16 pixels, 8 bits per pixel, uncompressed"),
        ("s.tiff", ["--format", "tiff-lzw"], "12 pages of 8 x 16 pixels, 8 bits per pixel, "
                                             "LZW-compressed"),
    ])
    def test_a_snap_reads_back_frame_by_frame(self, fova, tmp_path, name, extra, kind):
        ok(fova("snap", *self.FAST, "-o", "s.raw"))
        ok(fova("snap", *self.FAST, "-o", name, *extra))
        assert kind in ok(fova("read", name, "--info")).out
        raw = raw_frames(tmp_path / "s.raw")
        for frame in (1, 7, 12):
            result = ok(fova("read", name, "--frame", frame))
            assert result.out.startswith(f"{name} frame {frame}: 8 x 16 pixels")
            np.testing.assert_array_equal(printed_frame(result.out), raw[frame - 1])
        past = fova("read", name, "--frame", 13)
        assert past.status == 1 and f"cannot read frame 13 of {name}: it holds frames 1 to 12" \
            in past.err

    def test_a_16_bit_snap(self, fova, tmp_path):
        ok(fova("snap", "--virtual-clock", "-n", "2", "-o", "n.raw"))
        ok(fova("snap", "--virtual-clock", "-n", "2", "-o", "n.tif"))
        assert "2 pages of 32 x 32 pixels, 16 bits per pixel" in ok(fova("read", "n.tif", "-i")).out
        result = ok(fova("read", "n.tif", "--frame", "2"))
        np.testing.assert_array_equal(printed_frame(result.out), raw_frames(tmp_path / "n.raw")[1])

    def test_an_ome_snap_tells_its_frame_period_and_settings(self, fova, tmp_path):
        ok(fova("snap", *self.FAST, "-o", "s.tif"))
        out = ok(fova("read", "s.tif", "--info")).out
        assert out.startswith("s.tif: OME-TIFF, 12 pages of 8 x 16 pixels")
        assert "OME: 16 x 8 x 12 (X x Y x T), uint8 pixels, time increment 4e-05 s\n" in out
        settings = dict(line.strip().split(" = ", 1) for line in out.splitlines()
                        if line.startswith("  "))
        assert float(settings["exposure_s"]) == 4e-05 and settings["advanced_mode"] == "true"

    def test_a_damaged_tiff_is_refused(self, fova, tmp_path):
        ok(fova("snap", *self.FAST, "-o", "s.tif"))
        data = (tmp_path / "s.tif").read_bytes()
        (tmp_path / "cut.tif").write_bytes(data[:len(data) // 2])
        # The chain of pages ends early: the count the OME-XML gives tells.
        result = fova("read", "cut.tif", "--frame", "12")
        assert result.status == 1
        found = re.search(r"cut.tif is damaged: its OME-XML says 12 frames, (\d+) pages can be "
                          r"read\n.*cannot read frame 12 of cut.tif: it holds frames 1 to (\d+)",
                          result.err, re.DOTALL)
        assert found and found.group(1) == found.group(2) and 0 < int(found.group(1)) < 12
        (tmp_path / "head.tif").write_bytes(data[:200])
        result = fova("read", "head.tif", "--info")
        assert result.status == 1 and "cannot read head.tif as a TIFF file" in result.err


OME = "{http://www.openmicroscopy.org/Schemas/OME/2016-06}"


def read_ome_tiff(path):
    """(frames, Pixels attributes, map annotation) of an OME-TIFF, read by
    tifffile and its OME-XML by xml.etree."""
    with tifffile.TiffFile(path) as tiff:
        assert tiff.is_ome
        axes = tiff.series[0].axes
        frames = tiff.series[0].asarray()
        root = ElementTree.fromstring(tiff.ome_metadata)
    pixels = root.find(f"{OME}Image/{OME}Pixels")
    # tifffile shows a single time point as YX.
    assert axes == ("TYX" if pixels.get("SizeT") != "1" else "YX")
    annotation = {m.get("K"): m.text or "" for m in root.iter(f"{OME}M")}
    return frames.reshape(-1, *frames.shape[-2:]), pixels.attrib, annotation


def imagej_of_interop_tests():
    """The interop tests' way of opening a TIFF in ImageJ, headless."""
    path = pathlib.Path(__file__).resolve().parents[1] / "files" / "interop" / "test_imagej.py"
    return types.SimpleNamespace(**runpy.run_path(str(path)))


class TestConvert:
    FRAMES = frames_of(500, seed=5)

    @pytest.mark.parametrize("bits", [8, 16])
    def test_a_set_becomes_an_ome_tiff_with_its_metadata(self, fova, tmp_path, bits):
        frames = frames_of(500, bits=bits, seed=5)
        write_set(tmp_path / "run", frames, (200, 499))
        result = ok(fova("convert", "run.fova", "run.ome.tif"))
        assert "Wrote run.ome.tif: OME-TIFF of frames 1 to 500 of run.fova" in result.out
        pages, pixels, settings = read_ome_tiff(tmp_path / "run.ome.tif")
        np.testing.assert_array_equal(pages, frames)
        assert pixels["SizeT"] == "500" and pixels["Type"] == f"uint{bits}"
        assert float(pixels["TimeIncrement"]) == FRAME_PERIOD_S
        assert pixels["TimeIncrementUnit"] == "s"
        assert float(settings["exposure_s"]) == APPLIED["exposure_s"]
        assert settings["gate.width_ns"] == "5.5" and settings["camera.serial"] == "SIM-0001"
        assert settings["complete"] == "true" and settings["losses"] == "0"
        # fova reads its own conversion back.
        info = ok(fova("read", "run.ome.tif", "--info")).out
        assert "OME-TIFF, 500 pages of 4 x 6 pixels" in info
        assert f"time increment {pixels['TimeIncrement']} s" in info

    @pytest.mark.parametrize("bits", [8, 16])
    def test_imagej_opens_a_conversion_page_by_page(self, fova, tmp_path, bits):
        frames = frames_of(300, bits=bits, seed=3)
        write_set(tmp_path / "run", frames, (120,))
        ok(fova("convert", "run.fova", "run.ome.tif"))
        (width, height, depth, depth_bits), pixels = imagej_of_interop_tests().imagej(
            tmp_path, tmp_path / "run.ome.tif", [1, 121, 300])
        assert (width, height, depth, depth_bits) == (6, 4, 300, bits)
        for slice_number, values in pixels.items():
            np.testing.assert_array_equal(values, frames[slice_number - 1].ravel())

    @pytest.mark.parametrize("first, last", [(1, 1), (200, 201), (137, 500), (500, 500)])
    def test_a_frame_range_is_converted_alone(self, fova, tmp_path, first, last):
        write_set(tmp_path / "run", self.FRAMES, (200,))
        ok(fova("convert", "run.fova", "part.tif", "--first", first, "--last", last))
        pages, pixels, settings = read_ome_tiff(tmp_path / "part.tif")
        np.testing.assert_array_equal(pages, self.FRAMES[first - 1:last])
        assert pixels["SizeT"] == str(last - first + 1)
        assert (settings["first_frame"], settings["last_frame"]) == (str(first), str(last))

    def test_frames_that_straddle_the_read_buffer_come_whole(self, fova, tmp_path):
        # 70-byte frames over more than the reader's 4 MiB pieces, which
        # then end inside a frame; the range starts past the first file.
        rng = np.random.default_rng(9)
        frames = rng.integers(0, 65536, size=(70000, 5, 7)).astype("<u2")
        write_set(tmp_path / "big", frames, (3,), manifest=False)
        ok(fova("convert", "big.fova", "big.tif", "--first", "2", "--frame-time", "1e-5"))
        np.testing.assert_array_equal(read_ome_tiff(tmp_path / "big.tif")[0], frames[1:])

    def test_losses_and_stale_files_go_with_the_conversion(self, fova, tmp_path):
        (tmp_path / "run4.fova").write_bytes(bytes([ROWS, COLS, 8]) + frames_of(9).tobytes())
        write_set(tmp_path / "run", self.FRAMES, (200,), losses=[
            {"after_frame": 99, "frames": 12, "bytes": 288, "reason": "camera memory full",
             "utc": "2026-12-25T21:03:06.000Z"}])
        result = ok(fova("convert", "run.fova.json", "run.ome.tif"))
        assert "left out run4.fova" in result.err
        pages, _, settings = read_ome_tiff(tmp_path / "run.ome.tif")
        assert len(pages) == 500
        assert settings["losses"] == "1"
        assert settings["loss.1"] == ("after frame 100: 12 frames, 288 bytes lost "
                                      "(camera memory full) at 2026-12-25T21:03:06.000Z")

    def test_without_a_manifest_the_frame_time_may_be_given(self, fova, tmp_path):
        write_set(tmp_path / "run", self.FRAMES, manifest=False)
        result = ok(fova("convert", "run.fova", "bare.tif"))
        assert "records no frame period" in result.err
        assert "TimeIncrement" not in read_ome_tiff(tmp_path / "bare.tif")[1]
        ok(fova("convert", "run.fova", "timed.tif", "--frame-time", "2.5e-5"))
        assert float(read_ome_tiff(tmp_path / "timed.tif")[1]["TimeIncrement"]) == 2.5e-5

    BAD_RANGES = {
        "first 0": (["--first", "0"], "--first 0 is outside the set: run.fova holds frames 1 to 500"),
        "first negative": (["--first=-3"], "--first -3 is outside the set"),
        "first past the end": (["--first", "501"], "--first 501 is outside the set"),
        "last past the end": (["--last", "501"], "--last 501 is outside the set"),
        "last 0": (["--last", "0"], "--last 0 is outside the set"),
        "last before first": (["--first", "20", "--last", "19"],
                              "--last 19 comes before --first 20: the range holds no frame"),
        "no number": (["--first", "x"], "--first"),
    }

    @pytest.mark.parametrize("args, message", BAD_RANGES.values(), ids=BAD_RANGES.keys())
    def test_a_bad_range_is_a_usage_error_and_writes_nothing(self, fova, tmp_path, args,
                                                               message):
        write_set(tmp_path / "run", self.FRAMES, (200,))
        before = sorted(p.name for p in tmp_path.iterdir())
        result = fova("convert", "run.fova", "out.tif", *args)
        assert result.status == 2
        assert message in result.err
        assert sorted(p.name for p in tmp_path.iterdir()) == before

    @pytest.mark.parametrize("output", ["run2.fova", "run.fova.json", "./run.fova"])
    def test_the_set_itself_is_never_the_output(self, fova, tmp_path, output):
        write_set(tmp_path / "run", self.FRAMES, (200,))
        before = {p.name: p.read_bytes() for p in tmp_path.iterdir()}
        result = fova("convert", "run.fova", output, "--overwrite")
        assert result.status == 2
        assert "is a file of the set being converted" in result.err
        assert {p.name: p.read_bytes() for p in tmp_path.iterdir()} == before

    def test_a_partial_frame_at_the_end_is_left_out_with_a_warning(self, fova, tmp_path):
        write_set(tmp_path / "run", self.FRAMES, manifest=False)
        with open(tmp_path / "run.fova", "ab") as file:
            file.write(bytes(7))
        result = ok(fova("convert", "run.fova", "out.tif", "--frame-time", "1e-5"))
        assert "run.fova ends with 7 bytes of a partial frame" in result.err
        np.testing.assert_array_equal(read_ome_tiff(tmp_path / "out.tif")[0], self.FRAMES)

    def test_ctrl_c_leaves_no_file(self, start, tmp_path):
        # Long enough (120,000 frames) that the first progress line comes
        # well before the end.
        frames = np.zeros((120000, 32, 32), np.uint8)
        write_set(tmp_path / "long", frames, manifest=False)
        proc = start("convert", "long.fova", "long.tif", "--frame-time", "1e-5")
        assert "Converting frames" in proc.stderr.readline()
        proc.send_signal(signal.SIGINT)
        _, err = proc.communicate(timeout=60)
        assert proc.returncode == 1
        assert "interrupted: long.tif was not written" in err
        assert sorted(p.name for p in tmp_path.iterdir()) == ["long.fova"]

    def test_a_failed_write_leaves_no_file_and_keeps_the_earlier_one(self, fova, tmp_path):
        write_set(tmp_path / "run", self.FRAMES, (200,))
        before = sorted(p.name for p in tmp_path.iterdir())
        result = fova("convert", "run.fova", "out.tif", file_size_limit=5000)
        assert result.status == 1
        assert "cannot write out.tif: File too large (no file was made)" in result.err
        assert sorted(p.name for p in tmp_path.iterdir()) == before
        (tmp_path / "out.tif").write_bytes(b"earlier")
        assert "exists" in fova("convert", "run.fova", "out.tif").err
        result = fova("convert", "run.fova", "out.tif", "--overwrite", file_size_limit=5000)
        assert "(the file already there is kept as it was)" in result.err
        assert (tmp_path / "out.tif").read_bytes() == b"earlier"
        ok(fova("convert", "run.fova", "out.tif", "--overwrite"))
        assert len(read_ome_tiff(tmp_path / "out.tif")[0]) == 500
        assert not [p for p in tmp_path.iterdir() if p.name.endswith(".part")]
