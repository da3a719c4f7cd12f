"""fova.correlate_stream on ".fova" sets written here in the stream layout:
frames of blinking pixels, cut by the reads and split across files in the
ways a stream can be; and a snap of the simulated camera, which must
correlate as the SDK correlates the snap itself. No real camera."""
import contextlib
import ctypes
import resource
import tracemalloc
import warnings

import numpy as np
import pytest
from conftest import open_camera, printed_line
from test_files import write_stream_file

import fova

FRAME_TIME = 2e-5
SHAPE = (4, 6)


def telegraph(frames, shape=SHAPE, switch=0.05, low=2, high=20, seed=7):
    """Photon counts of pixels blinking between two rates, each switching
    with probability `switch` per frame: the rate's correlation decays as
    (1 - 2 switch) ** lag."""
    rng = np.random.default_rng(seed)
    start = rng.integers(0, 2, size=shape)
    state = (start + np.cumsum(rng.random((frames, *shape)) < switch, axis=0)) % 2
    return rng.poisson(low + (high - low) * state)


FRAMES = telegraph(1000)


def write_set(directory, frames, bits=8, counts=None, name="run", tail=b""):
    """The set name.fova, name2.fova, ... of `counts` frames each (all in one
    file by default); the last file ends in `tail`, a frame never finished."""
    directory.mkdir(parents=True, exist_ok=True)
    counts = [len(frames)] if counts is None else counts
    assert sum(counts) == len(frames)
    names = [directory / (f"{name}.fova" if k == 0 else f"{name}{k + 1}.fova")
             for k in range(len(counts))]
    start = 0
    for k, (path, count) in enumerate(zip(names, counts)):
        write_stream_file(path, frames[start:start + count], bits,
                          tail if k == len(counts) - 1 else b"")
        start += count
    return names


def correlate(paths, **options):
    options.setdefault("frame_time", FRAME_TIME)
    return fova.correlate_stream(paths, **options)


def assert_same_curves(result, reference):
    # NaN would compare equal to NaN: every lag that frame pairs reach is a number.
    assert np.isfinite(reference.curves[..., reference.pairs > 0]).all()
    assert result.frames == reference.frames
    np.testing.assert_array_equal(result.tau, reference.tau)
    np.testing.assert_array_equal(result.curves, reference.curves)


# ---- the same frames, however they arrive -------------------------------

@pytest.mark.parametrize("bits", [8, 16])
@pytest.mark.parametrize("chunk_bytes", [1, 7, 23, 24, 25, 4093],
                         ids=lambda n: f"{n}-byte reads")
def test_any_read_size_gives_the_curves_of_a_single_read(library, tmp_path, bits,
                                                         chunk_bytes):
    # Frames are 24 bytes at 8 bits and 48 at 16: most reads end inside one.
    path = write_set(tmp_path, FRAMES, bits)[0]
    whole = correlate(path, chunk_bytes=path.stat().st_size)
    assert whole.frames == len(FRAMES)
    assert_same_curves(correlate(path, chunk_bytes=chunk_bytes), whole)


ROLL_OVERS = [
    pytest.param([400, 600], b"", id="two files"),
    pytest.param([333, 1, 666], b"", id="a one-frame file between"),
    pytest.param([1000, 0], b"", id="last file only a header"),
    pytest.param([500, 500], bytes(range(23)), id="last frame cut short"),
]


@pytest.mark.parametrize("counts, tail", ROLL_OVERS)
def test_a_set_across_roll_overs_equals_one_file(library, tmp_path, counts, tail):
    single = write_set(tmp_path / "one", FRAMES)
    split = write_set(tmp_path / "split", FRAMES, counts=counts, tail=tail)
    result = correlate(split[0], chunk_bytes=1000)
    assert result.files == split
    assert_same_curves(result, correlate(single[0]))


