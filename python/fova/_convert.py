"""Checks of Python values before they become C integers.

ctypes cuts an integer to the width of its C type without a word, so 65537
frames of integration would reach the SDK as 1. Values that do not fit are
refused here; values that fit are left for the SDK to judge.
"""
import collections
import numbers
import os

EXPOSURE_UNIT_S = 20e-9  # one step of the exposure setting
NORMAL_MODE_EXPOSURE = 1037  # the fixed exposure of normal mode, in steps


def c_uint(value, bits, what):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{what} must be an integer, not {type(value).__name__}")
    if not 0 <= value < (1 << bits):
        raise ValueError(f"{what} {value} is outside 0..{(1 << bits) - 1}")
    return int(value)


def c_int(value, bits, what):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{what} must be an integer, not {type(value).__name__}")
    limit = 1 << (bits - 1)
    if not -limit <= value < limit:
        raise ValueError(f"{what} {value} is outside {-limit}..{limit - 1}")
    return int(value)


def span(pair, what):
    """A (first, last) pair of rows or columns, counted from 1."""
    try:
        first, last = pair
    except (TypeError, ValueError):
        raise TypeError(f"{what} must be a (first, last) pair, counted from 1") from None
    return c_uint(first, 16, f"first of {what}"), c_uint(last, 16, f"last of {what}")


def exposure_units(seconds):
    """Seconds to steps of 20 ns, rounded to the nearest step."""
    return c_uint(round(seconds / EXPOSURE_UNIT_S), 16, f"exposure of {seconds} s in 20 ns steps")


def path_bytes(path):
    """An absolute file name as the SDK takes it."""
    return os.fsencode(os.path.abspath(os.fspath(path)))


# What the SDK's setters accept, in the units of the Camera properties:
# name -> Limit(min, max, unit), both ends included. The exposure and the
# dead time depend on the camera (its mode, its calibration) and are
# completed by Camera.limits.
Limit = collections.namedtuple("Limit", "min max unit")
MAX_FRAMES = 131072  # FOVA_Set_Camera_Par; 16-bit snaps stop at 65536
UINT16_MAX = (1 << 16) - 1
SETTING_RANGES = {
    "exposure_units": Limit(1, UINT16_MAX, "20 ns"),
    "frames": Limit(1, MAX_FRAMES, "images"),
    "integration": Limit(1, UINT16_MAX, "frames"),
    "rows": Limit(1, 32, "row"),
    "cols": Limit(1, 32, "column"),
    "gate_width": Limit(0, 100, "%"),
    "gate_shift": Limit(-50, 50, None),
    "trigger_out": Limit(0, 2, None),
    "advanced": Limit(False, True, None),
    "dead_time_correction": Limit(False, True, None),
    "background_subtraction": Limit(False, True, None),
    "sync_in": Limit(False, True, None),
    "gate": Limit(False, True, None),
}
