"""Readers of the files the SDK writes; they need no camera.

Stream files (".fova") and raw snap files share one layout: byte 0 rows,
byte 1 columns, byte 2 bits per pixel, then the frames, rows x columns values
each, 1 byte per value at 8 bits and 2 (little-endian) otherwise. A stream
file set is run.fova, run2.fova, run3.fova, ...: one acquisition split into
files of at most 1 GiB.

Correlation image files: int32 lags L, int32 pixels P, int32 algorithm
(0 FFT, 1 multi-tau), L x P float64 curve values pixel by pixel, L float64
lags in seconds; little-endian.
"""
import os
import pathlib
from ctypes import POINTER, c_uint16

import numpy as np

from ._convert import c_int, path_bytes
from .errors import FileError, Result

HEADER_BYTES = 3


def _read_error(path, reason, function="open_stream"):
    return FileError(Result.FILE_READ_FAILED, function, f"(ERROR) {path}: {reason}")


def _header(path, function="open_stream"):
    with open(path, "rb") as file:
        header = file.read(HEADER_BYTES)
    if len(header) < HEADER_BYTES:
        raise _read_error(path, f"{len(header)} header bytes, {HEADER_BYTES} needed", function)
    rows, cols, bits = header
    if rows == 0 or cols == 0:
        raise _read_error(path, f"a frame of {rows} x {cols} pixels", function)
    return rows, cols, bits


def stream_files(path, function="open_stream"):
    """The files of the set that `path` starts (a first ".fova" file, its
    name without the extension, or a raw snap file, which is a set alone)."""
    path = pathlib.Path(path)
    if not path.exists() and path.with_name(path.name + ".fova").exists():
        path = path.with_name(path.name + ".fova")
    if not path.exists():
        raise _read_error(path, "no such file", function)
    files = [path]
    if path.suffix == ".fova":
        base = str(path)[: -len(".fova")]
        while os.path.exists(f"{base}{len(files) + 1}.fova"):
            files.append(pathlib.Path(f"{base}{len(files) + 1}.fova"))
    return files


class StreamSet:
    """The frames of a file set: one read-only memory map per file in
    ``maps``, each of shape (frames, rows, cols); iterating, indexing and
    len() run over the whole set. Nothing is read until a frame is used."""

    def __init__(self, files):
        self.files = list(files)
        self.rows, self.cols, self.bits = _header(self.files[0])
        self.dtype = np.dtype(np.uint8) if self.bits == 8 else np.dtype("<u2")
        frame_bytes = self.rows * self.cols * self.dtype.itemsize
        self.maps = []
        for path in self.files:
            if _header(path) != (self.rows, self.cols, self.bits):
                raise _read_error(path, f"header {_header(path)} differs from "
                                        f"{(self.rows, self.cols, self.bits)} of {self.files[0]}")
            # A frame cut short (a stream that was not stopped) is left out.
            frames = (os.path.getsize(path) - HEADER_BYTES) // frame_bytes
            shape = (frames, self.rows, self.cols)
            if frames == 0:
                self.maps.append(np.empty(shape, self.dtype))
            else:
                self.maps.append(np.memmap(path, self.dtype, "r", HEADER_BYTES, shape))
        self._starts = np.cumsum([0] + [len(m) for m in self.maps])

    def __len__(self):
        return int(self._starts[-1])

    def __iter__(self):
        for frames in self.maps:
            yield from frames

    def __getitem__(self, index):
        """Frame `index` of the set (counted from 0; negative from the end)."""
        if not isinstance(index, (int, np.integer)):
            raise TypeError("a StreamSet is indexed by frame number; use to_array() for slices")
        if index < 0:
            index += len(self)
        if not 0 <= index < len(self):
            raise IndexError(f"frame {index} of a set of {len(self)}")
        file = int(np.searchsorted(self._starts, index, side="right")) - 1
        return self.maps[file][index - self._starts[file]]

    def to_array(self):
        """All frames in one array in memory (this reads every file)."""
        return np.concatenate(self.maps) if self.maps else np.empty((0, self.rows, self.cols))

    def __repr__(self):
        return (f"<fova.StreamSet {len(self)} frames of {self.rows} x {self.cols}, "
                f"{self.bits} bits, {len(self.files)} files>")


def open_stream(path):
    """Opens a ".fova" file set (or a raw snap file) without reading its pixels."""
    return StreamSet(stream_files(path))


def read_frame(path, frame):
    """Frame `frame` (counted from 1) of a stream or raw file, read by the SDK
    itself (FOVA_ReadFOVAFileFormatImage): uint16 (rows, cols)."""
    from ._library import load_library

    pixels = np.empty(255 * 255, np.uint16)
    dims = np.zeros(2, np.uint16)
    load_library().call("FOVA_ReadFOVAFileFormatImage", path_bytes(path),
                        c_int(frame, 32, "frame number"),
                        pixels.ctypes.data_as(POINTER(c_uint16)),
                        dims.ctypes.data_as(POINTER(c_uint16)))
    rows, cols = int(dims[0]), int(dims[1])
    return pixels[: rows * cols].reshape(rows, cols).copy()


ALGORITHM_NAMES = {0: "fft", 1: "multitau"}


def read_correlation(path, shape=None):
    """Reads a correlation image file: (tau, curves, algorithm).

    tau holds the L lags in seconds; curves has shape (pixels, L), or
    shape + (L,) when the image's (rows, cols) are given; algorithm is "fft"
    or "multitau" (the number itself for any other value).
    """
    data = pathlib.Path(path).read_bytes()
    if len(data) < 12:
        raise FileError(Result.FILE_READ_FAILED, "read_correlation",
                        f"(ERROR) {path}: {len(data)} bytes, a header needs 12")
    n_lags, n_pixels, algorithm = np.frombuffer(data, "<i4", 3)
    expected = 12 + 8 * int(n_lags) * (int(n_pixels) + 1)
    if n_lags < 0 or n_pixels < 0 or len(data) != expected:
        raise FileError(Result.FILE_READ_FAILED, "read_correlation",
                        f"(ERROR) {path}: {len(data)} bytes for {n_lags} lags of "
                        f"{n_pixels} pixels ({expected} expected)")
    values = np.frombuffer(data, "<f8", offset=12).astype(np.float64)
    curves = values[: n_lags * n_pixels].reshape(n_pixels, n_lags)
    if shape is not None:
        curves = curves.reshape(*shape, n_lags)
    return values[n_lags * n_pixels:], curves, ALGORITHM_NAMES.get(int(algorithm), int(algorithm))
