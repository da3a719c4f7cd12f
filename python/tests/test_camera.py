"""One simulated camera, in real time: snaps, exported files, live images,
settings, errors and streams as the package hands them out.

The stamp scene writes each frame's index (counted from 0 in its
acquisition) into the frame's first 4 bytes, so a frame read from the wrong
place, twice or not at all shows; the sub-array is not square, so rows and
columns cannot trade places unseen.
"""
import numpy as np
import pytest
import tifffile
from PIL import Image
from conftest import open_camera, printed_line

import fova

ROWS, COLS = (3, 10), (5, 20)
SHAPE = (8, 16)
EXPOSURE = 40e-6  # 2000 steps of 20 ns: about 8 counts per pixel at the rate below
RATE = 2e5
DEFAULTS = dict(advanced=True, exposure=EXPOSURE, integration=1, dead_time_correction=False,
                background_subtraction=False, gate=False)


@pytest.fixture(scope="module")
def camera():
    with open_camera(rows=ROWS, cols=COLS, **DEFAULTS) as cam:
        yield cam


@pytest.fixture(autouse=True)
def default_state(camera):
    fova.sim.set_scene("stamp", rate=RATE)
    yield
    fova.sim.fail_pipe(count=0)
    fova.sim.set_memory_size(256 << 20)
    camera.configure(**DEFAULTS)
    if camera.sub_array != (ROWS, COLS):
        camera.sub_array = (ROWS, COLS)


def stamps(frames):
    """The frame index the stamp scene wrote into each frame."""
    flat = frames.reshape(len(frames), -1).astype(np.uint32)
    if frames.dtype == np.uint8:
        return flat[:, 0] | flat[:, 1] << 8 | flat[:, 2] << 16 | flat[:, 3] << 24
    return flat[:, 0] | flat[:, 1] << 16


@pytest.mark.parametrize("sixteen_bits", [False, True], ids=["8-bit", "16-bit"])
def test_snap_equals_the_frames_the_sdk_returns(camera, sixteen_bits, tmp_path):
    camera.dead_time_correction = sixteen_bits  # the camera then delivers 16-bit pixels
    frames = camera.snap(5)
    assert frames.shape == (5, *SHAPE)
    assert frames.dtype == (np.uint16 if sixteen_bits else np.uint8)
    np.testing.assert_array_equal(stamps(frames), np.arange(5))
    assert frames.reshape(5, -1)[:, 4:].mean() > 2  # photon counts, not an empty buffer
    for k in range(1, 6):
        np.testing.assert_array_equal(camera.frame(k), frames[k - 1], err_msg=f"frame {k}")
    view = camera.last_snap(copy=False)
    np.testing.assert_array_equal(view, frames)
    assert not view.flags.writeable
    camera.save(tmp_path / "snap.tif")  # the default: uncompressed, which tifffile reads alone
    with tifffile.TiffFile(tmp_path / "snap.tif") as tif:
        assert {page.compression for page in tif.pages} == {tifffile.COMPRESSION.NONE}
    saved = tifffile.imread(tmp_path / "snap.tif")
    assert saved.dtype == frames.dtype
    np.testing.assert_array_equal(saved, frames)
    camera.save(tmp_path / "lzw.tif", format="tiff-lzw")
    np.testing.assert_array_equal(read_lzw_pages(tmp_path / "lzw.tif"), frames)


def read_lzw_pages(path):
    """LZW pages through PIL: Debian's tifffile has no LZW codec."""
    with Image.open(path) as image:
        assert image.info.get("compression") == "tiff_lzw"
        pages = []
        for page in range(image.n_frames):
            image.seek(page)
            pages.append(np.array(image))
    return np.stack(pages)


def test_a_copy_keeps_its_snap_while_a_view_follows_the_buffer(camera):
    first = camera.snap(4)
    view = camera.last_snap(copy=False)
    second = camera.snap(4)
    np.testing.assert_array_equal(view, second)
    assert not np.array_equal(first, second)  # new photon counts
    np.testing.assert_array_equal(stamps(first), np.arange(4))


