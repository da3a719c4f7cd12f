"""The correlation image of whole ".fova" file sets, through the SDK's
stream correlator.

The frames go to one correlator (FOVA_StreamCorr_Feed) in reads of one
fixed buffer, so memory stays that of the correlator plus the buffer
whatever the size of the set. The files' header holds the frame size and
depth only, not the exposure or the integration, so the time from one frame
to the next comes from the caller.
"""
import contextlib
import ctypes
import math
import numbers
import os
import pathlib
from ctypes import POINTER, byref, c_double, c_uint8, c_uint64

import numpy as np

from ._convert import c_int, c_uint, path_bytes
from ._library import StreamCorr, load_library
from ._records import CorrIm
from .errors import FileError, OutOfMemoryError, Result
from .files import HEADER_BYTES, _header, _read_error, stream_files

LABEL = "correlate_stream"
MULTI_TAU = 1  # the algorithm number of correlation image files
CHUNK_BYTES = 1 << 20


class StreamCorrelation:
    """Multi-tau correlation curves of every pixel over a file set.

    ``tau``: the lags in seconds; ``curves``: float64 (rows, cols, lags), as
    read_correlation gives them with the image's shape; ``frames``: the
    frames correlated; ``frame_time``: seconds per frame; ``files``: the
    files read, in order. A pixel that counted nothing has non-finite values.
    """

    algorithm = "multitau"

    def __init__(self, tau, curves, frames, frame_time, files):
        self.tau = tau
        self.curves = curves
        self.frames = frames
        self.frame_time = frame_time
        self.files = files

    def mean_curve(self):
        """The curve averaged over the pixels whose curve is finite (a pixel
        that counted nothing has none)."""
        flat = self.curves.reshape(-1, len(self.tau))
        finite = np.isfinite(flat).all(axis=1)
        if not finite.any():
            raise ValueError("no pixel has a finite curve: none of them counted a photon")
        return flat[finite].mean(axis=0)

    def save(self, path):
        """Writes the correlation image file (see fova.read_correlation)
        with the SDK's own writer; returns the path."""
        library = load_library()
        lags = len(self.tau)
        flat = np.ascontiguousarray(self.curves.reshape(-1, lags), np.float64)
        tau = np.ascontiguousarray(self.tau, np.float64)
        destroy = library.function("CorrIm_destr")
        image = POINTER(CorrIm)()
        if library.function("CorrIm_constr")(byref(image), MULTI_TAU, lags, len(flat)) != 1:
            code = Result.OUT_OF_MEMORY
            raise OutOfMemoryError(code, "CorrIm_constr", library.message(code, "CorrIm_constr"))
        try:
            ctypes.memmove(image.contents.curves, flat.ctypes.data, flat.nbytes)
            ctypes.memmove(image.contents.tau, tau.ctypes.data, tau.nbytes)
            if library.function("CorrIm_write")(image, path_bytes(path)) != 1:
                code = Result.FILE_CREATE_FAILED
                raise FileError(code, "CorrIm_write", library.message(code, str(path)))
        finally:
            destroy(image)
        return pathlib.Path(path)

    def __repr__(self):
        rows, cols, lags = self.curves.shape
        return (f"<fova.StreamCorrelation {rows} x {cols} pixels, {lags} lags, "
                f"{self.frames} frames of {self.frame_time} s>")


