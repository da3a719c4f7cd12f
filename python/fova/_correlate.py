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
import warnings
from ctypes import POINTER, byref, c_double, c_uint8, c_uint64

import numpy as np

from ._atomic import replacing
from ._convert import c_int, c_uint, path_bytes
from ._lag_pairs import multi_tau_pairs, standard_error, without_unreached
from ._library import StreamCorr, load_library
from ._records import CorrIm
from .errors import FileError, OutOfMemoryError, Result
from .files import StreamSet, _read_error, _set_of

LABEL = "correlate_stream"
MULTI_TAU = 1  # the algorithm number of correlation image files
CHUNK_BYTES = 1 << 20


class StreamCorrelation:
    """Multi-tau correlation curves of every pixel over a file set.

    ``tau``: the lags in seconds; ``curves``: float64 (rows, cols, lags), as
    read_correlation gives them with the image's shape, but NaN at the lags
    no pair of frames reaches (a RuntimeWarning says how many); ``pairs``:
    the frame pairs behind each lag (pairs of 2^c-frame bins past the first
    16 lags); ``frames``: the frames correlated; ``frame_time``: seconds per
    frame; ``files``: the files read, in order. A pixel that counted nothing
    has non-finite values.
    """

    algorithm = "multitau"

    def __init__(self, tau, curves, frames, frame_time, files):
        self.tau = tau
        self.frames = frames
        self.pairs = multi_tau_pairs(len(tau), frames)
        self._image = curves  # as the SDK gave it, for save()
        self.curves = without_unreached(tau, curves, self.pairs, frames, stacklevel=4)
        self.frame_time = frame_time
        self.files = files

    def mean_curve(self):
        """The curve averaged over the pixels whose curve is finite where
        frame pairs reach (a pixel that counted nothing has none); NaN at
        the lags no pair reaches."""
        flat = self.curves.reshape(-1, len(self.tau))
        reached = self.pairs > 0
        finite = np.isfinite(flat[:, reached]).all(axis=1)
        if not finite.any():
            raise ValueError("no pixel has a finite curve: none of them counted a photon")
        return flat[finite].mean(axis=0)

    def standard_error(self):
        """The standard error of each pixel's g2 from its pair count,
        g2 / sqrt(pairs), of the shape of ``curves``."""
        return standard_error(self.curves, self.pairs)

    def save(self, path):
        """Writes the correlation image file (see fova.read_correlation)
        with the SDK's own writer, whole or not at all (FileError, a file
        already at `path` kept as it was); returns the path."""
        library = load_library()
        lags = len(self.tau)
        flat = np.ascontiguousarray(self._image.reshape(-1, lags), np.float64)
        tau = np.ascontiguousarray(self.tau, np.float64)
        destroy = library.function("CorrIm_destr")
        image = POINTER(CorrIm)()
        if library.function("CorrIm_constr")(byref(image), MULTI_TAU, lags, len(flat)) != 1:
            code = Result.OUT_OF_MEMORY
            raise OutOfMemoryError(code, "CorrIm_constr", library.message(code, "CorrIm_constr"))
        try:
            ctypes.memmove(image.contents.curves, flat.ctypes.data, flat.nbytes)
            ctypes.memmove(image.contents.tau, tau.ctypes.data, tau.nbytes)
            with replacing(path, "CorrIm_write") as temporary:
                if library.function("CorrIm_write")(image, path_bytes(temporary)) != 1:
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
    seconds from one frame to the next (exposure x integration); by default
    the frame period the sets' manifests record (a given one that differs
    wins, with a warning), required for sets without one. The files are read
    `chunk_bytes` at a time into one buffer; a cut frame at the end of a
    file is left out. `progress(frames_done, frames_total)` is called as
    frames complete. Returns a StreamCorrelation.
    """
    frame_time = _checked_frame_time(frame_time)
    chunk_bytes = c_uint(chunk_bytes, 32, "chunk_bytes")
    if chunk_bytes == 0:
        raise ValueError("chunk_bytes must be at least 1")
    channels = c_int(channels, 32, "channels")
    sets = _sets(paths)
    frame_time = _frame_time(frame_time, sets)
    rows, cols = sets[0].rows, sets[0].cols
    total = sum(len(s) for s in sets)
    library = load_library()
    with _correlator(library, channels, rows * cols) as state:
        _feed(library, state, sets, chunk_bytes, progress)
        frames = c_uint64()
        library.call("FOVA_StreamCorr_Frames", state, byref(frames))
        if frames.value != total:
            raise RuntimeError(f"the correlator counted {frames.value} frames, "
                               f"{total} were fed")
        lags = 8 * (channels + 1)
        tau = np.empty(lags, np.float64)
        curves = np.empty((rows, cols, lags), np.float64)
        library.call("FOVA_StreamCorr_Curves", state, c_double(frame_time),
                     tau.ctypes.data_as(POINTER(c_double)),
                     curves.ctypes.data_as(POINTER(c_double)))
    return StreamCorrelation(tau, curves, frames.value, frame_time,
                             [path for s in sets for path in s.files])


def _checked_frame_time(value):
    """None, or a positive finite number of seconds."""
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"frame_time must be a number of seconds, not {type(value).__name__}")
    if not (math.isfinite(value) and value > 0):
        raise ValueError(f"frame_time {value} is not a positive number of seconds")
    return float(value)


def _frame_time(value, sets):
    """The lag unit: `value` when given, else the one frame period the sets'
    manifests record."""
    recorded = {s.frame_period for s in sets if s.frame_period is not None}
    if value is None:
        if len(recorded) == 1 and all(s.frame_period is not None for s in sets):
            return recorded.pop()
        if len(recorded) > 1:
            raise ValueError("frame_time is needed: the sets' manifests record different "
                             f"frame periods ({', '.join(f'{p:g} s' for p in sorted(recorded))})")
        raise ValueError("frame_time (seconds from one frame to the next) is needed: "
                         "a set without a manifest does not record the exposure")
    if any(period != value for period in recorded):
        warnings.warn(f"frame_time {value:g} s differs from the frame period the manifest "
                      f"records ({', '.join(f'{p:g} s' for p in sorted(recorded))}); "
                      f"{value:g} s is used", stacklevel=3)
    return value


def _sets(paths):
    """A StreamSet for each set of `paths` that has files not taken before;
    all hold frames of the same size and depth. Each set's last file may
    end inside a frame."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    sets, taken = [], set()
    for item in paths:
        item = os.fsdecode(item) if isinstance(item, bytes) else item
        listed, manifest, base = _set_of(item, LABEL)
        files = []
        for path in listed:
            key = os.path.realpath(path)
            if key not in taken:
                taken.add(key)
                files.append(path)
        if files:
            # The manifest describes its whole set, not a part of it.
            whole = len(files) == len(listed)
            sets.append(StreamSet(files, LABEL, manifest if whole else None,
                                  base if whole else None))
    if not sets:
        raise ValueError("no stream file given")
    first = sets[0]
    for later in sets[1:]:
        if (later.rows, later.cols, later.bits) != (first.rows, first.cols, first.bits):
            raise _read_error(later.files[0], f"frames of {later.rows} x {later.cols} pixels at "
                                              f"{later.bits} bits, not {first.rows} x "
                                              f"{first.cols} at {first.bits} as in "
                                              f"{first.files[0]}", LABEL)
    return sets


@contextlib.contextmanager
def _correlator(library, channels, pixels):
    destroy = library.function("FOVA_StreamCorr_Destr")  # missing: fail before creating
    state = POINTER(StreamCorr)()
    library.call("FOVA_StreamCorr_Constr", byref(state), channels, pixels)
    try:
        yield state
    finally:
        destroy(state)


def _feed(library, state, sets, chunk_bytes, progress):
    # Only the whole frames counted at the opening: a file still being
    # written, or cut inside a frame, gives no partial frame to the next.
    frame_bytes = sets[0].frame_bytes
    total = sum(len(s) for s in sets)
    buffer = bytearray(chunk_bytes)
    chunk = (c_uint8 * chunk_bytes).from_buffer(buffer)
    fed = reported = 0
    for frame_set in sets:
        for got in frame_set._chunks(memoryview(buffer)):
            library.call("FOVA_StreamCorr_Feed", state, chunk, got, frame_set.bits)
            fed += got
            if progress is not None and fed // frame_bytes > reported:
                reported = fed // frame_bytes
                progress(reported, total)