def test_exported_files_equal_the_snap(camera, tmp_path):
    frames = camera.snap(6)
    camera.save(tmp_path / "all.tif", format="tiff")
    np.testing.assert_array_equal(tifffile.imread(tmp_path / "all.tif"), frames)
    camera.save(tmp_path / "part.tif", first=2, last=4, format="tiff")
    np.testing.assert_array_equal(tifffile.imread(tmp_path / "part.tif"), frames[1:4])
    camera.save(tmp_path / "snap.raw", format="raw")
    raw = fova.open_stream(tmp_path / "snap.raw")
    assert raw.counts == [len(frames)]
    np.testing.assert_array_equal(raw.to_array(), frames)
    np.testing.assert_array_equal(fova.read_frame(tmp_path / "snap.raw", 6), frames[5])


@pytest.fixture(scope="module")
def snapped(camera):
    """A completed snap of 4 frames, for the checks that need one."""
    camera.snap(4)
    return 4


def in_live_mode(action):
    def run(camera, tmp_path):
        with camera.live() as images:
            next(images)
            action(camera, tmp_path)
    return run


# What the package checks itself before the SDK is called is in test_mistakes.py.
ERRORS = [
    ("FFT with 2 lags", lambda c, _: c.correlation("fft", lags=2),
     fova.OutOfRangeError, "FOVA_Set_Correlation_Mode"),
    ("dead time in live mode", in_live_mode(lambda c, _: setattr(c, "dead_time", 300)),
     fova.InvalidOperationError, "FOVA_Set_DeadTime"),
    ("background in live mode", in_live_mode(lambda c, _: c.set_background(np.zeros(SHAPE))),
     fova.InvalidOperationError, "FOVA_Set_Background_Img"),
]


@pytest.mark.parametrize("action, kind, label", [case[1:] for case in ERRORS],
                         ids=[case[0] for case in ERRORS])
def test_failures_raise_their_family_with_the_printed_message(camera, snapped, tmp_path, caplog,
                                                              action, kind, label):
    caplog.clear()
    with pytest.raises(kind) as caught:
        action(camera, tmp_path)
    error = caught.value
    assert error.message.startswith(f"(ERROR) {label}: ")
    assert fova.errors.error_class(error.code) is kind
    printed_line(caplog, error)


def test_a_failed_transfer_raises_and_the_snap_can_be_taken_again(camera, caplog):
    caplog.clear()
    fova.sim.fail_pipe(ep=0xA1, first=1, count=1)  # the camera-memory pipe
    with pytest.raises(fova.TransferError) as caught:
        camera.snap(3)
    assert (caught.value.code, caught.value.function) == (fova.Result.TRANSFER_FAILED,
                                                          "FOVA_Get_Snap")
    assert "FOVA_Get_Snap" not in caplog.text  # the SDK prints nothing for it
    np.testing.assert_array_equal(stamps(camera.snap(3)), np.arange(3))


def test_settings_reach_the_camera_in_its_units(camera):
    camera.configure(exposure=41.6e-6, integration=3, gate=True, gate_width=50)
    camera.dead_time = 300
    camera.apply()
    assert camera.exposure_units == 2080
    assert (fova.sim.wire_in(0x01), fova.sim.wire_in(0x02)) == (2080, 3)
    dead_times = camera.calibration["dead_time_ns"]
    assert dead_times[fova.sim.holdoff_index()] == camera.dead_time
    usable = dead_times[dead_times >= 200].astype(int)
    assert abs(camera.dead_time - 300) == np.abs(usable - 300).min()
    assert fova.sim.wire_in(0x00) & 0x0200 == 0  # gating on
    width_code, _ = fova.sim.gate_codes()
    widths = camera.calibration["gate_width_percent"]
    assert widths[round(width_code / 10)] == pytest.approx(camera.gate_width, abs=0.05)
    assert camera.gate_width == pytest.approx(50, abs=5)
    camera.gate = False
    camera.apply()
    assert fova.sim.wire_in(0x00) & 0x0200


def test_normal_mode_fixes_the_exposure(camera):
    camera.advanced = False
    assert camera.exposure_units == 1037
    assert camera.exposure == pytest.approx(20.74e-6)
    with pytest.raises(ValueError):
        camera.exposure = EXPOSURE
    camera.advanced = True
    camera.exposure = EXPOSURE
    assert camera.exposure_units == 2000