def correlate_stream(paths, channels=10, frame_time=None, chunk_bytes=CHUNK_BYTES,
                     progress=None):
    """Correlates every frame of one or more ".fova" file sets, as one stream.

    `paths`: the first file of a set (run.fova, or run; its roll-over files
    run2.fova, run3.fova, ... follow) or a list of sets and files, taken in
    that order; a file already taken with its set is not read twice.
    `channels`: multi-tau channels (8 (channels + 1) lags). `frame_time`:
    seconds from one frame to the next (exposure x integration), required
    because stream files do not record it. The files are read
    `chunk_bytes` at a time into one buffer; a cut frame at the end of a
    file is left out. `progress(frames_done, frames_total)` is called as
    frames complete. Returns a StreamCorrelation.
    """
    frame_time = _frame_time(frame_time)
    chunk_bytes = c_uint(chunk_bytes, 32, "chunk_bytes")
    if chunk_bytes == 0:
        raise ValueError("chunk_bytes must be at least 1")
    channels = c_int(channels, 32, "channels")
    files = _files(paths)
    rows, cols, bits, counts = _geometry(files)
    library = load_library()
    with _correlator(library, channels, rows * cols) as state:
        _feed(library, state, files, counts, rows * cols * bits // 8, bits, chunk_bytes, progress)
        frames = c_uint64()
        library.call("FOVA_StreamCorr_Frames", state, byref(frames))
        if frames.value != sum(counts):
            raise RuntimeError(f"the correlator counted {frames.value} frames, "
                               f"{sum(counts)} were fed")
        lags = 8 * (channels + 1)
        tau = np.empty(lags, np.float64)
        curves = np.empty((rows, cols, lags), np.float64)
        library.call("FOVA_StreamCorr_Curves", state, c_double(frame_time),
                     tau.ctypes.data_as(POINTER(c_double)),
                     curves.ctypes.data_as(POINTER(c_double)))
    return StreamCorrelation(tau, curves, frames.value, frame_time, files)


def _frame_time(value):
    if value is None:
        raise ValueError("frame_time (seconds from one frame to the next) is needed: "
                         "stream files do not record the exposure")
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"frame_time must be a number of seconds, not {type(value).__name__}")
    if not (math.isfinite(value) and value > 0):
        raise ValueError(f"frame_time {value} is not a positive number of seconds")
    return float(value)


def _files(paths):
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    files, taken = [], set()
    for item in paths:
        item = os.fsdecode(item) if isinstance(item, bytes) else item
        for path in stream_files(item, LABEL):
            key = os.path.realpath(path)
            if key not in taken:
                taken.add(key)
                files.append(path)
    if not files:
        raise ValueError("no stream file given")
    return files


def _geometry(files):
    """rows, cols, bits of the frames and the whole frames of each file; all
    files must hold frames of the same size and depth."""
    first = _header(files[0], LABEL)
    rows, cols, bits = first
    if bits not in (8, 16):
        raise _read_error(files[0], f"{bits} bits per pixel, 8 or 16 expected", LABEL)
    frame_bytes = rows * cols * bits // 8
    counts = []
    for path in files:
        header = _header(path, LABEL)
        if header != first:
            raise _read_error(path, f"frames of {header[0]} x {header[1]} pixels at {header[2]} "
                                    f"bits, not {rows} x {cols} at {bits} as in {files[0]}", LABEL)
        counts.append((os.path.getsize(path) - HEADER_BYTES) // frame_bytes)
    return rows, cols, bits, counts


@contextlib.contextmanager
def _correlator(library, channels, pixels):
    destroy = library.function("FOVA_StreamCorr_Destr")  # missing: fail before creating
    state = POINTER(StreamCorr)()
    library.call("FOVA_StreamCorr_Constr", byref(state), channels, pixels)
    try:
        yield state
    finally:
        destroy(state)


def _feed(library, state, files, counts, frame_bytes, bits, chunk_bytes, progress):
    total = sum(counts)
    buffer = bytearray(chunk_bytes)
    view = memoryview(buffer)
    chunk = (c_uint8 * chunk_bytes).from_buffer(buffer)
    fed = reported = 0
    for path, count in zip(files, counts):
        # Only the whole frames counted at the start: a file still being
        # written, or cut inside a frame, gives no partial frame to the next.
        left = count * frame_bytes
        with open(path, "rb", buffering=0) as file:
            file.seek(HEADER_BYTES)
            while left > 0:
                got = file.readinto(view[:min(left, chunk_bytes)])
                if not got:
                    raise _read_error(path, f"ends {left} bytes before its last frame", LABEL)
                library.call("FOVA_StreamCorr_Feed", state, chunk, got, bits)
                left -= got
                fed += got
                if progress is not None and fed // frame_bytes > reported:
                    reported = fed // frame_bytes
                    progress(reported, total)
