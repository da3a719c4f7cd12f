"""Stream sets on disk, with and without their manifest, and their
conversion to OME-TIFF read back by tifffile. No camera: small sets of
known frames, whose every byte tells which frame it came from."""
import json
import pathlib
import runpy
import shutil
import subprocess
import tracemalloc
import types
import warnings
import xml.etree.ElementTree as ET

import numpy as np
import pytest
import tifffile
from PIL import Image

import fova
from fova._stream import keep_first_frames

ROWS, COLS = 3, 5  # odd: an 8-bit frame of odd size pads its TIFF page
PERIOD = 41.48e-6


def frames_of(count, bits=8, start=0):
    index = np.arange(start, start + count)[:, None, None]
    pixel = np.arange(ROWS * COLS).reshape(1, ROWS, COLS)
    values = index * 7 + pixel
    return (values % 251).astype(np.uint8) if bits == 8 else (values * 257).astype("<u2")


def write_file(path, frames, tail=b""):
    bits = 16 if frames.dtype.itemsize == 2 else 8
    path.write_bytes(bytes([ROWS, COLS, bits]) + frames.tobytes() + tail)
    return path


def write_set(folder, counts, names=None, bits=8, manifest=True, **fields):
    """The set `run` of files with `counts` frames, numbered as the SDK
    numbers them, and (with `manifest`) the manifest the SDK writes."""
    names = names or ["run.fova"] + [f"run{k}.fova" for k in range(2, len(counts) + 1)]
    frames = frames_of(sum(counts), bits)
    entries, start = [], 0
    for name, count in zip(names, counts):
        write_file(folder / name, frames[start:start + count])
        entries.append({"name": name, "frames": count,
                        "bytes": 3 + count * frames[0].nbytes})
        start += count
    if manifest:
        document = {
            "format": "fova-stream", "version": 1, "sdk_version": "3.21",
            "camera": {"serial": "FOVA0001", "firmware": "3.2", "simulated": True},
            "rows": ROWS, "cols": COLS, "bits_per_pixel": bits, "frame_bytes": frames[0].nbytes,
            "header_bytes": 3,
            "settings": {"chosen": {"exposure_s": 20e-6, "frame_period_s": PERIOD},
                         "applied": {"exposure_s": 20.74e-6, "frame_period_s": PERIOD,
                                     "integration_frames": 2, "advanced_mode": False,
                                     "gate": {"on": False, "width_ns": None}}},
            "started_utc": "2026-12-25T21:03:04.123Z", "stopped_utc": "2026-12-25T21:03:05.000Z",
            "files": entries, "frames": sum(counts), "losses": [], "complete": True,
            "a_later_key": {"readers": "ignore it"},
        }
        document.update(fields)
        (folder / "run.fova.json").write_text(json.dumps(document, indent=2))
    return frames


def opened(path):
    with warnings.catch_warnings(record=True) as said:
        warnings.simplefilter("always")
        stream = fova.open_stream(path)
    return stream, [str(w.message) for w in said]


# ---- open_stream -----------------------------------------------------------


@pytest.mark.parametrize("given", ["run.fova", "run", "run.fova.json"])
def test_a_manifest_makes_the_set_exactly_its_files(tmp_path, given):
    loss = {"after_frame": 5, "frames": 12, "bytes": 180, "reason": "camera memory full",
            "utc": "2026-12-25T21:03:04.500Z"}
    frames = write_set(tmp_path, [4, 4, 2], losses=[loss])
    write_file(tmp_path / "run4.fova", frames_of(3))  # an earlier run's, longer
    write_file(tmp_path / "run7.fova", frames_of(1))
    stream, said = opened(tmp_path / given)
    assert stream.files == [tmp_path / "run.fova", tmp_path / "run2.fova", tmp_path / "run3.fova"]
    np.testing.assert_array_equal(stream.to_array(), frames)
    assert len(said) == 1 and "run4.fova" in said[0] and "run7.fova" in said[0]
    assert "stale" in said[0]
    assert stream.losses == [loss]
    assert stream.frame_period == PERIOD
    assert stream.settings["applied"]["integration_frames"] == 2
    assert stream.complete is True


