"""The mistakes a user makes with a camera, and what the package says: the
parameter, its allowed range and the value given, before anything reaches
the SDK (which then prints nothing), the camera left as it was. One
simulated camera, in real time; its first test runs before any snap."""
import errno

import numpy as np
import pytest
from conftest import open_camera

import fova

SHAPE = (4, 8)
DEFAULTS = dict(advanced=True, exposure=40e-6, integration=1, dead_time_correction=False,
                background_subtraction=False, gate=False, frames=4)


@pytest.fixture(scope="module")
def camera():
    with open_camera(rows=(1, 4), cols=(3, 10), **DEFAULTS) as cam:
        yield cam


@pytest.fixture(autouse=True)
def default_state(camera):
    fova.sim.set_scene("uniform", rate=1e5)
    yield
    camera.configure(**DEFAULTS)



def sdk_errors(caplog):
    """The error lines the SDK logged: none when a value was refused first."""
    return [r for r in caplog.records if r.name == "fova" and "(ERROR)" in r.getMessage()]

@pytest.mark.parametrize("action, function", [
    (lambda c: c.frame(1), "frame"),
    (lambda c: c.last_snap(), "last_snap"),
    (lambda c, t="x.tif": c.save(t), "save"),
], ids=["frame", "last_snap", "save"])
def test_before_any_snap_there_is_no_snap_yet(camera, caplog, tmp_path, action, function):
    assert not camera._record.snap_valid, "runs before this module's first snap"
    caplog.clear()
    with pytest.raises(fova.NoSnapError) as caught:
        action(camera)
    assert isinstance(caught.value, fova.InvalidOperationError)
    assert "there is no snap yet" in str(caught.value)
    assert "none was taken" in str(caught.value)
    assert caught.value.function == function
    assert not sdk_errors(caplog)


def sixteen_bit(action):
    """`action` with dead-time correction on, which gives 16-bit pixels."""
    def run(camera):
        camera.dead_time_correction = True
        action(camera)
    return run


MISTAKES = [
    ("snap(0)", lambda c: c.snap(0), ["frames must be 1..131072 with 8-bit pixels", "not 0"]),
    ("frames -5", lambda c: setattr(c, "frames", -5), ["frames must be 1..131072", "not -5"]),
    ("frames past 16-bit", sixteen_bit(lambda c: setattr(c, "frames", 70000)),
     ["frames must be 1..65536 with 16-bit pixels (dead-time correction)", "not 70000"]),
    ("integration 65537", lambda c: setattr(c, "integration", 65537),
     ["integration must be 1..65535", "not 65537"]),
    ("exposure -1 s", lambda c: setattr(c, "exposure", -1.0),
     ["exposure must be 20 ns..1.3107 ms", "not -1.0 s"]),
    ("exposure infinite", lambda c: setattr(c, "exposure", float("inf")),
     ["exposure must be 20 ns..1.3107 ms", "not inf s"]),
    ("dead time NaN", lambda c: setattr(c, "dead_time", float("nan")), ["dead_time must be"]),
    ("exposure 0 steps", lambda c: setattr(c, "exposure_units", 0),
     ["exposure_units must be 1..65535", "not 0"]),
    ("reversed rows", lambda c: setattr(c, "sub_array", ((5, 3), (1, 32))),
     ["rows must be (first, last) with 1 <= first < last <= 32", "not (5, 3)"]),
    ("cols past 32", lambda c: setattr(c, "sub_array", ((1, 4), (3, 33))),
     ["cols must be", "not (3, 33)"]),
    ("gate width 150", lambda c: setattr(c, "gate_width", 150),
     ["gate_width must be 0..100 percent", "not 150"]),
    ("gate shift 51", lambda c: setattr(c, "gate_shift", 51), ["gate_shift must be -50..50",
                                                                "not 51"]),
    ("dead time 50 ns", lambda c: setattr(c, "dead_time", 50),
     ["dead_time must be", "ns (the camera's calibrated dead times), not 50 ns"]),
    ("trigger out 3", lambda c: setattr(c, "trigger_out", 3),
     ["trigger_out must be 0 (none), 1 or 2", "not 3"]),
    ("stream seconds -1", lambda c: c.stream("s", seconds=-1),
     ["seconds must be a positive number of seconds", "not -1"]),
    ("stream seconds NaN", lambda c: c.stream("s", seconds=float("nan")), ["seconds must be"]),
    ("stream frames 0", lambda c: c.stream("s", frames=0), ["frames must be 1 or more",
                                                             "not 0"]),
    ("stream interval 0", lambda c: c.stream("s", seconds=1, interval=0), ["interval must be"]),
    ("background of a snap", lambda c: c.set_background(np.zeros((3, *SHAPE))),
     ["shape (4, 8) of the sub-array, not (3, 4, 8)", "frames.mean(axis=0)"]),
    ("background of the sensor", lambda c: c.set_background(np.zeros((32, 32))),
     ["shape (4, 8)", "not (32, 32)"]),
    ("negative background", lambda c: c.set_background(np.full(SHAPE, -1.0)),
     ["background counts must be 0..65535, not -1..-1"]),
    ("background past 16 bits", lambda c: c.set_background(np.full(SHAPE, 70000)),
     ["background counts must be 0..65535", "70000"]),
    ("background with NaN", lambda c: c.set_background(np.full(SHAPE, np.nan)),
     ["finite counts"]),
]


@pytest.mark.parametrize("action, words", [case[1:] for case in MISTAKES],
                         ids=[case[0] for case in MISTAKES])