def test_a_list_of_sets_is_one_stream(library, tmp_path):
    single = write_set(tmp_path, FRAMES)
    # The first set ends inside a frame: its bytes must not start the second's.
    first = write_set(tmp_path, FRAMES[:300], counts=[100, 200], name="a", tail=bytes(range(5)))
    second = write_set(tmp_path, FRAMES[300:], name="b")
    reference = correlate(single)
    assert_same_curves(correlate([first[0], second[0]]), reference)
    # A follow-on file listed after its set is not fed twice.
    result = correlate([first[0], first[1], tmp_path / "b"])
    assert result.files == first + second
    assert_same_curves(result, reference)


def test_8_and_16_bit_files_of_the_same_counts_agree(library, tmp_path):
    narrow = correlate(write_set(tmp_path, FRAMES, 8, name="narrow"))
    assert_same_curves(correlate(write_set(tmp_path, FRAMES, 16, name="wide")), narrow)


def test_the_thread_count_changes_no_value(library, tmp_path):
    # Whole frames of 16 tiles, over more than one band of frames.
    path = write_set(tmp_path, telegraph(2100, shape=(32, 32)))[0]
    try:
        fova.set_threads(1)
        assert fova.get_threads() == 1
        one = correlate(path)
        for threads in (3, 0):
            fova.set_threads(threads)
            assert_same_curves(correlate(path), one)
        with pytest.raises(fova.OutOfRangeError):
            fova.set_threads(-1)
        with pytest.raises(TypeError):
            fova.set_threads(2.0)
    finally:
        fova.set_threads(0)


# ---- the values -----------------------------------------------------------

@pytest.mark.parametrize("sixteen_bits", [False, True], ids=["8-bit", "16-bit"])
def test_a_saved_snap_correlates_as_the_snap_itself(library, tmp_path, sixteen_bits):
    # The simulated camera; the SDK writes the raw file, a set of its own.
    with open_camera(rows=(1, 8), cols=(1, 16), advanced=True, exposure=40e-6, integration=1,
                     dead_time_correction=sixteen_bits) as camera:
        fova.sim.set_scene("blinking", rate=3e5, rate_low=3e4, tau=2e-4)
        frames = camera.snap(3000)
        assert (frames.dtype == np.uint16) == sixteen_bits
        tau, curves = camera.correlation("multitau", channels=6)
        camera.save(tmp_path / "snap.raw", format="raw")
        result = correlate(tmp_path / "snap.raw", channels=6, frame_time=camera.frame_period,
                           chunk_bytes=999)
    assert result.frames == 3000
    np.testing.assert_allclose(result.tau, tau, rtol=1e-12)
    assert np.isfinite(curves).all()
    np.testing.assert_array_equal(result.curves, curves)


@pytest.mark.parametrize("bits, scale", [(8, 1), (16, 37)])
def test_first_channel_is_the_direct_estimate(library, tmp_path, bits, scale):
    # G(k) = sum x_t x_{t+k} / ((N - k) mean^2) for the 16 lags of channel 0;
    # at 16 bits the counts go above 255.
    frames = FRAMES * scale
    result = correlate(write_set(tmp_path, frames, bits), channels=3)
    x = frames.astype(np.float64)
    n = len(x)
    mean = x.sum(axis=0) / n
    for k in range(1, 17):
        direct = (x[:-k] * x[k:]).sum(axis=0) / ((n - k) * mean ** 2)
        np.testing.assert_allclose(result.curves[..., k - 1], direct, rtol=1e-12, atol=0,
                                   err_msg=f"lag {k}")
    lags = np.concatenate([np.arange(1, 17), np.arange(18, 33, 2), np.arange(36, 65, 4)])
    np.testing.assert_allclose(result.tau, lags * FRAME_TIME, rtol=1e-15)
    assert result.curves.shape == (*SHAPE, 32)


def test_a_long_blinking_series_decays_with_its_switching_rate(library, tmp_path):
    switch, low, high = 0.05, 2, 20
    frames = telegraph(200_000, (4, 4), switch, low, high, seed=11)
    result = correlate(write_set(tmp_path, frames), channels=4)
    lag = result.tau / FRAME_TIME
    # Past lag 0 the Poisson noise is uncorrelated: g - 1 = var(rate) / mean^2 x decay.
    amplitude = ((high - low) / 2) ** 2 / ((low + high) / 2) ** 2
    excess = result.mean_curve() - 1
    np.testing.assert_allclose(excess[:24], amplitude * (1 - 2 * switch) ** lag[:24], atol=0.01)
    slope = np.polyfit(lag[:16], np.log(excess[:16]), 1)[0]
    assert slope == pytest.approx(np.log(1 - 2 * switch), rel=0.03)  # the correlation time


