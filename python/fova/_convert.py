"""Checks of Python values before they reach the SDK.

ctypes cuts an integer to the width of its C type without a word, so 65537
frames of integration would reach the SDK as 1; and the SDK's own refusals
name neither the value nor what it may be. Every value is checked here
against the range the camera really takes, and a refusal says which
parameter, its allowed range and the value given:
"frames must be 1..65536 with 16-bit pixels, not -5". Refusals are
OutOfRangeError (a ValueError), raised before anything is sent; a value of
the wrong type is a TypeError.
"""
import collections
import math
import numbers
import os

from .errors import OutOfRangeError, Result

EXPOSURE_UNIT_S = 20e-9  # one step of the exposure setting
NORMAL_MODE_EXPOSURE = 1037  # the fixed exposure of normal mode, in steps
MAX_EXPOSURE_UNITS = 65535
MAX_INTEGRATION = 65535
MAX_FRAMES_8BIT = 131072
MAX_FRAMES_16BIT = 65536  # the camera memory holds half as many 16-bit frames
SENSOR_SIDE = 32


def out_of_range(function, message):
    return OutOfRangeError(Result.OUT_OF_RANGE, function, message)


def integer(value, what):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{what} must be an integer, not {type(value).__name__}")
    return int(value)


def in_range(value, low, high, what, function, why=""):
    """`value` as an int, if it is an integer in low..high; `why` says
    where the range comes from ("with 16-bit pixels")."""
    value = integer(value, what)
    if not low <= value <= high:
        because = f" {why}" if why else ""
        raise out_of_range(function, f"{what} must be {low}..{high}{because}, not {value}")
    return value


def number(value, what):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{what} must be a number, not {type(value).__name__}")
    return float(value)


def c_uint(value, bits, what):
    """An unsigned C argument whose range is the C type's own."""
    return in_range(value, 0, (1 << bits) - 1, what, what)


def c_int(value, bits, what):
    """A signed C argument whose range is the C type's own."""
    limit = 1 << (bits - 1)
    return in_range(value, -limit, limit - 1, what, what)


def span(pair, what, function="Camera"):
    """A (first, last) pair of rows or columns, counted from 1: the camera
    takes 1 <= first < last <= 32."""
    try:
        first, last = pair
    except (TypeError, ValueError):
        raise TypeError(f"{what} must be a (first, last) pair, counted from 1") from None
    first, last = integer(first, f"first of {what}"), integer(last, f"last of {what}")
    if not 1 <= first < last <= SENSOR_SIDE:
        raise out_of_range(function, f"{what} must be (first, last) with 1 <= first < last <= "
                                     f"{SENSOR_SIDE}, counted from 1, not ({first}, {last})")
    return first, last


def frame_limit(sixteen_bit):
    """The most frames a snap holds, and why."""
    if sixteen_bit:
        return MAX_FRAMES_16BIT, "with 16-bit pixels"
    return MAX_FRAMES_8BIT, "with 8-bit pixels"


def frames(count, sixteen_bit, function, what="frames"):
    limit, why = frame_limit(sixteen_bit)
    return in_range(count, 1, limit, what, function, why)


def exposure_units(seconds, function="exposure"):
    """Seconds to steps of 20 ns, rounded to the nearest step."""
    seconds = number(seconds, "exposure")
    units = round(seconds / EXPOSURE_UNIT_S) if math.isfinite(seconds) else -1
    if not 1 <= units <= MAX_EXPOSURE_UNITS:
        raise out_of_range(function, f"exposure must be {EXPOSURE_UNIT_S * 1e9:.0f} ns.."
                                     f"{MAX_EXPOSURE_UNITS * EXPOSURE_UNIT_S * 1e3:.4f} ms "
                                     f"(1..{MAX_EXPOSURE_UNITS} steps of 20 ns), not {seconds} s")
    return units


def path_bytes(path):
    """An absolute file name as the SDK takes it."""
    return os.fsencode(os.path.abspath(os.fspath(path)))


# What the SDK's setters accept, in the units of the Camera properties:
# name -> Limit(min, max, unit), both ends included. The exposure and the
# dead time depend on the camera (its mode, its calibration) and are
# completed by Camera.limits.
Limit = collections.namedtuple("Limit", "min max unit")
UINT16_MAX = (1 << 16) - 1
SETTING_RANGES = {
    "exposure_units": Limit(1, MAX_EXPOSURE_UNITS, "20 ns"),
    "frames": Limit(1, MAX_FRAMES_8BIT, "images"),  # Camera.limits follows the depth
    "integration": Limit(1, MAX_INTEGRATION, "frames"),
    "rows": Limit(1, SENSOR_SIDE, "row"),
    "cols": Limit(1, SENSOR_SIDE, "column"),
    "gate_width": Limit(0, 100, "%"),
    "gate_shift": Limit(-50, 50, None),
    "trigger_out": Limit(0, 2, None),
    "advanced": Limit(False, True, None),
    "dead_time_correction": Limit(False, True, None),
    "background_subtraction": Limit(False, True, None),
    "sync_in": Limit(False, True, None),
    "gate": Limit(False, True, None),
}
