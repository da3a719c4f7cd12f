"""What a camera acquires: snaps, live images, statistics, correlations,
exported files and streams. Mixed into fova.Camera."""
import ctypes
import os
import pathlib
from ctypes import POINTER, byref, c_double, c_uint8, c_uint16

import numpy as np

from . import _outputs
from ._convert import c_int, c_uint, path_bytes
from ._lag_pairs import fft_pairs, multi_tau_pairs, without_unreached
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

    def save(self, path, first=1, last=None, format="tiff-lzw", overwrite=False):
        """Writes frames first..last (counted from 1, both included; last
        defaults to the snap's last frame) of the last snap to `path`:
        format "tiff-lzw", "tiff" (uncompressed) or "raw". Returns the path.

        A file already at `path` is replaced (once the new one is complete)
        only with overwrite=True. A folder that is missing or takes no files,
        or too little free space, raises FileError before anything is
        written; the snap stays in the buffer for another try."""
        if format not in SAVE_FORMATS:
            raise ValueError(f"format {format!r} is not one of {', '.join(SAVE_FORMATS)}")
        if last is None:
            last = self._record.snap_settings.n_frames
        first, last = c_uint(first, 32, "first frame"), c_uint(last, 32, "last frame")
        target = _outputs.check_output(path, overwrite, "save")
        if self._snap_in_buffer:
            frames = max(last - first + 1, 0)
            frame_bytes = self.last_snap(copy=False)[0].nbytes
            _outputs.check_free_space(target, _outputs.snap_file_bytes(frames, frame_bytes, format),
                                      "save")
        self._call("FOVA_Save_Img_Disk", first, last, path_bytes(target), SAVE_FORMATS[format])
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
        curves): lags in seconds and curves of shape (rows, cols, lags), NaN
        at the lags no pair of frames reaches (a RuntimeWarning says how
        many; fova.save_correlation writes the SDK's values).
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
        frames = self._record.snap_settings.n_frames
        pairs = (multi_tau_pairs(n_lags, frames) if algorithm == "multitau"
                 else fft_pairs(n_lags, frames))
        return tau, without_unreached(tau, curves.reshape(*self.shape, n_lags), pairs, frames)

    def save_correlation(self, path, overwrite=False):
        """Writes the last correlation image (see fova.read_correlation); a
        file already at `path` is replaced only with overwrite=True."""
        target = _outputs.check_output(path, overwrite, "save_correlation")
        if self._record.corr_image:
            image = self._record.corr_image.contents
            _outputs.check_free_space(target, 12 + 8 * image.n_lags * (image.n_pixels + 1),
                                      "save_correlation")
        self._call("FOVA_Save_Correlation_Img", path_bytes(target))
        return pathlib.Path(path)

    # ---- continuous acquisition --------------------------------------------

    def stream(self, path, seconds=None, frames=None, progress=None, interval=0.1,
               overwrite=False):
        """Records continuously into the ".fova" file set `path`.fova,
        `path`2.fova, ... and returns the list of its files.

        The camera memory is drained every `interval` seconds until `seconds`
        have passed or at least `frames` frames are on disk, or until
        `progress` (called after every drain with a StreamProgress) returns
        False. The stream is stopped whatever happens; frames still in the
        camera memory then are not kept. Read the files with open_stream().

        Before the camera records, the folder is checked (FileError when it
        is missing or takes no files) and an earlier set of the same name is
        refused; overwrite=True removes it first, with a warning naming its
        files. Free space for less than a minute of the stream (or less than
        `seconds` or `frames` ask for) gives a warning. A failed drain, or a
        camera that delivers nothing for max(2 s, 100 frame periods), raises
        once the stream is stopped; the error's kept_files and kept_frames
        (and a note) say what was kept.
        """
        if seconds is None and frames is None and progress is None:
            raise ValueError("stream() needs seconds, frames or a progress callback to end")
        base = os.path.abspath(os.fspath(path))
        if base.endswith(".fova"):
            base = base[: -len(".fova")]
        base = pathlib.Path(base)
        earlier = _outputs.check_stream_output(base, overwrite, "stream")
        rows, cols = self.shape
        planned = (seconds if seconds is not None else
                   frames * self.frame_period if frames is not None else 60.0)
        _outputs.warn_stream_space(base, rows * cols * self._pixel_bytes() / self.frame_period,
                                   planned, "stream")
        _outputs.remove_earlier_set(earlier, "stream")
        self._call("FOVA_Start_ContAcq", os.fsencode(base))
        self._snap_in_buffer = False  # the drains overwrite the acquisition buffer
        drain_stream(self, base, seconds, frames, progress, interval)
        count = self._record.stream_file_index
        return [base.with_name(base.name + (".fova" if k == 1 else f"{k}.fova"))
                for k in range(1, count + 1)]

    def _pixel_bytes(self):
        """Bytes per pixel the camera delivers with the settings in force:
        16-bit pixels in normal mode and with dead-time correction,
        integration or background subtraction."""
        sixteen = (not self.advanced or self.dead_time_correction or self.integration > 1
                   or self.background_subtraction)
        return 2 if sixteen else 1