def test_without_a_manifest_the_set_is_its_numbered_files_in_order(tmp_path):
    frames = write_set(tmp_path, [3, 3, 2], manifest=False)
    write_file(tmp_path / "run5.fova", frames_of(1))  # after a gap: not the set's
    stream, said = opened(tmp_path / "run.fova")
    assert stream.files == [tmp_path / f for f in ("run.fova", "run2.fova", "run3.fova")]
    np.testing.assert_array_equal(stream.to_array(), frames)
    assert said == []
    assert (stream.manifest, stream.settings, stream.losses, stream.frame_period) == (None,) * 4


def test_a_set_numbered_from_one_reads_in_order_too(tmp_path):
    frames = write_set(tmp_path, [2, 2, 2], names=["run.fova", "run1.fova", "run2.fova"],
                       manifest=False)
    stream, _ = opened(tmp_path / "run")
    assert [p.name for p in stream.files] == ["run.fova", "run1.fova", "run2.fova"]
    np.testing.assert_array_equal(stream.to_array(), frames)


def test_a_stream_still_recording_reads_its_whole_frames_with_a_warning(tmp_path):
    write_set(tmp_path, [4, 2], complete=False, stopped_utc=None)
    write_file(tmp_path / "run2.fova", frames_of(5, start=4), tail=b"\1\2")  # grew since
    stream, said = opened(tmp_path / "run.fova")
    assert stream.counts == [4, 5] and stream.complete is False
    assert len(said) == 1 and "not stopped" in said[0] and "run2.fova" in said[0]


BROKEN = [
    ("a file shorter than listed", lambda d: write_file(d / "run2.fova", frames_of(1)),
     "changed since it was recorded"),
    ("a stopped set whose file grew", lambda d: write_file(d / "run2.fova", frames_of(3)),
     "changed since it was recorded"),
    ("a listed file gone", lambda d: (d / "run2.fova").unlink(), "No such file"),
    ("not JSON", lambda d: (d / "run.fova.json").write_text("{"), "is no stream manifest"),
    ("another format", lambda d: (d / "run.fova.json").write_text('{"format": "x"}'),
     '"format" is not "fova-stream"'),
    ("a later version", lambda d: (d / "run.fova.json").write_text(
        '{"format": "fova-stream", "version": 2}'), "version 2"),
    ("a file outside its folder", lambda d: (d / "run.fova.json").write_text(json.dumps(
        {"format": "fova-stream", "version": 1,
         "files": [{"name": "../run.fova", "frames": 1, "bytes": 18}]})), "not a file beside"),
]


@pytest.mark.parametrize("break_set, words", [case[1:] for case in BROKEN],
                         ids=[case[0] for case in BROKEN])
def test_a_set_that_does_not_match_its_manifest_is_refused(tmp_path, break_set, words):
    write_set(tmp_path, [4, 2])
    break_set(tmp_path)
    with pytest.raises(fova.FileError) as caught:
        fova.open_stream(tmp_path / "run.fova")
    assert words in str(caught.value)
    assert caught.value.code is fova.Result.FILE_READ_FAILED


@pytest.mark.parametrize("keep, counts", [(5, [4, 1]), (4, [4]), (3, [3])])
def test_cutting_a_set_to_n_frames_brings_its_manifest_in_line(tmp_path, keep, counts):
    losses = [{"after_frame": 2, "frames": 9, "bytes": None, "reason": "transfer failed",
               "utc": "t"},
              {"after_frame": 4, "frames": None, "bytes": 30, "reason": "write failed",
               "utc": "t"}]
    frames = write_set(tmp_path, [4, 3], losses=losses)
    files = keep_first_frames(tmp_path / "run", keep)
    assert [p.name for p in files] == ["run.fova", "run2.fova"][:len(counts)]
    stream, said = opened(tmp_path / "run.fova")
    assert said == [] and stream.counts == counts
    np.testing.assert_array_equal(stream.to_array(), frames[:keep])
    manifest = json.loads((tmp_path / "run.fova.json").read_text())
    assert manifest["frames"] == keep
    assert [loss["after_frame"] for loss in manifest["losses"]] == [
        loss["after_frame"] for loss in losses if loss["after_frame"] < keep - 1]
    assert manifest["a_later_key"] == {"readers": "ignore it"}  # the rest kept as it was