def test_mean_curve_leaves_out_pixels_that_counted_nothing(library, tmp_path):
    frames = FRAMES.copy()
    frames[:, 1, 2] = 0
    result = correlate(write_set(tmp_path, frames))
    assert not np.isfinite(result.curves[1, 2]).any()
    counted = np.delete(result.curves.reshape(-1, len(result.tau)), 1 * SHAPE[1] + 2, axis=0)
    np.testing.assert_allclose(result.mean_curve(), counted.mean(axis=0), rtol=1e-14)
    dark = correlate(write_set(tmp_path, np.zeros_like(FRAMES), name="dark"))
    with pytest.raises(ValueError):
        dark.mean_curve()


def test_saved_image_reads_back(library, tmp_path):
    result = correlate(write_set(tmp_path, FRAMES))
    assert result.save(tmp_path / "corr.bin") == tmp_path / "corr.bin"
    tau, curves, algorithm = fova.read_correlation(tmp_path / "corr.bin", shape=SHAPE)
    assert algorithm == "multitau"
    np.testing.assert_array_equal(tau, result.tau)
    # The file holds the SDK's values: 0 where the curves show NaN.
    reached = result.pairs > 0
    assert not reached.all()
    np.testing.assert_array_equal(curves[..., reached], result.curves[..., reached])
    assert (curves[..., ~reached] == 0).all()


@pytest.mark.parametrize("frames", [17, 48, 1000, 4099])
def test_lags_no_pair_reaches_are_nan_with_a_warning(library, tmp_path, frames):
    # Counts of at least 1: the SDK's value is exactly 0 where no pair
    # reaches, and nowhere else.
    counts = 1 + telegraph(frames)
    path = write_set(tmp_path, counts)[0]
    library_curves = read_sdk_curves(path, tmp_path)
    unreached = (library_curves == 0).all(axis=(0, 1))
    if unreached.any():
        with pytest.warns(RuntimeWarning, match=f"{unreached.sum()} of 88 lags"):
            result = correlate(path)
    else:
        result = correlate(path)
    np.testing.assert_array_equal(result.pairs == 0, unreached)
    assert np.isnan(result.curves[..., unreached]).all()
    assert np.isfinite(result.curves[..., ~unreached]).all()
    np.testing.assert_array_equal(result.curves[..., ~unreached], library_curves[..., ~unreached])
    # The first 16 lags pair single frames; the error falls as their pairs grow.
    np.testing.assert_array_equal(result.pairs[:16], np.maximum(frames - np.arange(1, 17), 0))
    error = result.standard_error()
    np.testing.assert_allclose(error[..., ~unreached],
                               result.curves[..., ~unreached] / np.sqrt(result.pairs[~unreached]))
    assert np.isnan(error[..., unreached]).all()
    mean = result.mean_curve()
    assert np.isfinite(mean[~unreached]).all() and np.isnan(mean[unreached]).all()


