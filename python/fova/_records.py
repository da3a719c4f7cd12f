"""The SDK's records as ctypes structures: same fields, same order, same types.

The layouts are those of include/FOVA_SDK.h; the tests compare every field
offset with what a C compiler makes of the header.
"""
import ctypes
from ctypes import POINTER, c_char, c_double, c_int16, c_int32, c_int64, c_uint8, c_uint16
from ctypes import c_uint32, c_void_p


class Settings(ctypes.Structure):
    _fields_ = [(name, c_int32) for name in (
        "exposure", "n_frames", "n_integ_frames", "n_pixels",
        "col_first", "col_last", "row_first", "row_last",
        "dtc_enabled", "gate_width_code", "gate_shift_code", "holdoff",
        "gate_width_percent", "gate_mode")]


class Interface(ctypes.Structure):
    _fields_ = [
        ("status", c_int32),
        ("firmware_version", c_int32),
        ("holdoff_first", c_int32),
        ("gate_width_lo", c_int32),
        ("gate_width_hi", c_int32),
        ("gate_shift_lo", c_int32),
        ("gate_shift_hi", c_int32),
        ("holdoff_table", POINTER(c_uint16)),
        ("gate_width_table", POINTER(c_int16)),
        ("gate_shift_table", POINTER(c_int16)),
        ("settings", POINTER(Settings)),
        ("data", POINTER(c_uint8)),
        ("pixel_buffer", POINTER(c_uint8)),
        ("device", c_void_p),
    ]


class CorrChannels(ctypes.Structure):
    _fields_ = [
        ("n_channels", c_int32),
        ("acc", POINTER(c_double)),
        ("taps", POINTER(POINTER(c_double))),
        ("G", POINTER(c_double)),
        ("Zi", POINTER(c_double)),
        ("conti", POINTER(c_uint32)),
    ]


class CorrIm(ctypes.Structure):
    _fields_ = [
        ("n_lags", c_int32),
        ("n_pixels", c_int32),
        ("algorithm", c_int32),
        ("curves", POINTER(c_double)),
        ("tau", POINTER(c_double)),
    ]


class Camera(ctypes.Structure):
    _fields_ = [
        ("link", POINTER(Interface)),
        ("snap_settings", Settings),
        ("gate_mode", c_int32),
        ("trigger_out_state", c_int32),
        ("sync_in_state", c_int32),
        ("background_subtraction", c_int32),
        ("advanced_mode", c_int32),
        ("corr_lags", c_int32),
        ("corr_algorithm", c_int32),
        ("corr_channels", POINTER(CorrChannels)),
        ("corr_image", POINTER(CorrIm)),
        ("corr_enabled", c_int32),
        ("snap_valid", c_int32),
        ("live_mode", c_int32),
        ("snap_prepared", c_int32),
        ("cont_acq_active", c_int32),
        ("stream_file", c_void_p),  # FILE *
        ("stream_base_path", c_char * 256),
        ("stream_path", c_char * 256),
        ("stream_bytes", c_int64),
        ("stream_file_index", c_int32),
        ("stream_header", c_uint8 * 3),
    ]


CameraPointer = POINTER(Camera)
