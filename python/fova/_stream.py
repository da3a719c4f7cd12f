"""Draining a continuous acquisition, as a C client of the SDK does: a
short pause, FOVA_Get_Memory, again, until the end is reached; then stop."""
import collections
import time
from ctypes import byref, c_double

StreamProgress = collections.namedtuple("StreamProgress", "frames bytes seconds files")
StreamProgress.__doc__ = """After a drain: frames and bytes on disk so far, seconds since the
start, files in the set so far."""


def drain_stream(camera, seconds, frames, progress, interval):
    """Drains the running continuous acquisition of `camera` and stops it."""
    record = camera._record
    header = bytes(record.stream_header)
    frame_bytes = header[0] * header[1] * (1 if header[2] == 8 else 2)
    start = time.monotonic()
    written = 0
    try:
        while True:
            time.sleep(interval)
            moved = c_double()
            camera._call("FOVA_Get_Memory", byref(moved))
            written += int(moved.value)
            elapsed = time.monotonic() - start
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
        raise
    camera._call("FOVA_Stop_ContAcq")
