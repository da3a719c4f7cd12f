"""Controls of the simulated camera module, when that is the module loaded.

The simulated module exports, besides the module-library functions the SDK
uses, fovasim_* functions that choose the scene, inject faults and report
what the camera was told. These talk to the very module instance the SDK
loaded: the one this process has mapped already, or else the file a camera
would be opened with (the SDK then finds that same instance).

Scenes: "uniform", "pattern", "dark", "flood", "blinking" (each pixel
switches between `rate` and `rate_low` with correlation time `tau` seconds),
"stamp" (uniform, each frame's index in its first 4 bytes).
"""
import collections
import ctypes
import os
import pathlib
from ctypes import POINTER, c_char_p, c_double, c_int, c_int32, c_int64, c_size_t, c_uint16
from ctypes import c_uint32, c_uint64

import numpy as np

from . import _locate
from ._library import load_library
from .errors import NoDeviceError

SCENES = {"uniform": 0, "pattern": 1, "dark": 2, "flood": 3, "blinking": 4, "stamp": 5}

EVENT_KINDS = ["get_version", "construct", "destruct", "get_device_count",
               "get_device_list_serial", "open_by_serial", "get_board_model",
               "get_serial_number", "get_device_id", "get_major_version", "get_minor_version",
               "load_pll", "is_enabled", "configure_fpga", "set_wire_in", "update_wire_ins",
               "update_wire_outs", "get_wire_out", "trigger", "pipe_in", "pipe_out", "wait"]


class _Event(ctypes.Structure):
    _fields_ = [("kind", c_int32), ("device", c_int32), ("ep", c_int32), ("bit", c_int32),
                ("value", c_uint32), ("mask", c_uint32), ("block", c_int32),
                ("length", c_int64), ("result", c_int64), ("time_ns", c_int64),
                ("wire_ins", c_uint16 * 32)]


Event = collections.namedtuple("Event", "kind device ep bit value mask block length result "
                                        "time_ns")

_PROTOTYPES = {
    "fovasim_reset": (None, []),
    "fovasim_set_device_count": (c_int, [c_int]),
    "fovasim_set_serial": (c_int, [c_int, c_char_p]),
    "fovasim_set_board_model": (c_int, [c_int, c_int]),
    "fovasim_set_firmware_word": (c_int, [c_int, c_uint16]),
    "fovasim_set_enabled": (c_int, [c_int, c_int]),
    "fovasim_set_status_faults": (c_int, [c_int, c_uint16]),
    "fovasim_set_trigger_input": (c_int, [c_int, c_int]),
    "fovasim_set_memory_size": (c_int, [c_int, c_uint32]),
    "fovasim_set_scene": (c_int, [c_int, c_int, c_double, c_double, c_double]),
    "fovasim_set_seed": (c_int, [c_int, c_uint64]),
    "fovasim_pixel_rate": (c_double, [c_int, c_int, c_int]),
    "fovasim_true_dead_time_ns": (c_double, [c_int, c_int]),
    "fovasim_gate_fraction": (c_double, [c_int, c_int]),
    "fovasim_set_light_limit": (c_int, [c_int, c_double]),
    "fovasim_fail_pipe": (c_int, [c_int, c_int, c_int, c_int]),
    "fovasim_set_pipe_timeout_ms": (None, [c_uint32]),
    "fovasim_clock_set_manual": (None, [c_int]),
    "fovasim_trace_enable": (None, [c_int]),
    "fovasim_trace_clear": (None, []),
    "fovasim_trace_size": (c_size_t, []),
    "fovasim_trace_get": (c_int, [c_size_t, POINTER(_Event)]),
    "fovasim_wire_in": (c_uint32, [c_int, c_int]),
    "fovasim_wire_out": (c_uint32, [c_int, c_int]),
    "fovasim_holdoff_index": (c_int, [c_int]),
    "fovasim_gate_width_code": (c_int, [c_int]),
    "fovasim_gate_shift_code": (c_int, [c_int]),
    "fovasim_background": (c_int, [c_int, POINTER(c_uint16)]),
    "fovasim_frames_recorded": (c_uint64, [c_int]),
    "fovasim_frames_lost": (c_uint64, [c_int]),
    "fovasim_memory_bytes": (c_uint64, [c_int]),
}

_module = None


class NotSimulatedError(RuntimeError):
    """The module library is not the simulated camera module."""


def module_path():
    """The module library file these controls use."""
    loaded = _locate.loaded_module_path()
    if loaded:
        return loaded
    library = load_library()
    try:
        folder = _locate.find_module_dir(library.path)
    except NoDeviceError:  # no module library anywhere
        folder = pathlib.Path.cwd()
    return os.fspath(folder / library.module_file)