def test_a_mistake_names_the_parameter_its_range_and_the_value(camera, caplog, tmp_path,
                                                               monkeypatch, action, words):
    monkeypatch.chdir(tmp_path)
    before = (camera.frames, camera.integration, camera.exposure_units, camera.sub_array,
              camera.gate_width, camera.gate_shift, camera.dead_time, camera.trigger_out)
    caplog.clear()
    with pytest.raises(fova.OutOfRangeError) as caught:
        action(camera)
    assert isinstance(caught.value, ValueError)
    assert caught.value.code is fova.Result.OUT_OF_RANGE
    for said in words:
        assert said in str(caught.value)
    assert not sdk_errors(caplog)  # refused before the SDK was called
    after = (camera.frames, camera.integration, camera.exposure_units, camera.sub_array,
             camera.gate_width, camera.gate_shift, camera.dead_time, camera.trigger_out)
    assert after == before
    assert not list(tmp_path.iterdir())  # no stream was started


def test_a_snap_checks_the_count_against_the_depth_the_settings_give(camera, caplog):
    camera.frames = 100000  # fine with 8-bit pixels
    camera.integration = 2  # now 16-bit
    caplog.clear()
    with pytest.raises(fova.OutOfRangeError, match=r"frames must be 1\.\.65536 with 16-bit "
                                                   r"pixels \(integration over 1 frame\), "
                                                   r"not 100000"):
        camera.snap()
    assert not sdk_errors(caplog)


SNAP_RANGES = [
    ("frame 0", lambda c: c.frame(0), "frame number must be 1..3", "not 0"),
    ("frame past the snap", lambda c: c.frame(4), "frame number must be 1..3", "not 4"),
    ("save past the snap", lambda c: c.save("x.tif", last=4), "last must be 1..3", "not 4"),
    ("reversed save range", lambda c: c.save("x.tif", first=3, last=2),
     "first must be 1..last (2)", "not 3"),
]


@pytest.mark.parametrize("action, range_words, value_words", [case[1:] for case in SNAP_RANGES],
                         ids=[case[0] for case in SNAP_RANGES])
def test_frame_numbers_are_held_against_the_last_snap(camera, caplog, tmp_path, monkeypatch,
                                                      action, range_words, value_words):
    monkeypatch.chdir(tmp_path)
    camera.snap(3)
    caplog.clear()
    with pytest.raises(fova.OutOfRangeError) as caught:
        action(camera)
    assert range_words in str(caught.value) and value_words in str(caught.value)
    assert not sdk_errors(caplog)
    assert not list(tmp_path.iterdir())


def test_a_stream_overwrites_the_snap_and_says_so(camera, tmp_path):
    camera.snap(2)
    camera.stream(tmp_path / "run", frames=10)
    with pytest.raises(fova.NoSnapError, match="a stream has overwritten the last one"):
        camera.frame(1)


def test_the_background_reaches_the_camera_rounded_row_by_row(camera):
    mean = np.arange(np.prod(SHAPE), dtype=np.float64).reshape(SHAPE) + 0.4
    mean[0, 0] = 2.6
    camera.set_background(mean)
    uploaded = fova.sim.background()[: mean.size].reshape(SHAPE)
    np.testing.assert_array_equal(uploaded, np.rint(mean))
    counts = np.full(SHAPE, 65535, np.int64)
    camera.set_background(counts)  # integers of any width, within 16 bits
    np.testing.assert_array_equal(fova.sim.background()[: counts.size], counts.reshape(-1))


def test_the_mean_of_a_dark_snap_subtracted_leaves_almost_nothing(camera):
    fova.sim.set_scene("uniform", rate=2e5)
    camera.set_background(camera.snap(200).mean(axis=0))
    camera.background_subtraction = True
    frames = camera.snap(50).astype(np.float64)
    assert frames.mean() < 2.0  # about 8 counts a pixel before


def test_file_errors_carry_the_system_errno_and_the_file_name(camera, tmp_path):
    camera.snap(1)
    with pytest.raises(fova.FileError) as caught:
        camera.save(tmp_path / "missing" / "x.tif")
    assert caught.value.errno == errno.ENOENT
    assert caught.value.filename == str(tmp_path / "missing" / "x.tif")
    with pytest.raises(fova.FileError) as caught:
        fova.open_stream(tmp_path / "none.fova")
    assert (caught.value.errno, caught.value.filename) == (errno.ENOENT,
                                                           str(tmp_path / "none.fova"))
    assert caught.value.code is fova.Result.FILE_READ_FAILED


# ---- exact counts and durations --------------------------------------------


@pytest.mark.parametrize("frames", [1, 1000, 7001])
def test_a_stream_of_n_frames_keeps_exactly_n_in_order(camera, tmp_path, frames):
    fova.sim.set_scene("stamp", rate=1e5)
    files = camera.stream(tmp_path / "run", frames=frames)
    stream = fova.open_stream(files[0])
    assert len(stream) == frames
    assert stream.files == files
    first = stream.to_array()[:, 0, :4].astype(np.uint32)  # the stamp: the frame index
    index = first[:, 0] | first[:, 1] << 8 | first[:, 2] << 16 | first[:, 3] << 24
    np.testing.assert_array_equal(index, np.arange(frames))


@pytest.mark.parametrize("seconds, interval", [(0.35, 0.1), (0.05, 0.1)])
def test_a_timed_stream_stops_within_a_drain_interval_and_keeps_its_time(camera, tmp_path,
                                                                         seconds, interval):
    reports = []
    files = camera.stream(tmp_path / "timed", seconds=seconds, interval=interval,
                          progress=reports.append)
    assert seconds <= reports[-1].seconds < seconds + interval
    stream = fova.open_stream(files[0])
    assert len(stream) == round(seconds / camera.frame_period)
    assert len(stream) * camera.frame_period == pytest.approx(seconds, abs=camera.frame_period)
