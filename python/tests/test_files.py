"""The file readers, on small file sets made here in the SDK's layouts and
checked against the SDK's own frame reader; no camera."""
import ctypes
import os

import numpy as np
import pytest

import fova


def write_stream_file(path, frames, bits, tail=b""):
    rows, cols = frames.shape[1:]
    dtype = np.uint8 if bits == 8 else np.dtype("<u2")
    with open(path, "wb") as file:
        file.write(bytes([rows, cols, bits]))
        file.write(frames.astype(dtype).tobytes())
        file.write(tail)


def make_set(directory, bits, counts, shape=(5, 7), tail=b"", name="run"):
    """A file set run.fova, run2.fova, ... of `counts` frames each; every
    pixel value tells its frame, so frames cannot be mixed up unseen. The
    last file ends in `tail`, the start of a frame the stream never finished."""
    rng = np.random.default_rng(len(counts) * 100 + bits)
    top = 255 if bits == 8 else 65535
    frames = rng.integers(0, top + 1, size=(sum(counts), *shape))
    names = [directory / (f"{name}.fova" if k == 0 else f"{name}{k + 1}.fova")
             for k in range(len(counts))]
    start = 0
    for k, (name, count) in enumerate(zip(names, counts)):
        last = k == len(counts) - 1
        write_stream_file(name, frames[start:start + count], bits, tail if last else b"")
        start += count
    return names, frames


SETS = [
    pytest.param(8, [4, 3, 2], b"", id="8-bit, three files"),
    pytest.param(16, [3, 5], bytes(range(69)), id="16-bit, two files, last frame 1 byte short"),
    pytest.param(16, [2, 0], b"", id="16-bit, last file only a header"),
]


@pytest.mark.parametrize("bits, counts, tail", SETS)
def test_stream_set_equals_the_sdk_reader_across_files(library, tmp_path, bits, counts, tail):
    names, frames = make_set(tmp_path, bits, counts, tail=tail)
    stream = fova.open_stream(names[0])
    assert stream.files == names
    assert stream.counts == counts
    assert stream.dtype == (np.uint8 if bits == 8 else np.uint16)
    assert len(stream) == len(frames)
    np.testing.assert_array_equal(np.array(list(stream)), frames)
    np.testing.assert_array_equal(stream.to_array(), frames)
    index = 0
    for name, count in zip(names, counts):
        for k in range(1, count + 1):
            sdk = fova.read_frame(name, k)
            np.testing.assert_array_equal(stream[index], sdk, err_msg=f"{name.name} frame {k}")
            np.testing.assert_array_equal(sdk, frames[index])
            index += 1
    with pytest.raises(fova.FileError):
        fova.read_frame(names[-1], counts[-1] + 1)  # neither reader sees a cut frame


def test_frames_and_slices_are_read_across_files(tmp_path):
    names, frames = make_set(tmp_path, 16, [3, 4, 2])
    stream = fova.open_stream(tmp_path / "run")  # the name without ".fova" finds the set
    np.testing.assert_array_equal(stream[-1], frames[-1])
    for part in (slice(2, 8), slice(None, None, 3), slice(-2, None), slice(5, 5)):
        np.testing.assert_array_equal(stream[part], frames[part], err_msg=str(part))
    copy = stream[4]
    copy[0, 0] = 1  # an array of its own: the file is not touched
    np.testing.assert_array_equal(fova.read_frame(names[1], 2), frames[4])
    with pytest.raises(IndexError):
        stream[9]
    with pytest.raises(TypeError):
        stream[1.0]


def test_a_raw_file_is_a_set_of_its_own(tmp_path):
    frames = np.arange(2 * 4 * 6).reshape(2, 4, 6)
    write_stream_file(tmp_path / "snap.raw", frames, 8)
    write_stream_file(tmp_path / "snap2.raw", frames, 8)
    stream = fova.open_stream(tmp_path / "snap.raw")
    assert stream.files == [tmp_path / "snap.raw"]
    np.testing.assert_array_equal(stream.to_array(), frames)


FIFO, FOLDER = object(), object()  # things at a name that are no file


def place(path, content):
    if content is FIFO:
        os.mkfifo(path)  # no writer: opening it to read would wait
    elif content is FOLDER:
        path.mkdir()
    else:
        path.write_bytes(content)


