"""fova: the FOVA single-photon counting camera from Python, with numpy.

    import fova
    with fova.Camera(advanced=True, exposure=40e-6) as camera:
        frames = camera.snap(100)          # (100, 32, 32) uint8 or uint16
        mean = frames.mean(axis=0)
    stream = fova.open_stream("run.fova")  # frames read when used, no camera needed
    result = fova.correlate_stream("run.fova", channels=10, frame_time=40e-6)

The package runs over the SDK's C library (libFOVA) through ctypes; see
fova._locate for where it looks for the library and the module library.
fova.sim controls the simulated camera module when that is the one loaded.
"""
from . import sim
from ._calibration_checks import CalibrationError
from ._correlate import StreamCorrelation, correlate_stream
from ._devices import list_devices
from ._library import load_library
from ._ome_tiff import convert
from ._stream import StreamProgress
from ._threads import get_threads, set_threads
from .camera import Camera
from .errors import (FileError, FovaError, InvalidOperationError, NoDeviceError,
                     NoSnapError, OutOfMemoryError, OutOfRangeError, Result, TransferError)
from .files import StreamSet, open_stream, read_correlation, read_frame
from ._version import __version__

__all__ = [
    "CalibrationError", "Camera", "FileError", "FovaError", "InvalidOperationError",
    "NoDeviceError", "OutOfMemoryError", "OutOfRangeError", "Result", "StreamProgress",
    "StreamCorrelation", "StreamSet", "TransferError", "correlate_stream", "get_threads",
    "list_devices", "load_library", "open_stream", "read_correlation", "read_frame", "set_threads", "sim",
]
__all__ += ["NoSnapError", "convert"]
