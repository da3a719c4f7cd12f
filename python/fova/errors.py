"""Exceptions for the SDK's result codes.

Every failing SDK call becomes a FovaError, or the subclass of its family,
carrying the code, the SDK function and the message the SDK printed for it.
The families derive from the matching built-in exception too, so that
``except ValueError`` or ``except OSError`` catch what users expect them to.
"""
import enum
import os


class Result(enum.IntEnum):
    """The SDK's result codes (the RES_ values of the header)."""

    OK = 0
    NO_DEVICE = -1
    UNSUPPORTED_INTERFACE = -2
    FPGA_CONFIG_FAILED = -3
    DEVICE_NOT_READY = -4
    TRANSFER_FAILED = -5
    OUT_OF_RANGE = -6
    LIBRARY_MISSING = -7
    EMPTY_BUFFER = -8
    OUT_OF_MEMORY = -9
    NULL_POINTER = -10
    INVALID_OPERATION = -11
    FILE_CREATE_FAILED = -12
    FILE_READ_FAILED = -13
    FIRMWARE_MISMATCH = -14
    LOW_POWER = -15
    TOO_MUCH_LIGHT = -16
    TOO_FEW_IMAGES = -17
    MEMORY_FULL = -18
    PIPE_READ_FAILED = -100


def as_result(code):
    """The code as a Result; a code the SDK does not define stays an int."""
    try:
        return Result(code)
    except ValueError:
        return int(code)


class FovaError(Exception):
    """An SDK call failed. ``code`` is its result code (a Result, compared
    equal to the int as well; an int for a code the header does not
    define), ``function`` the SDK function, ``message`` the line the SDK
    printed (without the newline)."""

    def __init__(self, code, function, message):
        super().__init__(message)
        self.code = as_result(code)
        self.function = function
        self.message = message

    @property
    def result(self):
        """The code as a Result, or None for a code the SDK does not define."""
        return self.code if isinstance(self.code, Result) else None

    def __str__(self):
        return self.message


class NoDeviceError(FovaError):
    """The camera could not be opened or refuses to work (no module, no
    module library, unsupported board or firmware, a camera alarm)."""


class InvalidOperationError(FovaError):
    """The operation is not allowed in the camera's current state."""


class OutOfRangeError(FovaError, ValueError):
    """An argument is outside its bounds (also: too few frames for the
    correlation asked for)."""


class FileError(FovaError, OSError):
    """A file could not be created, written or read. ``errno``,
    ``strerror`` and ``filename`` are set where the system gave a reason
    (None where the SDK alone knows what failed)."""

    def __init__(self, code, function, message, errno=None, filename=None):
        super().__init__(code, function, message)
        self.errno = errno
        self.strerror = None if errno is None else os.strerror(errno)
        self.filename = None if filename is None else os.fspath(filename)

    __str__ = FovaError.__str__


class NoSnapError(InvalidOperationError):
    """A frame or a snap was asked for while the acquisition buffer holds
    none: no snap was taken yet, or a stream has overwritten it since."""


class TransferError(FovaError):
    """Data did not arrive: a failed block transfer, or the camera memory ran
    full during a continuous acquisition."""


class OutOfMemoryError(FovaError, MemoryError):
    """The SDK could not allocate what it needed."""


_FAMILIES = {
    Result.NO_DEVICE: NoDeviceError,
    Result.UNSUPPORTED_INTERFACE: NoDeviceError,
    Result.FPGA_CONFIG_FAILED: NoDeviceError,
    Result.DEVICE_NOT_READY: NoDeviceError,
    Result.LIBRARY_MISSING: NoDeviceError,
    Result.FIRMWARE_MISMATCH: NoDeviceError,
    Result.LOW_POWER: NoDeviceError,
    Result.TOO_MUCH_LIGHT: NoDeviceError,
    Result.TRANSFER_FAILED: TransferError,
    Result.PIPE_READ_FAILED: TransferError,
    Result.MEMORY_FULL: TransferError,
    Result.OUT_OF_RANGE: OutOfRangeError,
    Result.TOO_FEW_IMAGES: OutOfRangeError,
    Result.INVALID_OPERATION: InvalidOperationError,
    Result.FILE_CREATE_FAILED: FileError,
    Result.FILE_READ_FAILED: FileError,
    Result.OUT_OF_MEMORY: OutOfMemoryError,
}


def error_class(code):
    """The exception class for a result code (FovaError when it has no family)."""
    return _FAMILIES.get(code, FovaError)


def make_error(code, function, message):
    return error_class(code)(code, function, message)
