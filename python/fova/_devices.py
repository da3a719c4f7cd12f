"""The cameras connected, without opening one.

The SDK lists the modules only among the start-up lines of a camera it
opens; the package asks the module library itself (the same instance the
SDK loads) through the listing functions the SDK uses, as the fova program
does.
"""
import ctypes
import os
from ctypes import c_char_p, c_int, c_void_p

from . import _locate
from ._library import load_library


def _module_library(module_dir):
    loaded = _locate.loaded_module_path()
    if loaded:
        return ctypes.CDLL(loaded)
    library = load_library()
    path = _locate.find_module_dir(library.path, module_dir) / library.module_file
    try:
        return ctypes.CDLL(os.fspath(path))
    except OSError as error:
        raise FileNotFoundError(f"no module library at {path}: {error}") from None


def list_devices(module_dir=None):
    """Serial numbers of the connected cameras, in the module library's
    order ([] when none is connected). `module_dir` as for fova.Camera; the
    module library already loaded is used when there is one."""
    dll = _module_library(module_dir)
    construct = dll.okFrontPanel_Construct
    construct.restype, construct.argtypes = c_void_p, []
    destruct = dll.okFrontPanel_Destruct
    destruct.restype, destruct.argtypes = None, [c_void_p]
    count = dll.okFrontPanel_GetDeviceCount
    count.restype, count.argtypes = c_int, [c_void_p]
    serial = dll.okFrontPanel_GetDeviceListSerial
    serial.restype, serial.argtypes = None, [c_void_p, c_int, c_char_p]
    device = construct()
    if not device:
        raise MemoryError("the module library could not make a device object")
    try:
        serials = []
        for index in range(max(count(device), 0)):
            text = ctypes.create_string_buffer(64)  # the library writes at most 20 bytes
            serial(device, index, text)
            serials.append(text.value.decode("ascii", "replace"))
        return serials
    finally:
        destruct(device)