def test_live_images_run_the_camera_until_the_iterator_closes(camera):
    camera.sub_array = ((1, 4), (2, 7))
    with camera.live(interval=0.01) as images:  # 250 frame periods apart
        first, second = next(images), next(images)
        assert fova.sim.wire_in(0x00) & 0x0809 == 0x0808  # live mode, running
    assert fova.sim.wire_in(0x00) & 0x0001  # held again
    assert first.shape == (4, 6) and first.dtype == np.uint16
    assert stamps(second[None]) > stamps(first[None])  # fresh frames, not the same one
    assert len(list(camera.live(count=3))) == 3
    assert fova.sim.wire_in(0x00) & 0x0001


def test_mean_and_deviation_images_are_those_of_the_snap(camera):
    frames = camera.snap(8).astype(np.float64)
    np.testing.assert_allclose(camera.mean_image(), frames.mean(axis=0), rtol=1e-12)
    np.testing.assert_allclose(camera.std_image(), frames.std(axis=0, ddof=1), rtol=1e-12)


def test_correlation_curves_are_laid_out_per_pixel(camera, tmp_path):
    fova.sim.set_scene("uniform", rate=RATE)
    frames = camera.snap(16).astype(np.float64)
    period = camera.frame_period
    tau, curves = camera.correlation("fft", lags=8)
    assert curves.shape == (*SHAPE, 8)
    np.testing.assert_allclose(tau, period * np.arange(8))
    mean = frames.mean(axis=0)
    lagged = np.stack([(frames * np.roll(frames, -j, axis=0)).sum(axis=0) for j in range(8)], -1)
    np.testing.assert_allclose(curves, lagged / (mean[..., None] ** 2 * 16), rtol=1e-9)

    # 16 frames reach lags 1 to 15 only: the other 9 are NaN, with a warning.
    with pytest.warns(RuntimeWarning, match="9 of 24 lags"):
        tau, curves = camera.correlation("multitau", channels=2)
    assert curves.shape == (*SHAPE, 24)
    assert np.isfinite(curves[..., :15]).all() and np.isnan(curves[..., 15:]).all()
    np.testing.assert_allclose(tau[:17], period * np.r_[1:17, 18])
    camera.save_correlation(tmp_path / "corr.bin")
    saved_tau, saved, algorithm = fova.read_correlation(tmp_path / "corr.bin", shape=SHAPE)
    assert algorithm == "multitau"
    np.testing.assert_array_equal(saved_tau, tau)
    np.testing.assert_array_equal(saved[..., :15], curves[..., :15])
    assert (saved[..., 15:] == 0).all()  # the SDK's file keeps its values


def test_a_stream_keeps_every_frame_in_order(camera, tmp_path):
    camera.exposure_units = 65535  # 1.3 ms frames: a few hundred frames per second
    reports = []
    files = camera.stream(tmp_path / "run", frames=150, progress=reports.append)
    assert files == [tmp_path / "run.fova"]
    stream = fova.open_stream(tmp_path / "run")
    assert (stream.rows, stream.cols, stream.bits) == (*SHAPE, 8)
    assert len(stream) == 150  # exactly the frames asked for, however many were drained
    assert [r.frames for r in reports] == sorted(r.frames for r in reports)
    assert reports[-1].frames >= 150
    np.testing.assert_array_equal(stamps(stream.to_array()), np.arange(len(stream)))
    for k in (0, 1, len(stream) // 2, len(stream) - 1):
        np.testing.assert_array_equal(fova.read_frame(files[0], k + 1), stream[k])
    with pytest.raises(fova.InvalidOperationError):
        camera.last_snap()  # the drains have overwritten the snap


def test_a_stream_ends_when_its_progress_callback_says_so(camera, tmp_path):
    camera.exposure_units = 65535
    reports = []

    def progress(report):
        reports.append(report)
        return len(reports) < 2

    files = camera.stream(tmp_path / "short.fova", progress=progress)
    assert len(reports) == 2
    assert files == [tmp_path / "short.fova"]
    assert len(fova.open_stream(files[0])) == reports[-1].frames


def test_a_stream_that_overflows_the_camera_memory_raises_once_stopped(camera, tmp_path):
    fova.sim.set_memory_size(64 << 10)  # full within 20 ms of 40 us frames
    with pytest.raises(fova.TransferError) as caught:
        camera.stream(tmp_path / "full", seconds=5)
    assert caught.value.code == fova.Result.MEMORY_FULL
    assert caught.value.function == "FOVA_Get_Memory"
    assert fova.sim.wire_in(0x00) & 0x0001  # the camera is held: the stream was stopped
    assert (tmp_path / "full.fova").is_file()
