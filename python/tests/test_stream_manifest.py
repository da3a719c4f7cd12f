"""The manifest the SDK writes beside a stream set, `<base>.fova.json`,
parsed with the standard json module and held against the files on disk:
a whole recording, and one whose camera memory overflowed. In real time on
the simulated camera, one camera for the module.
"""
import json
import re

import numpy as np
import pytest
from conftest import open_camera

import fova

ROWS, COLS = (1, 4), (1, 6)  # frames of 24 bytes
ISO_UTC = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z")


@pytest.fixture(scope="module")
def camera():
    with open_camera(rows=ROWS, cols=COLS, advanced=True, exposure=40e-6, integration=1,
                     dead_time_correction=False, background_subtraction=False,
                     gate=False) as cam:
        yield cam


@pytest.fixture(autouse=True)
def stamped(camera):
    fova.sim.set_scene("stamp", rate=2e5)
    yield
    fova.sim.set_memory_size(256 << 20)


def stamps_of(data, frame_bytes):
    """The frame index the stamp scene wrote into each 8-bit frame."""
    frames = np.frombuffer(data, np.uint8).reshape(-1, frame_bytes).astype(np.uint32)
    return frames[:, 0] | frames[:, 1] << 8 | frames[:, 2] << 16 | frames[:, 3] << 24


def check_against_disk(folder, manifest):
    """Every listed file is on disk with its listed size, header and frames;
    no file of the set's names is left out. Gives the stamps of all frames."""
    assert manifest["format"] == "fova-stream" and manifest["version"] == 1
    frame_bytes = manifest["frame_bytes"]
    bits = manifest["bits_per_pixel"]
    assert frame_bytes == manifest["rows"] * manifest["cols"] * bits // 8
    base = manifest["files"][0]["name"][: -len(".fova")]
    on_disk = sorted(p.name for p in folder.iterdir()
                     if re.fullmatch(re.escape(base) + r"\d*\.fova", p.name))
    assert sorted(f["name"] for f in manifest["files"]) == on_disk
    stamps = []
    for entry in manifest["files"]:
        data = (folder / entry["name"]).read_bytes()
        assert len(data) == entry["bytes"], entry
        assert list(data[:3]) == [manifest["rows"], manifest["cols"], bits]
        assert entry["frames"] * frame_bytes + manifest["header_bytes"] == len(data)
        stamps.extend(stamps_of(data[3:], frame_bytes))
    assert manifest["frames"] == len(stamps)
    return np.array(stamps)


def test_a_recording_is_described_as_it_is_on_disk(camera, tmp_path):
    files = camera.stream(tmp_path / "run", frames=2000)
    manifest = json.loads((tmp_path / "run.fova.json").read_text(encoding="utf-8"))
    assert [tmp_path / f["name"] for f in manifest["files"]] == files
    stamps = check_against_disk(tmp_path, manifest)
    np.testing.assert_array_equal(stamps, np.arange(len(stamps)))
    assert len(stamps) >= 2000
    assert (manifest["rows"], manifest["cols"], manifest["bits_per_pixel"]) == (4, 6, 8)
    assert manifest["complete"] is True
    assert manifest["losses"] == []
    assert ISO_UTC.fullmatch(manifest["started_utc"])
    assert ISO_UTC.fullmatch(manifest["stopped_utc"])
    assert manifest["stopped_utc"] >= manifest["started_utc"]
    assert manifest["camera"]["simulated"] is True
    applied = manifest["settings"]["applied"]
    assert applied["frame_period_s"] == pytest.approx(camera.frame_period)
    assert applied["exposure_s"] == pytest.approx(40e-6)
    assert set(manifest["settings"]["chosen"]) >= set(applied) - {"effective_exposure_s"}


def test_frames_the_camera_memory_lost_are_listed_where_they_fell(camera, tmp_path):
    fova.sim.set_memory_size(64 << 10)  # full within a few ms of 40 us frames
    with pytest.raises(fova.TransferError) as caught:
        camera.stream(tmp_path / "full", seconds=5)
    assert caught.value.code == fova.Result.MEMORY_FULL
    manifest = json.loads((tmp_path / "full.fova.json").read_text(encoding="utf-8"))
    stamps = check_against_disk(tmp_path, manifest)
    [loss] = manifest["losses"]
    assert loss["reason"] == "camera memory full"
    assert loss["frames"] is None and loss["bytes"] is None  # the camera does not tell
    assert ISO_UTC.fullmatch(loss["utc"])
    # The frames before the gap are all there, in order: the gap is after them.
    assert loss["after_frame"] == len(stamps) - 1
    np.testing.assert_array_equal(stamps, np.arange(len(stamps)))
    assert manifest["complete"] is True  # stopped cleanly, loss and all