def read_sdk_curves(path, tmp_path):
    """The SDK's own values, as the correlation file the package saves holds them."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        correlate(path).save(tmp_path / "sdk.corr")
    return fova.read_correlation(tmp_path / "sdk.corr", shape=SHAPE)[1]


@contextlib.contextmanager
def file_size_limit(limit):
    """Writes beyond `limit` bytes fail with EFBIG, as on a full disk (the
    interpreter ignores the signal that would end it)."""
    soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, hard))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))


SAVE_FAILURES = {
    "a file-size limit": ("corr.bin", lambda path: path.write_bytes(b"earlier"), 100,
                          "Unable to create a file. (the file already there is kept as it was)"),
    "a missing folder": ("missing/corr.bin", None, None, "(no file was made)"),
    "a symbolic link at the path": ("corr.bin", lambda path: path.symlink_to("target.bin"), None,
                                    "is a symbolic link; nothing was written"),
    "a folder at the path": ("corr.bin", lambda path: path.mkdir(), None,
                             "is a folder; nothing was written"),
}


@pytest.mark.parametrize("name, earlier, limit, message", SAVE_FAILURES.values(),
                         ids=SAVE_FAILURES.keys())
def test_a_failed_save_leaves_the_path_as_it_was(library, tmp_path, name, earlier, limit,
                                                 message):
    result = correlate(write_set(tmp_path / "set", FRAMES))
    (tmp_path / "target.bin").write_bytes(b"the link's target")
    if earlier:
        earlier(tmp_path / name)

    def listing():
        return sorted((p.name, p.is_symlink(), p.is_file() and p.read_bytes())
                      for p in tmp_path.iterdir())

    before = listing()
    limited = file_size_limit(limit) if limit else contextlib.nullcontext()
    with pytest.raises(fova.FileError) as caught, limited:
        result.save(tmp_path / name)
    assert caught.value.code == fova.Result.FILE_CREATE_FAILED
    assert str(tmp_path / name) in caught.value.message and message in caught.value.message
    assert listing() == before  # no part file left, nothing replaced


# ---- reading the files ----------------------------------------------------

def test_progress_counts_whole_frames_up_to_the_total(library, tmp_path):
    calls = []
    names = write_set(tmp_path, FRAMES, counts=[400, 600])
    correlate(names[0], chunk_bytes=36, progress=lambda done, total: calls.append((done, total)))
    done = [d for d, _ in calls]
    assert {t for _, t in calls} == {len(FRAMES)}
    assert done[-1] == len(FRAMES)
    assert all(b > a for a, b in zip(done, done[1:]))
    assert len(calls) > len(FRAMES) // 2  # a call per read that completes a frame


def test_memory_stays_one_read_buffer(library, tmp_path):
    frames = np.random.default_rng(3).integers(0, 30, (400_000, 4, 4), np.uint8)  # 6.4 MB
    path = write_set(tmp_path, frames)[0]
    tracemalloc.start()
    try:
        result = correlate(path, chunk_bytes=1 << 16)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert result.frames == len(frames)
    assert peak < 512 * 1024, f"{peak} bytes at the peak"


def test_the_correlator_is_released_when_feeding_fails(library, tmp_path, monkeypatch):
    released = []
    destroy = library.function("FOVA_StreamCorr_Destr")
    monkeypatch.setitem(library.functions, "FOVA_StreamCorr_Destr",
                        lambda state: (released.append(ctypes.cast(state, ctypes.c_void_p).value),
                                       destroy(state)))

    def stop(done, total):
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        correlate(write_set(tmp_path, FRAMES), progress=stop)
    assert len(released) == 1 and released[0]
    with pytest.raises(fova.OutOfRangeError):  # no frame: the curves are refused
        correlate(write_set(tmp_path, FRAMES[:0], name="empty"))
    assert len(released) == 2 and released[1]


# ---- errors -----------------------------------------------------------------

BAD_FILES = [
    pytest.param({}, id="no file"),
    pytest.param({"run.fova": b"\x04\x06"}, id="short header"),
    pytest.param({"run.fova": b"\x00\x06\x08" + bytes(24)}, id="no rows"),
    pytest.param({"run.fova": b"\x04\x06\x0c" + bytes(48)}, id="12 bits per pixel"),
    pytest.param({"run.fova": b"\x21\x20\x08" + bytes(3 * 1056)}, id="33 rows"),
    pytest.param({"run.fova": b"\x04\x06\x08" + bytes(30), "run2.fova": b"\x04\x06\x08"},
                 id="a file before the last ends inside a frame"),
    pytest.param({"run.fova": b"\x04\x06\x08" + bytes(24), "run2.fova": b"\x06\x04\x08"},
                 id="frame size changes at a roll-over"),
    pytest.param({"run.fova": b"\x04\x06\x08" + bytes(24), "run2.fova": b"\x04\x06\x10"},
                 id="depth changes at a roll-over"),
    pytest.param({"run.fova": b"\x04\x06\x08" + bytes(24), "run2.fova": b"\x04"},
                 id="roll-over file with a short header"),
]


@pytest.mark.parametrize("contents", BAD_FILES)
def test_unreadable_sets_raise_file_errors(tmp_path, contents):
    for name, data in contents.items():
        (tmp_path / name).write_bytes(data)
    with pytest.raises(fova.FileError) as caught:
        correlate(tmp_path / "run.fova")
    assert caught.value.code == fova.Result.FILE_READ_FAILED
    assert str(tmp_path) in caught.value.message


def test_sets_of_a_list_must_share_frame_size_and_depth(tmp_path):
    first = write_set(tmp_path, FRAMES[:10], name="a")
    for name, frames, bits in [("b", FRAMES[:10].reshape(10, 6, 4), 8), ("c", FRAMES[:10], 16)]:
        with pytest.raises(fova.FileError) as caught:
            correlate([first[0], write_set(tmp_path, frames, bits, name=name)[0]])
        assert f"{name}.fova" in caught.value.message


SDK_REFUSALS = [
    pytest.param({"channels": 0}, FRAMES, "FOVA_StreamCorr_Constr", fova.Result.OUT_OF_RANGE,
                 id="no channel"),
    pytest.param({"channels": 32}, FRAMES, "FOVA_StreamCorr_Constr", fova.Result.OUT_OF_RANGE,
                 id="32 channels"),
    pytest.param({}, FRAMES[:0], "FOVA_StreamCorr_Curves", fova.Result.TOO_FEW_IMAGES,
                 id="no frame"),
]


@pytest.mark.parametrize("options, frames, function, code", SDK_REFUSALS)
def test_what_the_sdk_refuses_raises_its_code(library, tmp_path, caplog, options, frames,
                                               function, code):
    path = write_set(tmp_path, frames)[0]
    caplog.clear()
    with pytest.raises(fova.errors.error_class(code)) as caught:
        correlate(path, **options)
    assert (caught.value.code, caught.value.function) == (code, function)
    printed_line(caplog, caught.value)


def test_the_frame_period_comes_from_the_manifest(library, tmp_path):
    with open_camera(advanced=True, exposure=100e-6, rows=(1, 4), cols=(1, 6)) as camera:
        camera.stream(tmp_path / "run", frames=600)
    recorded = fova.correlate_stream(tmp_path / "run.fova", channels=4)
    given = correlate(tmp_path / "run.fova", channels=4, frame_time=100e-6)
    assert recorded.frame_time == 100e-6
    assert_same_curves(recorded, given)
    with pytest.warns(UserWarning, match="differs from the frame period the manifest records"):
        other = correlate(tmp_path / "run.fova", channels=4, frame_time=200e-6)
    np.testing.assert_array_equal(other.tau, 2 * given.tau)
    # A set without a manifest says nothing of its frame period.
    bare = write_set(tmp_path / "bare", FRAMES)[0]
    with pytest.raises(ValueError, match="frame_time"):
        fova.correlate_stream(bare)


BAD_ARGUMENTS = [
    pytest.param({"frame_time": 0.0}, ValueError, id="frame time 0"),
    pytest.param({"frame_time": -1e-5}, ValueError, id="negative frame time"),
    pytest.param({"frame_time": float("nan")}, ValueError, id="frame time NaN"),
    pytest.param({"frame_time": float("inf")}, ValueError, id="infinite frame time"),
    pytest.param({"frame_time": "2e-5"}, TypeError, id="frame time a string"),
    pytest.param({"chunk_bytes": 0}, ValueError, id="empty reads"),
    pytest.param({"chunk_bytes": 1 << 32}, ValueError, id="reads above 4 GiB"),
    pytest.param({"channels": 1 << 31}, ValueError, id="channels beyond int32"),
    pytest.param({"channels": 2.5}, TypeError, id="fractional channels"),
]


@pytest.mark.parametrize("options, error", BAD_ARGUMENTS)
def test_bad_arguments_are_refused_before_reading(tmp_path, options, error):
    # The set does not exist: an argument check that came after the files
    # would raise a FileError instead.
    options = {"frame_time": FRAME_TIME, **options}
    with pytest.raises(error):
        fova.correlate_stream(tmp_path / "absent.fova", **options)
