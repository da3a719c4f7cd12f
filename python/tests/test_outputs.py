"""No acquisition is lost to its output: stream(), save() and
save_correlation() check their files before the SDK writes anything, never
replace a file or a set unless asked, and a stream that fails stops and says
what it kept. One simulated camera in real time (stamp scene: each frame's
index in its first 4 bytes)."""
import errno
import os
import pathlib
import types

import numpy as np
import pytest
from conftest import open_camera

import fova

EXPOSURE = 40e-6  # 25,000 frames a second, 8-bit


@pytest.fixture(scope="module")
def camera():
    with open_camera(advanced=True, exposure=EXPOSURE) as cam:
        yield cam


@pytest.fixture(autouse=True)
def stamp_scene(camera):
    fova.sim.set_scene("stamp")
    yield
    fova.sim.set_manual_clock(False)


def stamps(frames):
    flat = frames.reshape(len(frames), -1)[:, :4].astype(np.uint32)
    return flat[:, 0] | flat[:, 1] << 8 | flat[:, 2] << 16 | flat[:, 3] << 24


@pytest.fixture(scope="module")
def acquired(camera):
    """A snap and its correlation image in the camera, for the saves."""
    camera.snap(300)
    camera.correlation(channels=2)


# Each fault: the path it sets up (the output's name without its suffix),
# the errno and the words of the message after "cannot write PATH: ".
def missing_folder(tmp_path, suffix):
    return tmp_path / "no" / "out", errno.ENOENT, f"its folder {tmp_path / 'no'} does not exist"


def folder_is_a_file(tmp_path, suffix):
    (tmp_path / "plain").write_text("a file")
    return tmp_path / "plain" / "out", errno.ENOTDIR, "is not a folder (Not a directory)"


def folder_takes_no_files(tmp_path, suffix):
    # sysfs refuses new files even to root, whom permissions do not stop;
    # the reason is the system's own.
    with pytest.raises(OSError) as refused:
        open("/sys/fova-probe", "x")
    code = refused.value.errno
    return (pathlib.Path("/sys/out"), code,
            f"no file can be created in its folder /sys: {os.strerror(code)}")


def output_is_a_folder(tmp_path, suffix):
    (tmp_path / f"out{suffix}").mkdir()
    return tmp_path / "out", errno.EISDIR, "it is a folder (Is a directory)"


def output_exists(tmp_path, suffix):
    (tmp_path / f"out{suffix}").write_bytes(b"earlier")
    reason = "is on disk already" if suffix == ".fova" else "it exists (overwrite=True"
    return tmp_path / "out", errno.EEXIST, reason


def a_link_with_overwrite(tmp_path, suffix):
    (tmp_path / "target").write_bytes(b"earlier")
    (tmp_path / f"out{suffix}").symlink_to(tmp_path / "target")
    return tmp_path / "out", errno.EEXIST, "it is a symbolic link, which is never replaced"


ENTRY_POINTS = {
    "save": (".tif", lambda camera, path, **options: camera.save(path, **options)),
    "save_correlation": (".corr", lambda camera, path, **options:
                         camera.save_correlation(path, **options)),
    "stream": (".fova", lambda camera, path, **options:
               camera.stream(path.with_suffix(""), frames=50, **options)),
}
CASES = []
for entry, (suffix, action) in ENTRY_POINTS.items():
    for fault in [missing_folder, folder_is_a_file, folder_takes_no_files, output_is_a_folder,
                  output_exists, a_link_with_overwrite]:
        if entry == "stream" and fault is a_link_with_overwrite:
            continue  # a set's files are removed, a link among them
        options = {"overwrite": True} if fault is a_link_with_overwrite else {}
        CASES.append(pytest.param(entry, suffix, action, fault, options,
                                  id=f"{entry}: {fault.__name__.replace('_', ' ')}"))


@pytest.mark.parametrize("entry, suffix, action, fault, options", CASES)
def test_an_output_that_cannot_be_written_is_refused_before_the_sdk_writes(
        camera, acquired, tmp_path, entry, suffix, action, fault, options):
    base, code, reason = fault(tmp_path, suffix)
    before = {p: p.read_bytes() if p.is_file() and not p.is_symlink() else None
              for p in tmp_path.rglob("*")}
    target = base.with_name(base.name + suffix)
    fova.sim.trace()
    try:
        with pytest.raises(fova.FileError) as caught:
            action(camera, target, **options)
    finally:
        sent = fova.sim.events()
        fova.sim.trace(enable=False)
    assert sent == [] and not camera._record.cont_acq_active  # the camera was never asked
    error = caught.value
    assert isinstance(error, OSError)
    assert (error.errno, error.filename) == (code, str(target))
    assert error.message.startswith(f"(ERROR) {entry}: cannot write {target}: ")
    assert reason in error.message
    after = {p: p.read_bytes() if p.is_file() and not p.is_symlink() else None
             for p in tmp_path.rglob("*")}
    assert after == before


def write_stamped_set(tmp_path, names):
    for number, name in enumerate(names):
        frames = np.zeros((5, 32 * 32), np.uint8)
        frames[:, :4] = np.arange(1000 * number, 1000 * number + 5,
                                  dtype="<u4")[:, None].view(np.uint8)
        (tmp_path / name).write_bytes(bytes([32, 32, 8]) + frames.tobytes())


