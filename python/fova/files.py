"""Readers of the files the SDK writes; they need no camera.

Stream files (".fova") and raw snap files share one layout: byte 0 rows,
byte 1 columns, byte 2 bits per pixel (8 or 16), then the frames, rows x
columns values each, 1 byte per value at 8 bits and 2 (little-endian) at 16.
A stream file set is run.fova, run2.fova, run3.fova, ...: one acquisition
split into files of at most 1 GiB.

Correlation image files: int32 lags L, int32 pixels P, int32 algorithm
(0 FFT, 1 multi-tau), L x P float64 curve values pixel by pixel, L float64
lags in seconds; little-endian.

The readers take regular files only: a FIFO, a device or a folder is
refused at once, never opened to wait for a writer. Frames are read with
pread when they are used, never memory-mapped: a mapped file that shrinks
kills the interpreter (SIGBUS) when the lost pages are touched, where a
read comes back short and raises FileError.
"""
import collections
import errno
import os
import pathlib
import stat
from ctypes import POINTER, c_uint16

import numpy as np

from . import _manifest
from ._convert import in_range, path_bytes
from .errors import FileError, Result

HEADER_BYTES = 3
SENSOR_SIDE = 32  # no camera writes more rows or columns
DEPTHS = (8, 16)
READ_BYTES = 4 << 20  # what iteration reads at a time


def _read_error(path, reason, function="open_stream", errno=None):
    return FileError(Result.FILE_READ_FAILED, function, f"(ERROR) {path}: {reason}", errno, path)


def _kind(mode):
    for test, kind in ((stat.S_ISDIR, "a folder"), (stat.S_ISFIFO, "a FIFO"),
                       (stat.S_ISCHR, "a device"), (stat.S_ISBLK, "a device"),
                       (stat.S_ISSOCK, "a socket")):
        if test(mode):
            return kind
    return "no regular file"


def _open_regular(path, function):
    """A descriptor of `path` open for reading, and its fstat, if `path` is
    a regular file. A look before the open keeps devices closed; the open
    cannot block on a FIFO put there meanwhile, and a second look catches it."""
    try:
        mode = os.stat(path).st_mode
        if stat.S_ISREG(mode):
            fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
            opened = os.fstat(fd)
            if stat.S_ISREG(opened.st_mode):
                return fd, opened
            os.close(fd)
            mode = opened.st_mode
    except OSError as error:
        raise _read_error(path, error.strerror, function, error.errno) from None
    raise _read_error(path, f"is {_kind(mode)}, not a file that can be read", function)


def _read_at(fd, buffer, offset):
    """Fills `buffer` (a writable memoryview) from `offset`, as far as the
    file goes; gives the bytes read."""
    done = 0
    while done < len(buffer):
        got = os.preadv(fd, [buffer[done:]], offset + done)
        if got == 0:
            break
        done += got
    return done


_FileLayout = collections.namedtuple("_FileLayout", "path frames trailing identity")


def _layout(path, function):
    """(rows, cols, bits) of a file's header and its _FileLayout."""
    fd, info = _open_regular(path, function)
    try:
        header = bytearray(HEADER_BYTES)
        got = _read_at(fd, memoryview(header), 0)
    finally:
        os.close(fd)
    if got < HEADER_BYTES:
        raise _read_error(path, f"{got} header bytes, {HEADER_BYTES} needed", function)
    rows, cols, bits = header
    if not (1 <= rows <= SENSOR_SIDE and 1 <= cols <= SENSOR_SIDE and bits in DEPTHS):
        raise _read_error(path, f"a header of {rows} x {cols} pixels at {bits} bits; a camera "
                                f"writes 1 to {SENSOR_SIDE} rows and columns of 8 or 16 bits",
                          function)
    frame_bytes = rows * cols * bits // 8
    frames, trailing = divmod(info.st_size - HEADER_BYTES, frame_bytes)
    return (rows, cols, bits), _FileLayout(path, frames, trailing, (info.st_dev, info.st_ino))