def _dll():
    global _module
    if _module is None:
        path = module_path()
        try:
            dll = ctypes.CDLL(path)
        except OSError as error:
            raise NotSimulatedError(f"no module library at {path}: {error}") from None
        if not hasattr(dll, "fovasim_reset"):
            raise NotSimulatedError(f"{path} is not the simulated camera module")
        for name, (restype, argtypes) in _PROTOTYPES.items():
            function = getattr(dll, name)
            function.restype, function.argtypes = restype, argtypes
        _module = dll
    return _module


def available():
    """Whether the module library is the simulated camera module."""
    try:
        _dll()
    except (NotSimulatedError, FileNotFoundError):
        return False
    return True


def _checked(name, *args):
    if getattr(_dll(), name)(*args) != 0:
        raise ValueError(f"{name}{args} refused by the simulated module")


def reset():
    """Back to the built-in bench: one module "FOVA0001", uniform scene at
    1e5 photons/s, seed 1, no faults, trace off (the environment ignored)."""
    _dll().fovasim_reset()


def set_scene(kind, rate=1e5, rate_low=0.0, tau=0.0, device=0):
    """Chooses the scene of the next acquisition (rates in photons/s/pixel)."""
    _checked("fovasim_set_scene", device, SCENES[kind], rate, rate_low, tau)


def set_seed(seed, device=0):
    _checked("fovasim_set_seed", device, seed)


def set_device_count(count):
    """Modules in the device list, 0 to 8."""
    _checked("fovasim_set_device_count", count)


def set_serial(serial, device=0):
    _checked("fovasim_set_serial", device, serial.encode("ascii"))


def set_firmware_word(word, device=0):
    """The firmware version word the camera reports (0x32 for 3.20)."""
    _checked("fovasim_set_firmware_word", device, word)


def set_status_faults(bits, device=0):
    """Status-word bits forced on (bit 0, 1: alarms)."""
    _checked("fovasim_set_status_faults", device, bits)


def set_trigger_input(level, device=0):
    _checked("fovasim_set_trigger_input", device, level)


def set_memory_size(size, device=0):
    """Camera memory in bytes (default 256 MiB)."""
    _checked("fovasim_set_memory_size", device, size)


def set_light_limit(rate, device=0):
    _checked("fovasim_set_light_limit", device, rate)


def fail_pipe(ep=-1, first=1, count=1, device=0):
    """Makes pipe transfers number first ... first + count - 1 from now on
    endpoint `ep` (-1: any) fail; count 0 clears."""
    _checked("fovasim_fail_pipe", device, ep, first, count)


def set_pipe_timeout(seconds):
    """How long a read for data that will never come waits before failing."""
    _dll().fovasim_set_pipe_timeout_ms(round(seconds * 1000))


def set_manual_clock(manual=True):
    """A clock that moves only when told (True) or real time (False). Nothing
    here moves it: a running acquisition then records no more frames, as a
    camera that stopped delivering, while every call still answers."""
    _dll().fovasim_clock_set_manual(1 if manual else 0)


def pixel_rate(row, col, device=0):
    """The scene's photon rate of sensor pixel (row, col), counted from 0."""
    return _dll().fovasim_pixel_rate(device, row, col)


def true_dead_time_ns(holdoff_index, device=0):
    return _dll().fovasim_true_dead_time_ns(device, holdoff_index)


def gate_fraction(width_code, device=0):
    return _dll().fovasim_gate_fraction(device, width_code)


def wire_in(ep, device=0):
    """What the camera design sees on a wire-in."""
    return _dll().fovasim_wire_in(device, ep)


def wire_out(ep, device=0):
    return _dll().fovasim_wire_out(device, ep)


def holdoff_index(device=0):
    return _dll().fovasim_holdoff_index(device)


def gate_codes(device=0):
    """(width code, shift code) the camera was last given."""
    return _dll().fovasim_gate_width_code(device), _dll().fovasim_gate_shift_code(device)


def background(device=0):
    """The background image the camera holds (1024 values)."""
    image = np.zeros(1024, np.uint16)
    _checked("fovasim_background", device, image.ctypes.data_as(POINTER(c_uint16)))
    return image


def frames_recorded(device=0):
    return _dll().fovasim_frames_recorded(device)


def frames_lost(device=0):
    return _dll().fovasim_frames_lost(device)


def memory_bytes(device=0):
    return _dll().fovasim_memory_bytes(device)


def trace(enable=True, clear=True):
    """Starts (or stops) recording the module-library calls."""
    if clear:
        _dll().fovasim_trace_clear()
    _dll().fovasim_trace_enable(1 if enable else 0)


def events():
    """The calls recorded so far, oldest first, as Event tuples whose kind is
    a name from EVENT_KINDS."""
    dll = _dll()
    recorded = []
    event = _Event()
    for index in range(dll.fovasim_trace_size()):
        if dll.fovasim_trace_get(index, ctypes.byref(event)) != 0:
            break
        values = [getattr(event, field) for field in Event._fields]
        values[0] = EVENT_KINDS[event.kind - 1] if 1 <= event.kind <= len(EVENT_KINDS) else event.kind
        recorded.append(Event(*values))
    return recorded