def test_an_earlier_set_is_removed_with_its_roll_over_files_only_when_asked(camera, tmp_path):
    write_stamped_set(tmp_path, ["run.fova", "run2.fova", "run5.fova", "run05.fova"])
    earlier = {p.name: p.read_bytes() for p in tmp_path.iterdir()}
    with pytest.raises(fova.FileError) as caught:
        camera.stream(tmp_path / "run", frames=100)
    assert (f"the stream set {tmp_path / 'run'} is on disk already ({tmp_path / 'run.fova'}, "
            f"{tmp_path / 'run2.fova'}, {tmp_path / 'run5.fova'})") in caught.value.message
    assert {p.name: p.read_bytes() for p in tmp_path.iterdir()} == earlier

    with pytest.warns(UserWarning, match="stream: removed the earlier stream set: ") as said:
        files = camera.stream(tmp_path / "run.fova", frames=100, overwrite=True)
    assert str(tmp_path / "run5.fova") in str(said[0].message)
    assert files == [tmp_path / "run.fova"]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["run.fova", "run.fova.json",
                                                          "run05.fova"]
    recorded = fova.open_stream(tmp_path / "run").to_array()
    assert len(recorded) >= 100
    np.testing.assert_array_equal(stamps(recorded), np.arange(len(recorded)))


def fake_free_space(monkeypatch, free):
    blocks = types.SimpleNamespace(f_bavail=free // 4096, f_frsize=4096)
    monkeypatch.setattr(fova._outputs.os, "statvfs", lambda folder: blocks)


def test_a_save_must_fit_in_the_free_space(camera, tmp_path, monkeypatch):
    camera.snap(1000)  # 1,024,000 bytes of pixels; TIFF pages add some 200 bytes each
    fake_free_space(monkeypatch, 1_100_000)
    assert camera.save(tmp_path / "s.raw", format="raw").stat().st_size == 1_024_003
    for format in ("tiff", "tiff-lzw"):
        with pytest.raises(fova.FileError) as caught:
            camera.save(tmp_path / f"s-{format}.tif", format=format)
        assert caught.value.errno == errno.ENOSPC
        assert "has 1.1 MB free (No space left on device)" in caught.value.message
    assert sorted(p.name for p in tmp_path.iterdir()) == ["s.raw"]
    # Once there is room, the same snap is saved: nothing was lost.
    fake_free_space(monkeypatch, 1_400_000)
    np.testing.assert_array_equal(stamps(np.stack(fova.open_stream(
        camera.save(tmp_path / "again.raw", format="raw")).to_array())), np.arange(1000))
    camera.save(tmp_path / "s.tif", format="tiff")


def test_a_stream_warns_when_the_free_space_holds_less_than_a_minute(camera, tmp_path,
                                                                    monkeypatch):
    fake_free_space(monkeypatch, 50 << 20)  # 25.6 MB/s: about 2 s
    with pytest.warns(UserWarning, match=r"holds only about 2\.0 s of this stream at 25\.6 MB/s, "
                                         r"less than the recording asked for"):
        camera.stream(tmp_path / "run", seconds=3, interval=0.02,
                      progress=lambda report: report.frames < 100)
    assert len(fova.open_stream(tmp_path / "run")) >= 100


def unplug(report):
    if report.frames:
        fova.sim.set_device_count(1)  # module 2 of 2 leaves the list


def stall(report):
    if report.frames:
        fova.sim.set_manual_clock(True)  # the camera's clock stops: no more frames


SILENCE = "(ERROR) stream: the camera delivered no data for 2."


@pytest.mark.parametrize("fault, kinds, reasons", [
    # An SDK that cannot tell a lost camera from a quiet one ends on the
    # silence instead.
    (unplug, (fova.NoDeviceError, fova.TransferError), ("(ERROR) FOVA_Get_Memory: ", SILENCE)),
    (stall, (fova.TransferError,), (SILENCE,)),
], ids=["unplugged", "stalled"])
def test_a_camera_lost_mid_stream_raises_once_stopped_and_says_what_was_kept(
        tmp_path, fault, kinds, reasons):
    fova.sim.set_device_count(2)  # a camera of its own, so that the module's one stays
    fova.sim.set_scene("stamp", device=1)
    try:
        with fova.Camera(serial="FOVA0002", advanced=True, exposure=EXPOSURE) as lost:
            with pytest.raises(kinds) as caught:
                lost.stream(tmp_path / "run", frames=10 ** 7, progress=fault)
            assert not lost._record.cont_acq_active
    finally:
        fova.sim.set_manual_clock(False)
        fova.sim.set_device_count(1)
    error = caught.value
    assert error.message.startswith(reasons), error.message
    kept = fova.open_stream(tmp_path / "run").to_array()
    assert len(kept) > 0
    np.testing.assert_array_equal(stamps(kept), np.arange(len(kept)))
    assert (error.kept_files, error.kept_frames) == ([tmp_path / "run.fova"], len(kept))
    assert f"kept {len(kept)} frames in {tmp_path / 'run.fova'}" in error.__notes__