def _set_of(path, function):
    """(files, manifest or None, base or None) of the set `path` names: a
    first ".fova" file, its manifest, its name without the extension, or a
    raw snap file, which is a set alone (see fova._manifest)."""
    base, raw = _manifest.base_of(path)
    if raw:
        if not os.path.lexists(path):
            raise _read_error(path, "no such file", function, errno.ENOENT)
        return [pathlib.Path(path)], None, None
    manifest = _manifest.load(base, function)
    if manifest is not None:
        return _manifest.listed_files(base, manifest, function), manifest, base
    files = _manifest.files_without_manifest(base)
    if not os.path.lexists(files[0]):
        raise _read_error(files[0], "no such file", function, errno.ENOENT)
    return files, None, base


def stream_files(path, function="open_stream"):
    """The files of the set that `path` names, in order: exactly those its
    manifest lists when it has one, else the first file and its numbered
    roll-over files while they exist (a raw snap file is a set alone).
    Whatever holds one of the set's names is part of it: the readers refuse
    what is no file rather than end the set before it."""
    return _set_of(path, function)[0]


class StreamSet:
    """The frames of a file set, read from the files when they are used.

    ``files``: the files in order; ``counts``: the whole frames of each;
    ``rows``, ``cols``, ``bits``, ``dtype`` of the frames. From the set's
    manifest, when it has one: ``manifest`` (the whole document),
    ``settings`` (as chosen and as applied), ``losses`` (every gap: the
    frame after which, frames or bytes lost, reason, time),
    ``frame_period`` (seconds, the correlation's lag unit) and
    ``complete`` (the stream was stopped); without one these are None
    (nothing is known of them). Iterating,
    indexing (a frame number, or a slice) and len() run over the whole set;
    every frame handed out is an array of its own. Opening reads the headers
    only, and checks them as the SDK's reader does: every file holds frames
    of the same size and depth, and only the last may end inside a frame
    (a stream that was not stopped), whose bytes are left out. The frames
    counted at the opening are the set: a file that has since shrunk, or
    been replaced, raises FileError when it is read.
    """

    def __init__(self, files, function="open_stream", manifest=None, base=None):
        self.files = list(files)
        self._function = function
        layouts = []
        for path in self.files:
            header, layout = _layout(path, function)
            if not layouts:
                self.rows, self.cols, self.bits = header
            elif header != (self.rows, self.cols, self.bits):
                raise _read_error(path, f"frames of {header[0]} x {header[1]} pixels at "
                                        f"{header[2]} bits, not {self.rows} x {self.cols} at "
                                        f"{self.bits} as in {self.files[0]}", function)
            if layouts and layouts[-1].trailing:
                before = layouts[-1]
                raise _read_error(before.path, f"ends {before.trailing} bytes into a frame, "
                                               f"although the set goes on in {path}", function)
            layouts.append(layout)
        self._layouts = layouts
        self.dtype = np.dtype(np.uint8) if self.bits == 8 else np.dtype("<u2")
        self.frame_bytes = self.rows * self.cols * self.dtype.itemsize
        self.counts = [layout.frames for layout in layouts]
        self._starts = np.cumsum([0] + self.counts)
        self.manifest = manifest
        self.settings = self.losses = self.frame_period = self.complete = None
        if manifest is not None:
            _manifest.check_sizes(manifest, layouts, self.frame_bytes, HEADER_BYTES, function,
                                  base)
            self.settings = manifest.get("settings") or {}
            self.losses = list(manifest.get("losses") or [])
            self.frame_period = _manifest.frame_period(manifest)
            self.complete = bool(manifest.get("complete", False))

    def __len__(self):
        return int(self._starts[-1])

    def _frames(self, file, first, count):
        """Frames first..first+count-1 of file number `file` as one array."""
        out = np.empty((count, self.rows, self.cols), self.dtype)
        self._fill(file, first * self.frame_bytes, memoryview(out.reshape(-1).view(np.uint8)))
        return out

    def _fill(self, file, start, buffer):
        """Fills `buffer` with the frame bytes of file number `file` from
        byte `start` of its frames on."""
        layout = self._layouts[file]
        fd, info = _open_regular(layout.path, self._function)
        try:
            if (info.st_dev, info.st_ino) != layout.identity:
                raise _read_error(layout.path, "was replaced since the set was opened",
                                  self._function)
            offset = HEADER_BYTES + start
            got = _read_at(fd, buffer, offset)
        finally:
            os.close(fd)
        if got < len(buffer):
            raise _read_error(layout.path, f"ends at byte {offset + got}, {len(buffer) - got} "
                                           f"bytes before the frames it held when the set was "
                                           f"opened: it has shrunk", self._function)

    def _chunks(self, buffer):
        """Passes the frame bytes of the set through `buffer` (a writable
        memoryview), file after file; gives the bytes placed each time."""
        for file, count in enumerate(self.counts):
            done, total = 0, count * self.frame_bytes
            while done < total:
                size = min(len(buffer), total - done)
                self._fill(file, done, buffer[:size])
                done += size
                yield size

    def __iter__(self):
        per_read = max(1, READ_BYTES // self.frame_bytes)
        for file, count in enumerate(self.counts):
            for first in range(0, count, per_read):
                yield from self._frames(file, first, min(per_read, count - first))

    def __getitem__(self, index):
        """Frame `index` of the set (counted from 0; negative from the end),
        or the frames of a slice as one array."""
        if isinstance(index, slice):
            numbers = range(len(self))[index]
            if numbers.step == 1:
                return self._range(numbers.start, len(numbers))
            return np.stack([self[k] for k in numbers]) if numbers else self._range(0, 0)
        if not isinstance(index, (int, np.integer)) or isinstance(index, bool):
            raise TypeError("a StreamSet is indexed by frame number or a slice")
        if index < 0:
            index += len(self)
        if not 0 <= index < len(self):
            raise IndexError(f"frame {index} of a set of {len(self)}")
        file = int(np.searchsorted(self._starts, index, side="right")) - 1
        return self._frames(file, int(index - self._starts[file]), 1)[0]

    def _range(self, start, count):
        out = np.empty((count, self.rows, self.cols), self.dtype)
        done = 0
        while done < count:
            file = int(np.searchsorted(self._starts, start + done, side="right")) - 1
            first = int(start + done - self._starts[file])
            n = min(count - done, self.counts[file] - first)
            piece = memoryview(out[done:done + n].reshape(-1).view(np.uint8))
            self._fill(file, first * self.frame_bytes, piece)
            done += n
        return out

    def to_array(self):
        """All frames in one array in memory (this reads every file)."""
        return self._range(0, len(self))

    def __repr__(self):
        return (f"<fova.StreamSet {len(self)} frames of {self.rows} x {self.cols}, "
                f"{self.bits} bits, {len(self.files)} files>")


def open_stream(path):
    """Opens a ".fova" file set (or a raw snap file) without reading its
    pixels. `path` is the set's first file, its name without ".fova" or its
    manifest. A set with a manifest is exactly the files it lists, each
    checked against its listed size; other files of the set's names are
    stale, left out with a warning naming them. Without a manifest the set
    is the first file and its numbered roll-over files while they exist."""
    files, manifest, base = _set_of(path, "open_stream")
    if not files:
        raise _read_error(_manifest.manifest_path(base), "lists no file", "open_stream")
    return StreamSet(files, "open_stream", manifest, base)


def read_frame(path, frame):
    """Frame `frame` (counted from 1) of a stream or raw file, read by the SDK
    itself (FOVA_ReadFOVAFileFormatImage): uint16 (rows, cols)."""
    from ._library import load_library

    pixels = np.empty(SENSOR_SIDE * SENSOR_SIDE, np.uint16)
    dims = np.zeros(2, np.uint16)
    load_library().call("FOVA_ReadFOVAFileFormatImage", path_bytes(path),
                        in_range(frame, 1, (1 << 31) - 1, "frame number", "read_frame",
                                 "(counted from 1)"),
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
    fd, info = _open_regular(path, "read_correlation")
    try:
        data = bytearray(info.st_size)
        del data[_read_at(fd, memoryview(data), 0):]
    finally:
        os.close(fd)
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
