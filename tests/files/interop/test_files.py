"""The files the SDK writes, read by readers that no one here wrote.

The directory named by FOVA_INTEROP_DIR holds what the interop writer test
produced: snaps exported raw and as TIFF (uncompressed and LZW), a stream
file set that rolled over, and next to each the frames the SDK itself reads
back (".expected": little-endian uint16 values, frame after frame).
"""
import os
import pathlib
import subprocess

import numpy as np
import pytest
import tifffile
from PIL import Image

DIR = pathlib.Path(os.environ.get("FOVA_INTEROP_DIR", "interop"))
FRAMES = 20


def expected(name, pixels):
    values = np.fromfile(DIR / name, dtype="<u2")
    return values.reshape(-1, *pixels)


@pytest.mark.parametrize("depth", [8, 16])
def test_uncompressed_tiff_reads_in_tifffile(depth):
    want = expected(f"snap{depth}.expected", (32, 32))
    with tifffile.TiffFile(DIR / f"snap{depth}.tif") as tif:
        assert len(tif.pages) == FRAMES
        stack = tif.asarray()
    assert stack.shape == (FRAMES, 32, 32)
    assert stack.dtype == (np.uint8 if depth == 8 else np.uint16)
    np.testing.assert_array_equal(stack, want)


@pytest.mark.parametrize("depth", [8, 16])
def test_lzw_tiff_reads_in_pil_page_by_page(depth):
    want = expected(f"snap{depth}.expected", (32, 32))
    with Image.open(DIR / f"snap{depth}_lzw.tif") as image:
        assert image.n_frames == FRAMES
        for page in range(FRAMES):
            image.seek(page)
            assert image.size == (32, 32)
            assert image.info.get("compression") == "tiff_lzw"
            np.testing.assert_array_equal(np.array(image), want[page], err_msg=f"page {page}")


@pytest.mark.parametrize("name", ["snap8.tif", "snap16_lzw.tif"])
def test_tiffinfo_lists_the_tags(name):
    text = subprocess.run(["tiffinfo", str(DIR / name)], capture_output=True, text=True,
                          check=True).stdout
    assert text.count("TIFF Directory at offset") == FRAMES
    first = text.split("TIFF Directory at offset")[1]
    for tag in ["Subfile Type: multi-page document", "Image Width: 32 Image Length: 32",
                "Resolution: 100, 100 pixels/inch", "Samples/Pixel: 1", "Rows/Strip: 32",
                "Photometric Interpretation: min-is-black", "FillOrder: msb-to-lsb",
                "Planar Configuration: single image plane", "Page Number: 0-20"]:
        assert tag in first, tag
    bits = "16" if "16" in name else "8"
    assert f"Bits/Sample: {bits}" in first
    assert ("Compression Scheme: LZW" if "lzw" in name else "Compression Scheme: None") in first
    assert "Page Number: 19-20" in text.split("TIFF Directory at offset")[-1]


@pytest.mark.parametrize("depth", [8, 16])
def test_raw_file_reads_with_numpy(depth):
    raw = np.fromfile(DIR / f"snap{depth}.raw", dtype=np.uint8)
    rows, columns, bits = raw[:3]
    assert (rows, columns, bits) == (32, 32, depth)
    frames = np.fromfile(DIR / f"snap{depth}.raw", dtype="<u2" if depth == 16 else np.uint8,
                         offset=3).reshape(-1, rows, columns)
    np.testing.assert_array_equal(frames, expected(f"snap{depth}.expected", (32, 32)))


@pytest.mark.parametrize("name", ["stream.fova", "stream2.fova"])
def test_stream_files_read_with_numpy(name):
    header = np.fromfile(DIR / name, dtype=np.uint8, count=3)
    rows, columns, bits = (int(v) for v in header)
    assert (rows, columns, bits) == (8, 16, 16)
    size = (DIR / name).stat().st_size
    assert (size - 3) % (rows * columns * 2) == 0, "whole frames only"
    assert size <= 2**30
    frames = np.fromfile(DIR / name, dtype="<u2", offset=3).reshape(-1, rows, columns)
    np.testing.assert_array_equal(frames, expected(f"{name}.expected", (rows, columns)))