BAD_SETS = [
    pytest.param([b"\x05\x07"], "2 header bytes", id="short header"),
    pytest.param([b"\x00\x07\x08" + bytes(7)], "0 x 7 pixels", id="no rows"),
    pytest.param([b"\x05\x21\x08" + bytes(165)], "5 x 33 pixels", id="33 columns"),
    # 70 bytes are a 5 x 7 frame of 16-bit values: once read as one.
    pytest.param([b"\x05\x07\x0c" + bytes(70)], "at 12 bits", id="depth 12"),
    pytest.param([b"\x05\x07\x00" + bytes(70)], "at 0 bits", id="depth 0"),
    pytest.param([b"\x05\x07\xff" + bytes(70)], "at 255 bits", id="depth 255"),
    pytest.param([b"\x05\x07\x08" + bytes(35), b"\x05\x07\x10" + bytes(70)],
                 "frames of 5 x 7 pixels at 16 bits, not 5 x 7 at 8", id="headers differ"),
    pytest.param([b"\x05\x07\x08" + bytes(40), b"\x05\x07\x08" + bytes(35)],
                 "ends 5 bytes into a frame, although the set goes on", id="torn roll-over"),
    pytest.param([FIFO], "is a FIFO, not a file that can be read", id="a FIFO"),
    pytest.param([b"\x05\x07\x08" + bytes(35), FIFO], "run2.fova: is a FIFO",
                 id="a FIFO in the set"),
    pytest.param([FOLDER], "is a folder", id="a folder"),
    pytest.param([b"\x05\x07\x08" + bytes(35), FOLDER], "run2.fova: is a folder",
                 id="a folder in the set"),
]


@pytest.mark.parametrize("contents, reason", BAD_SETS)
def test_what_no_camera_wrote_is_refused_at_once(tmp_path, contents, reason):
    for k, content in enumerate(contents):
        place(tmp_path / ("run.fova" if k == 0 else f"run{k + 1}.fova"), content)
    with pytest.raises(fova.FileError) as caught:
        fova.open_stream(tmp_path / "run.fova")
    assert caught.value.code == fova.Result.FILE_READ_FAILED
    assert reason in caught.value.message


FULL_FRAME = 32 * 32 * 2  # bytes of a 16-bit frame of the whole sensor
CHANGES = {
    "shrunk to a frame": lambda path: os.truncate(path, 3 + FULL_FRAME),
    "shrunk into its header": lambda path: os.truncate(path, 1),
    "replaced by another set's file": lambda path: os.replace(path.with_name("other.fova"), path),
}


@pytest.mark.parametrize("change", CHANGES.values(), ids=CHANGES.keys())
def test_a_file_that_changes_under_the_set_raises_instead_of_crashing(tmp_path, change):
    # Frames over several pages: a memory map touching a page past the
    # shrunk end would kill the interpreter with SIGBUS, not raise.
    names, frames = make_set(tmp_path, 16, [3, 8], shape=(32, 32), name="run")
    make_set(tmp_path, 16, [8], shape=(32, 32), name="other")
    stream = fova.open_stream(names[0])
    np.testing.assert_array_equal(stream[9], frames[9])
    change(names[1])
    # Each read touches the pixels, as a memory map is touched only then.
    for read in (lambda: stream[9].sum(), lambda: stream[5:].sum(), stream.to_array,
                 lambda: [frame.sum() for frame in stream]):
        with pytest.raises(fova.FileError) as caught:
            read()
        assert str(names[1]) in caught.value.message
    np.testing.assert_array_equal(stream[2], frames[2])  # the first file is as it was


def test_correlation_files_are_read_from_regular_files_only(tmp_path):
    os.mkfifo(tmp_path / "c.bin")
    with pytest.raises(fova.FileError) as caught:
        fova.read_correlation(tmp_path / "c.bin")
    assert "is a FIFO" in caught.value.message


def write_correlation(path, tau, curves, algorithm):
    with open(path, "wb") as file:
        np.array([len(tau), len(curves), algorithm], "<i4").tofile(file)
        np.asarray(curves, "<f8").tofile(file)
        np.asarray(tau, "<f8").tofile(file)


def test_correlation_file_reads_back(tmp_path):
    tau = np.array([0.0, 1e-5, 2e-5, 3e-5])
    curves = np.random.default_rng(3).random((6, 4))
    write_correlation(tmp_path / "c.bin", tau, curves, 0)
    read_tau, read_curves, algorithm = fova.read_correlation(tmp_path / "c.bin", shape=(2, 3))
    assert algorithm == "fft"
    np.testing.assert_array_equal(read_tau, tau)
    np.testing.assert_array_equal(read_curves, curves.reshape(2, 3, 4))
    with open(tmp_path / "c.bin", "ab") as file:
        file.write(b"\0")
    with pytest.raises(fova.FileError):
        fova.read_correlation(tmp_path / "c.bin")


def test_correlation_file_of_the_sdk_reads_back(library, tmp_path):
    image = ctypes.POINTER(fova._records.CorrIm)()
    assert library.function("CorrIm_constr")(ctypes.byref(image), 1, 3, 2) == 1
    try:
        record = image.contents
        for k in range(6):
            record.curves[k] = 0.5 * k
        for k in range(3):
            record.tau[k] = 1e-6 * (k + 1)
        assert library.function("CorrIm_write")(image, str(tmp_path / "c.bin").encode()) == 1
    finally:
        library.function("CorrIm_destr")(image)
    tau, curves, algorithm = fova.read_correlation(tmp_path / "c.bin")
    assert algorithm == "multitau"
    np.testing.assert_array_equal(tau, [1e-6, 2e-6, 3e-6])
    np.testing.assert_array_equal(curves, 0.5 * np.arange(6).reshape(2, 3))
