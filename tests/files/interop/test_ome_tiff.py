"""The TIFF snaps as OME-TIFFs, read by tifffile and parsed with xml.etree.

"snaps.json" in FOVA_INTEROP_DIR says, for each TIFF the interop writer
test saved, what its description must hold: frames, geometry, bits, and the
exposure and frame period of the settings the snap was taken with.
"""
import json
import os
import pathlib
import subprocess
import xml.etree.ElementTree as ET

import numpy as np
import pytest
import tifffile

DIR = pathlib.Path(os.environ.get("FOVA_INTEROP_DIR", "interop"))
NS = {"ome": "http://www.openmicroscopy.org/Schemas/OME/2016-06"}
# The stream manifest's "applied" settings and source, flattened.
SETTINGS = ["exposure_s", "frame_period_s", "integration_frames", "advanced_mode",
            "dead_time_ns", "dead_time_holdoff_index", "gate.on", "gate.width_percent",
            "gate.width_code", "gate.shift_code", "background_subtraction",
            "dead_time_correction", "trigger", "sync", "sdk_version", "camera.serial",
            "camera.firmware", "camera.simulated"]


def snaps():
    return json.loads((DIR / "snaps.json").read_text())


def small_snaps():
    return sorted(name for name, want in snaps().items() if want["frames"] < 1000)


def ome_of(tif):
    root = ET.fromstring(tif.pages[0].description)
    assert root.tag == "{%s}OME" % NS["ome"]
    return root


def annotation(root):
    values = root.find("ome:StructuredAnnotations/ome:MapAnnotation/ome:Value", NS)
    return {m.get("K"): m.text for m in values.findall("ome:M", NS)}


@pytest.mark.parametrize("name", small_snaps())
def test_tifffile_reads_a_time_series(name):
    want = snaps()[name]
    with tifffile.TiffFile(DIR / name) as tif:
        assert tif.is_ome
        series = tif.series[0]
        assert series.axes == "TYX"
        assert series.shape == (want["frames"], want["rows"], want["cols"])
        assert series.dtype == (np.uint16 if want["bits"] == 16 else np.uint8)
        # Debian's tifffile decodes no LZW; PIL reads those pixels (test_files.py).
        if "_lzw" in name:
            return
        stack = series.asarray()
    expected = DIR / name.replace(".tif", ".expected")
    np.testing.assert_array_equal(
        stack, np.fromfile(expected, dtype="<u2").reshape(stack.shape))


@pytest.mark.parametrize("name", small_snaps())
def test_the_ome_xml_says_what_the_pages_hold(name):
    want = snaps()[name]
    with tifffile.TiffFile(DIR / name) as tif:
        root = ome_of(tif)
        pages = len(tif.pages)
    images = root.findall("ome:Image", NS)
    assert len(images) == 1
    pixels = images[0].find("ome:Pixels", NS)
    assert pixels.get("DimensionOrder") == "XYZCT"
    assert pixels.get("Type") == ("uint16" if want["bits"] == 16 else "uint8")
    sizes = {k: int(pixels.get("Size" + k)) for k in "XYZCT"}
    assert sizes == {"X": want["cols"], "Y": want["rows"], "Z": 1, "C": 1, "T": want["frames"]}
    assert pages == want["frames"]
    assert pixels.get("TimeIncrementUnit") == "s"
    assert float(pixels.get("TimeIncrement")) == pytest.approx(want["frame_period_s"], rel=1e-12)
    # All pages from the first on, in the dimension order: page i is time i.
    tiff_data = pixels.findall("ome:TiffData", NS)
    assert [(t.get("IFD"), t.get("PlaneCount"), t.get("FirstT", "0")) for t in tiff_data] == [
        ("0", str(want["frames"]), "0")]
    ref = images[0].find("ome:AnnotationRef", NS).get("ID")
    assert root.find("ome:StructuredAnnotations/ome:MapAnnotation", NS).get("ID") == ref
    settings = annotation(root)
    assert [k for k in SETTINGS if k not in settings] == []
    assert float(settings["exposure_s"]) == pytest.approx(want["exposure_s"], rel=1e-12)
    assert float(settings["frame_period_s"]) == float(pixels.get("TimeIncrement"))
    assert int(settings["first_frame"]) == want["first_frame"]
    assert int(settings["snap_frames"]) >= want["first_frame"] + want["frames"] - 1
    assert settings["camera.serial"] == "FOVA0001"
    assert settings["camera.firmware"] == "3.20"
    assert settings["camera.simulated"] == "true"


@pytest.mark.parametrize("name", small_snaps())
def test_only_the_first_page_carries_a_description(name):
    text = subprocess.run(["tiffinfo", str(DIR / name)], capture_output=True, text=True,
                          check=True).stdout
    pages = text.split("TIFF Directory at offset")[1:]
    assert len(pages) == snaps()[name]["frames"]
    assert [i for i, page in enumerate(pages) if "ImageDescription:" in page] == [0]


def test_gate_and_integration_are_recorded():
    with tifffile.TiffFile(DIR / "sub16.tif") as tif:
        settings = annotation(ome_of(tif))
    assert settings["gate.on"] == "true"
    assert settings["integration_frames"] == "4"
    assert settings["dead_time_correction"] == "true"
    assert int(settings["gate.width_percent"]) == 50
    assert float(settings["effective_exposure_s"]) == pytest.approx(1500 * 20e-9 * 0.5)


def test_the_largest_snap_reads_in_tifffile():
    want = snaps()["large.tif"]
    frames = want["frames"]
    with tifffile.TiffFile(DIR / "large.tif") as tif:
        assert tif.is_ome
        series = tif.series[0]
        assert (series.axes, series.shape) == ("TYX", (frames, 32, 32))
        root = ome_of(tif)
        stack = series.asarray()
    pixels = root.find("ome:Image/ome:Pixels", NS)
    assert int(pixels.get("SizeT")) == frames
    assert float(pixels.get("TimeIncrement")) == pytest.approx(want["frame_period_s"], rel=1e-12)
    assert pixels.find("ome:TiffData", NS).get("PlaneCount") == str(frames)
    expected = np.fromfile(DIR / "large.expected", dtype="<u2").reshape(3, 32, 32)
    np.testing.assert_array_equal(stack[[0, 65536, frames - 1]], expected)
    # The stamp scene numbers the frames: every page holds its own.
    index = stack[:, 0, :4].astype(np.uint32) @ np.array([1, 1 << 8, 1 << 16, 1 << 24], np.uint32)
    np.testing.assert_array_equal(np.diff(index.astype(np.int64)), 1)