# ---- fova.convert ------------------------------------------------------------


def ome(path):
    with tifffile.TiffFile(path) as tif:
        assert tif.is_ome
        root = ET.fromstring(tif.ome_metadata)
        return tif.series[0].axes, tif.asarray(), root


def map_annotation(root):
    return {m.get("K"): m.text for m in root.findall(".//{*}M")}


@pytest.mark.parametrize("bits", [8, 16])
def test_a_set_converts_to_an_ome_tiff_with_its_time_axis_and_settings(tmp_path, bits):
    frames = write_set(tmp_path, [4, 3], bits=bits)
    out = fova.convert(tmp_path / "run.fova", tmp_path / "run.ome.tif")
    axes, pixels, root = ome(out)
    assert axes == "TYX"
    np.testing.assert_array_equal(pixels, frames)
    assert pixels.dtype == frames.dtype
    size = root.find(".//{*}Pixels").attrib
    assert (size["SizeT"], size["SizeX"], size["SizeY"], size["Type"]) == (
        "7", str(COLS), str(ROWS), f"uint{bits}")
    assert float(size["TimeIncrement"]) == PERIOD and size["TimeIncrementUnit"] == "s"
    values = map_annotation(root)
    assert values["integration_frames"] == "2"
    assert values["gate.on"] == "false"
    assert values["camera.serial"] == "FOVA0001"
    assert values["source"] == "run.fova, run2.fova"


def imagej_of_interop_tests():
    """The interop tests' way of opening a TIFF in ImageJ, headless."""
    path = (pathlib.Path(__file__).resolve().parents[2] / "tests" / "files" / "interop" /
            "test_imagej.py")
    return types.SimpleNamespace(**runpy.run_path(str(path)))


@pytest.mark.parametrize("bits", [8, 16])
def test_imagej_opens_a_conversion_page_by_page(tmp_path, bits):
    frames = write_set(tmp_path, [4, 3], bits=bits)
    out = fova.convert(tmp_path / "run.fova", tmp_path / "run.ome.tif")
    (width, height, depth, depth_bits), pixels = imagej_of_interop_tests().imagej(
        tmp_path, out, [1, 5, 7])
    assert (width, height, depth, depth_bits) == (COLS, ROWS, len(frames), bits)
    for slice_number, values in pixels.items():
        np.testing.assert_array_equal(values, frames[slice_number - 1].ravel())


@pytest.mark.parametrize("bits", [8, 16])
def test_other_readers_take_the_converted_pages(tmp_path, bits):
    frames = write_set(tmp_path, [4, 3], bits=bits)
    out = fova.convert(tmp_path / "run.fova", tmp_path / "run.ome.tif")
    with Image.open(out) as image:
        assert image.n_frames == len(frames)
        for page, frame in enumerate(frames):
            image.seek(page)
            np.testing.assert_array_equal(np.array(image), frame, err_msg=f"page {page}")
    if shutil.which("tiffinfo") is None:
        pytest.skip("tiffinfo (libtiff-tools) is not installed")
    done = subprocess.run(["tiffinfo", str(out)], capture_output=True, text=True, check=True)
    assert done.stderr == ""  # libtiff found nothing to warn about
    assert done.stdout.count("TIFF Directory at offset") == len(frames)
    assert done.stdout.count("Compression Scheme: None") == len(frames)
    assert done.stdout.count("<OME xmlns=") == 1  # the description on the first page only


def test_a_frame_range_converts_counted_from_one(tmp_path):
    frames = write_set(tmp_path, [4, 3])
    axes, pixels, root = ome(fova.convert(tmp_path / "run", tmp_path / "part.tif",
                                          first=3, last=6))
    np.testing.assert_array_equal(pixels, frames[2:6])  # across the roll-over
    assert root.find(".//{*}Pixels").get("SizeT") == "4"
    assert (map_annotation(root)["first_frame"], map_annotation(root)["last_frame"]) == ("3", "6")


