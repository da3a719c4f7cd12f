"""What a camera acquires: snaps, live images, statistics, correlations,
exported files and streams. Mixed into fova.Camera."""
import ctypes
import os
import pathlib
from ctypes import POINTER, byref, c_double, c_uint8, c_uint16

import numpy as np

from . import _outputs
from ._convert import (NORMAL_MODE_EXPOSURE, c_int, frame_limit, in_range, integer, number,
                       out_of_range, path_bytes)
from ._lag_pairs import fft_pairs, multi_tau_pairs, without_unreached
from ._live import LiveImages
from ._outputs import stream_set_on_disk
from ._stream import drain_stream, keep_first_frames
from .errors import NoSnapError, Result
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
        # The settings may have changed the depth since the count was set.
        self._frames_in_range(self.frames, "snap")
        self._call("FOVA_Prepare_Snap")
        self._call("FOVA_Get_Snap")
        self._snap_in_buffer = True
        self._snap_overwritten = False
        return self.last_snap(copy=copy)

    def last_snap(self, copy=True):
        """The frames of the last snap, as snap() returned them."""
        self._require_snap("last_snap")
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

    def _require_snap(self, function):
        """Raises NoSnapError unless the acquisition buffer holds a snap."""
        if not self._snap_in_buffer:
            taken = getattr(self, "_snap_overwritten", False)
            why = ("a stream has overwritten the last one since" if taken
                   else "none was taken with this camera")
            raise NoSnapError(Result.INVALID_OPERATION, function,
                              f"(ERROR) {function}: there is no snap yet ({why}); "
                              f"take one with snap() first.")

    def _snap_frame_range(self, k, what, function, low=1):
        """Frame number `k` of the last snap, counted from 1."""
        count = self._record.snap_settings.n_frames
        return in_range(k, low, count, what, function,
                        "(the frames of the last snap, counted from 1)")

    def frame(self, k):
        """Frame k of the last snap, counted from 1 as in save(), as the SDK
        copies it out: uint16 of shape (rows, cols). Without a snap in the
        buffer (none taken, or a stream since) it raises fova.NoSnapError;
        a k outside 1..frames of the snap, OutOfRangeError."""
        self._require_snap("frame")
        k = self._snap_frame_range(k, "frame number", "frame")
        image = np.empty(self.shape, np.uint16)
        self._call("FOVA_Get_Img_Position", image.ctypes.data_as(POINTER(c_uint16)), k)
        return image

    def save(self, path, first=1, last=None, format="tiff", overwrite=False):
        """Writes frames first..last (counted from 1, both included; last
        defaults to the snap's last frame) of the last snap to `path`:
        format "tiff" (uncompressed, the default: every TIFF reader takes
        it), "tiff-lzw" (LZW-compressed; tifffile needs the imagecodecs
        package for it) or "raw". Returns the path.

        A file already at `path` is replaced (once the new one is complete)
        only with overwrite=True. A folder that is missing or takes no files,
        or too little free space, raises FileError before anything is
        written; the snap stays in the buffer for another try. Without a
        snap it raises NoSnapError."""
        if format not in SAVE_FORMATS:
            raise ValueError(f"format {format!r} is not one of {', '.join(SAVE_FORMATS)}")
        self._require_snap("save")
        count = self._record.snap_settings.n_frames
        last = count if last is None else self._snap_frame_range(last, "last", "save")
        first = self._snap_frame_range(first, "first", "save")
        if first > last:
            raise out_of_range("save", f"first must be 1..last ({last}), not {first}")
        target = _outputs.check_output(path, overwrite, "save")
        frames = last - first + 1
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
        background_subtraction is on: counts of shape (rows, cols) of the
        sub-array, e.g. the mean of a snap taken in the dark
        (``camera.set_background(camera.snap(1000).mean(axis=0))``).

        Integer or real counts are taken; real ones are rounded to the
        nearest count. A shape that is not the sub-array's, counts below 0,
        above 65535 or not finite, or values that are not numbers raise
        ValueError (OutOfRangeError) naming what was wrong; nothing is sent
        then. Live mode must be off (InvalidOperationError)."""
        counts = _background_counts(image, self.shape)
        self._call("FOVA_Set_Background_Img", counts.ctypes.data_as(POINTER(c_uint16)))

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
        `path`2.fova, ... (and its manifest `path`.fova.json, written by the
        SDK) and returns the list of its files.

        The camera memory is drained to disk every `interval` seconds
        (0.1 s) plus the 0.1 s the SDK waits after each read, until one of:

        - `frames`: exactly this many frames are kept (the frames drained
          past the count are cut off, the manifest brought in line);
        - `seconds`: the last drain reads the camera memory at the time
          (its pause is cut short), so the stream stops within one drain
          interval of `seconds`, and the frames of `seconds`
          (seconds / frame_period, rounded) are kept, no more;
        - `progress` (called after every drain with a StreamProgress)
          returns False: everything drained is kept.

        `seconds` and `interval` must be positive, `frames` 1 or more
        (OutOfRangeError, a ValueError, naming the parameter). The stream is
        stopped whatever happens. Read the files with open_stream().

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
        seconds = _positive(seconds, "seconds", "stream")
        interval = _positive(interval, "interval", "stream")
        if frames is not None:
            frames = integer(frames, "frames")
            if frames < 1:
                raise out_of_range("stream", f"frames must be 1 or more, not {frames}")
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
        # The drains overwrite the acquisition buffer.
        self._snap_overwritten = self._snap_in_buffer or getattr(self, "_snap_overwritten", False)
        self._snap_in_buffer = False
        drain_stream(self, base, seconds, frames, progress, interval)
        keep = frames
        if seconds is not None:
            timed = max(1, round(seconds / self.frame_period))
            keep = timed if keep is None else min(keep, timed)
        if keep is not None:
            return keep_first_frames(base, keep)
        return stream_set_on_disk(base)

    def _sixteen_bit_reason(self):
        """Why the camera delivers 16-bit pixels with the settings in force
        (normal mode, its exposure, dead-time correction, integration or
        background subtraction), or None for 8-bit pixels."""
        if not self.advanced:
            return "normal mode"
        if self.exposure_units == NORMAL_MODE_EXPOSURE:
            return f"an exposure of {NORMAL_MODE_EXPOSURE} steps, normal mode's"
        if self.dead_time_correction:
            return "dead-time correction"
        if self.integration > 1:
            return "integration over 1 frame"
        if self.background_subtraction:
            return "background subtraction"
        return None

    def _frames_in_range(self, count, function):
        """A frame count the camera memory holds at the depth in force."""
        reason = self._sixteen_bit_reason()
        limit, why = frame_limit(reason is not None)
        return in_range(count, 1, limit, "frames", function,
                        f"{why} ({reason})" if reason else why)

    def _pixel_bytes(self):
        """Bytes per pixel the camera delivers with the settings in force."""
        return 2 if self._sixteen_bit_reason() else 1


def _positive(value, what, function):
    """None, or a positive finite number of seconds."""
    if value is None:
        return None
    seconds = number(value, what)
    if not 0 < seconds < float("inf"):
        raise out_of_range(function, f"{what} must be a positive number of seconds, "
                                     f"not {value!r}")
    return seconds


def _background_counts(image, shape):
    """A background image as the camera takes it: uint16 counts, row by row."""
    try:
        array = np.asarray(image)
    except (TypeError, ValueError) as failure:
        raise TypeError(f"background must be an array of counts: {failure}") from None
    if array.dtype.kind not in "uif":
        raise TypeError(f"background must hold integer or real counts, not {array.dtype}")
    if array.shape != tuple(shape):
        hint = (" (a snap: pass its mean, frames.mean(axis=0))"
                if array.ndim == 3 and array.shape[1:] == tuple(shape) else "")
        raise out_of_range("set_background", f"background must have the shape {tuple(shape)} "
                                             f"of the sub-array, not {array.shape}{hint}")
    values = np.rint(array.astype(np.float64)) if array.dtype.kind == "f" else array
    if array.size and not np.isfinite(values).all():
        raise out_of_range("set_background", "background must hold finite counts, not NaN or "
                                             "infinity")
    if array.size and (values.min() < 0 or values.max() > 0xFFFF):
        raise out_of_range("set_background", f"background counts must be 0..65535, not "
                                             f"{values.min():g}..{values.max():g}")
    return np.ascontiguousarray(values, dtype=np.uint16)
