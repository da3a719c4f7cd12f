"""What a camera acquires: snaps, live images, statistics, correlations,
exported files and streams. Mixed into fova.Camera."""
import ctypes
import os
import pathlib
from ctypes import POINTER, byref, c_double, c_uint8, c_uint16

import numpy as np

from ._convert import c_int, c_uint, path_bytes
from ._live import LiveImages
from ._stream import drain_stream
from .errors import InvalidOperationError, Result
from .files import ALGORITHM_NAMES

SAVE_FORMATS = {"raw": 0, "tiff-lzw": 1, "tiff": 2}
ALGORITHMS = {name: number for number, name in ALGORITHM_NAMES.items()}


class Acquisition:
    # ---- snaps -------------------------------------------------------------

    def snap(self, frames=None, copy=True):
        """Takes a snap of `frames` images (default: the frames setting) and
        returns it as an array of shape (frames, rows, cols), uint8 or uint16
        as the camera delivered the pixels.

        With copy=False the array is a read-only view of the SDK's
        acquisition buffer: no copy, and its frames change with the next
        acquisition (snap, stream). It stays readable after close(), which
        then leaves the buffer to the views until the last is gone.
        """
        if frames is not None:
            self.frames = frames
        self._call("FOVA_Prepare_Snap")
        self._call("FOVA_Get_Snap")
        self._snap_in_buffer = True
        return self.last_snap(copy=copy)

    def last_snap(self, copy=True):
        """The frames of the last snap, as snap() returned them."""
        if not self._snap_in_buffer:
            raise InvalidOperationError(
                Result.INVALID_OPERATION, "last_snap",
                "(ERROR) last_snap: the acquisition buffer holds no snap "
                "(none taken, or a stream has overwritten it).")
        s = self._record.snap_settings
        shape = (s.n_frames, s.row_last - s.row_first + 1, s.col_last - s.col_first + 1)
        address = ctypes.addressof(self._buffer().contents)
        bits = ctypes.c_uint8.from_address(address).value
        dtype = np.dtype("<u2") if bits == 16 else np.dtype(np.uint8)
        count = shape[0] * shape[1] * shape[2]
        # Frames start at byte 1, so 16-bit values are unaligned in the buffer.
        raw = (c_uint8 * (count * dtype.itemsize)).from_address(address + 1)
        if copy:
            frames = np.empty(shape, dtype)
            frames.reshape(-1).view(np.uint8)[:] = np.frombuffer(raw, np.uint8)
            return frames
        self._keep_buffer_for(raw)  # freed only once no view of it is left
        view = np.frombuffer(raw, dtype).reshape(shape)
        view.flags.writeable = False
        return view

    def _buffer(self):
        buffer = POINTER(c_uint8)()
        self._call("FOVA_Get_Image_Buffer", byref(buffer))
        return buffer

    def frame(self, k):
        """Frame k of the last snap, counted from 1 as in save(), as the SDK
        copies it out: uint16 of shape (rows, cols)."""
        image = np.empty(self.shape, np.uint16)
        self._call("FOVA_Get_Img_Position", image.ctypes.data_as(POINTER(c_uint16)),
                   c_uint(k, 32, "frame number"))
        return image

    def save(self, path, first=1, last=None, format="tiff-lzw"):
        """Writes frames first..last (counted from 1, both included; last
        defaults to the snap's last frame) of the last snap to `path`:
        format "tiff-lzw", "tiff" (uncompressed) or "raw". Returns the path."""
        if format not in SAVE_FORMATS:
            raise ValueError(f"format {format!r} is not one of {', '.join(SAVE_FORMATS)}")
        if last is None:
            last = self._record.snap_settings.n_frames
        self._call("FOVA_Save_Img_Disk", c_uint(first, 32, "first frame"),
                   c_uint(last, 32, "last frame"), path_bytes(path), SAVE_FORMATS[format])
        return pathlib.Path(path)

    # ---- live --------------------------------------------------------------

    def live(self, count=None, interval=None):
        """Live mode as an iterator of images, uint16 (rows, cols): `count`
        images (default: until closed), `interval` seconds apart (default: as
        fast as they come). Live mode ends when the iterator is closed or
        exhausted; use it in a with statement to be sure."""
        return LiveImages(self, count, interval)

    def set_background(self, image):
        """Uploads the background image the camera subtracts while
        background_subtraction is on: one count per pixel of the sub-array."""
        image = np.ascontiguousarray(image, dtype=np.uint16)
        if image.size != self._settings.n_pixels:
            raise ValueError(f"a background of {image.size} pixels for images of "
                             f"{self._settings.n_pixels}")
        self._call("FOVA_Set_Background_Img", image.ctypes.data_as(POINTER(c_uint16)))

    # ---- statistics and correlation ----------------------------------------

    def _pixel_statistic(self, function):
        image = np.empty(self.shape, np.float64)
        self._call(function, image.ctypes.data_as(POINTER(c_double)))
        return image

    def mean_image(self):
        """Mean count of each pixel over the last snap, float64 (rows, cols)."""
        return self._pixel_statistic("FOVA_Average_Img")

    def std_image(self):
        """Sample standard deviation of each pixel over the last snap."""
        return self._pixel_statistic("FOVA_StDev_Img")

    def correlation(self, algorithm="multitau", channels=10, lags=64):
        """Intensity autocorrelation of every pixel over the last snap.

        "multitau" uses `channels` channels (8 (channels + 1) lags from one
        frame period on); "fft" uses `lags` lags from 0. Returns (tau,
        curves): lags in seconds and curves of shape (rows, cols, lags).
        """
        if algorithm not in ALGORITHMS:
            raise ValueError(f"algorithm {algorithm!r} is not one of {', '.join(ALGORITHMS)}")
        size = channels if algorithm == "multitau" else lags
        self._call("FOVA_Set_Correlation_Mode", ALGORITHMS[algorithm],
                   c_int(size, 32, "lags" if algorithm == "fft" else "channels"), 1)
        self._call("FOVA_Correlation_Img")
        image = self._record.corr_image.contents
        n_lags, n_pixels = image.n_lags, image.n_pixels
        tau = np.ctypeslib.as_array(image.tau, (n_lags,)).copy()
        curves = np.ctypeslib.as_array(image.curves, (n_pixels, n_lags)).copy()
        return tau, curves.reshape(*self.shape, n_lags)

    def save_correlation(self, path):
        """Writes the last correlation image (see fova.read_correlation)."""
        self._call("FOVA_Save_Correlation_Img", path_bytes(path))
        return pathlib.Path(path)

    # ---- continuous acquisition --------------------------------------------

    def stream(self, path, seconds=None, frames=None, progress=None, interval=0.1):
        """Records continuously into the ".fova" file set `path`.fova,
        `path`2.fova, ... and returns the list of its files.

        The camera memory is drained every `interval` seconds until `seconds`
        have passed or at least `frames` frames are on disk, or until
        `progress` (called after every drain with a StreamProgress) returns
        False. The stream is stopped whatever happens; frames still in the
        camera memory then are not kept. Read the files with open_stream().
        """
        if seconds is None and frames is None and progress is None:
            raise ValueError("stream() needs seconds, frames or a progress callback to end")
        base = os.path.abspath(os.fspath(path))
        if base.endswith(".fova"):
            base = base[: -len(".fova")]
        self._call("FOVA_Start_ContAcq", os.fsencode(base))
        self._snap_in_buffer = False  # the drains overwrite the acquisition buffer
        drain_stream(self, seconds, frames, progress, interval)
        count = self._record.stream_file_index
        return [pathlib.Path(base + (".fova" if k == 1 else f"{k}.fova"))
                for k in range(1, count + 1)]
