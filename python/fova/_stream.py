"""Draining a continuous acquisition, as a C client of the SDK does: a
short pause, FOVA_Get_Memory, again, until the end is reached; then stop."""
import collections
import os
import time
from ctypes import byref, c_double

from . import _manifest
from ._outputs import IMAGE_HEADER_BYTES, stream_set_on_disk
from .errors import Result, TransferError

StreamProgress = collections.namedtuple("StreamProgress", "frames bytes seconds files")
StreamProgress.__doc__ = """After a drain: frames and bytes on disk so far, seconds since the
start, files in the set so far."""


def _kept(base, frame_bytes):
    """The files of the set on disk and the whole frames they hold."""
    files = stream_set_on_disk(base)
    frames = 0
    for path in files if frame_bytes else ():
        try:
            frames += max(os.path.getsize(path) - IMAGE_HEADER_BYTES, 0) // frame_bytes
        except OSError:
            pass
    return files, frames


def drain_stream(camera, base, seconds, frames, progress, interval):
    """Drains the running continuous acquisition of `camera` into the set
    `base` and stops it: at the first drain that reads the camera memory
    `seconds` or more after the start (the last pause is cut short so
    that this read falls on the time), once `frames` frames are on disk,
    or when `progress` returns False. Each drain is a pause of `interval`
    and a read, after which the SDK waits 0.1 s; a report's seconds are
    those of its read, when its data were taken. A camera that moves no data for
    max(2 s, 100 frame periods) has failed (TransferError): a frame count is
    never waited for forever. A failure, raised once the stream is stopped,
    tells what was kept in a note and in its attributes kept_files and
    kept_frames."""
    record = camera._record
    header = bytes(record.stream_header)
    frame_bytes = header[0] * header[1] * (1 if header[2] == 8 else 2)
    silence_limit = max(2.0, 100 * camera.frame_period)
    start = time.monotonic()
    last_data = start
    written = 0

    def drain():
        nonlocal last_data, written
        moved = c_double()
        read_at = time.monotonic()
        camera._call("FOVA_Get_Memory", byref(moved))
        now = time.monotonic()
        if moved.value > 0:
            last_data = now
        elif now - last_data >= silence_limit:
            raise TransferError(Result.TRANSFER_FAILED, "stream",
                                f"(ERROR) stream: the camera delivered no data for "
                                f"{now - last_data:.1f} s (it is stopped or gone).")
        written += int(moved.value)
        return read_at - start

    try:
        while True:
            pause = interval
            if seconds is not None:
                pause = min(interval, max(seconds - (time.monotonic() - start), 0.0))
            time.sleep(pause)
            elapsed = drain()
            done = written // frame_bytes if frame_bytes else 0
            if progress is not None:
                report = StreamProgress(done, written, elapsed, record.stream_file_index)
                if progress(report) is False:
                    break
            if frames is not None and done >= frames:
                break
            if seconds is not None and elapsed >= seconds:
                break
    except BaseException as failure:
        try:
            camera._call("FOVA_Stop_ContAcq")
        except Exception as stop_failure:  # the first failure is the one raised
            failure.add_note(f"stopping the stream failed as well: {stop_failure}")
        failure.kept_files, failure.kept_frames = _kept(base, frame_bytes)
        where = ", ".join(str(path) for path in failure.kept_files) or "no file"
        failure.add_note(f"kept {failure.kept_frames} frames in {where}")
        raise
    camera._call("FOVA_Stop_ContAcq")


def keep_first_frames(base, frames):
    """Cuts the set `base` to its first `frames` frames: the file that holds
    the last of them is shortened after it, the files after it are removed,
    and the manifest says so. Gives the files left."""
    files = stream_set_on_disk(base)
    if not files:
        return files
    with open(files[0], "rb") as first:
        rows, cols, bits = (tuple(first.read(IMAGE_HEADER_BYTES)) + (0, 0, 0))[:3]
    frame_bytes = rows * cols * (2 if bits == 16 else 1)
    if frame_bytes == 0:
        return files
    left = frames
    for path in files:
        if left == 0:
            os.unlink(path)
            continue
        size = os.path.getsize(path)
        kept = min(left, max(size - IMAGE_HEADER_BYTES, 0) // frame_bytes)
        if IMAGE_HEADER_BYTES + kept * frame_bytes != size:
            os.truncate(path, IMAGE_HEADER_BYTES + kept * frame_bytes)
        left -= kept
    _manifest.keep_first_frames(base, frames - left, frame_bytes, IMAGE_HEADER_BYTES, "stream")
    return stream_set_on_disk(base)