def test_a_set_without_manifest_takes_its_frame_time_from_the_caller(tmp_path):
    write_set(tmp_path, [2], manifest=False)
    _, _, root = ome(fova.convert(tmp_path / "run.fova", tmp_path / "a.tif"))
    assert root.find(".//{*}Pixels").get("TimeIncrement") is None  # nothing is known of it
    _, _, root = ome(fova.convert(tmp_path / "run.fova", tmp_path / "b.tif", frame_time=1e-3))
    assert float(root.find(".//{*}Pixels").get("TimeIncrement")) == 1e-3


def test_a_frame_time_given_overrides_the_manifest_with_a_warning(tmp_path):
    write_set(tmp_path, [2])
    with pytest.warns(UserWarning, match="overrides the manifest's frame period"):
        out = fova.convert(tmp_path / "run.fova", tmp_path / "a.tif", frame_time=2e-3)
    assert float(ome(out)[2].find(".//{*}Pixels").get("TimeIncrement")) == 2e-3


CONVERT_MISTAKES = [
    ("first 0", dict(first=0), fova.OutOfRangeError, "first must be 1..7"),
    ("last past the set", dict(last=8), fova.OutOfRangeError, "last must be 1..7"),
    ("last before first", dict(first=4, last=3), fova.OutOfRangeError, "last must be 4..7"),
    ("frame time 0", dict(frame_time=0), fova.OutOfRangeError, "frame_time must be a positive"),
    ("a file there", dict(out="there.tif"), fova.FileError, "overwrite=True replaces it"),
]


@pytest.mark.parametrize("options, kind, words", [case[1:] for case in CONVERT_MISTAKES],
                         ids=[case[0] for case in CONVERT_MISTAKES])
def test_convert_refuses_before_writing(tmp_path, options, kind, words):
    write_set(tmp_path, [4, 3])
    (tmp_path / "there.tif").write_bytes(b"kept")
    out = tmp_path / options.pop("out", "new.tif")
    before = sorted(p.name for p in tmp_path.iterdir())
    with pytest.raises(kind, match=words):
        fova.convert(tmp_path / "run.fova", out, **options)
    assert sorted(p.name for p in tmp_path.iterdir()) == before
    assert (tmp_path / "there.tif").read_bytes() == b"kept"


def test_a_failed_conversion_leaves_no_file_and_the_earlier_one_as_it_was(tmp_path,
                                                                         monkeypatch):
    write_set(tmp_path, [4, 3])
    (tmp_path / "there.tif").write_bytes(b"kept")
    monkeypatch.setattr(fova._ome_tiff, "CHUNK_BYTES", 400)  # two frames a chunk
    read = fova.StreamSet.__getitem__
    calls = []

    def failing_second_read(stream, index):
        calls.append(index)
        if len(calls) == 2:  # the first pages are written by then
            (tmp_path / "run2.fova").write_bytes(b"")
        return read(stream, index)

    monkeypatch.setattr(fova.StreamSet, "__getitem__", failing_second_read)
    with pytest.raises(fova.FileError, match="shrunk"):
        fova.convert(tmp_path / "run.fova", tmp_path / "there.tif", overwrite=True)
    assert len(calls) >= 2
    assert (tmp_path / "there.tif").read_bytes() == b"kept"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["run.fova", "run.fova.json",
                                                          "run2.fova", "there.tif"]


def test_convert_holds_a_few_mib_whatever_the_length(tmp_path):
    count = 200_000  # 3 MB of 15-pixel frames, 36 MB as TIFF pages
    write_file(tmp_path / "long.fova", frames_of(count))
    tracemalloc.start()
    try:
        fova.convert(tmp_path / "long.fova", tmp_path / "long.tif", frame_time=PERIOD)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < 16 << 20
    with tifffile.TiffFile(tmp_path / "long.tif") as tif:
        assert len(tif.pages) == count
        np.testing.assert_array_equal(tif.pages[count - 1].asarray(),
                                      frames_of(1, start=count - 1)[0])


def test_read_frame_counts_from_one_and_says_so(tmp_path):
    write_set(tmp_path, [2], manifest=False)
    with pytest.raises(fova.OutOfRangeError, match=r"frame number must be 1\.\.2147483647 "
                                                   r"\(counted from 1\), not 0"):
        fova.read_frame(tmp_path / "run.fova", 0)
    np.testing.assert_array_equal(fova.read_frame(tmp_path / "run.fova", 2), frames_of(2)[1])
