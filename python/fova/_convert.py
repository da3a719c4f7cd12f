"""Checks of Python values before they become C integers.

ctypes cuts an integer to the width of its C type without a word, so 65537
frames of integration would reach the SDK as 1. Values that do not fit are
refused here; values that fit are left for the SDK to judge.
"""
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
