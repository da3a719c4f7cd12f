"""Loading the SDK library and calling it.

One SDK library per process: it loads the module library once and keeps it,
so every camera of the process goes through the same pair. Each function the
package calls is declared here with its C argument and result types, as the
public header gives them, and resolved when the library loads: a library
that lacks one of them is not the SDK and is refused then.
"""
import ctypes
import os
import sys
from ctypes import POINTER, c_char_p, c_double, c_int, c_int16, c_int32, c_uint8, c_uint16
from ctypes import c_uint32, c_uint64, c_void_p

from . import _locate, _messages
from ._records import CameraPointer, CorrIm, Interface
from .errors import Result, make_error

_u16p = POINTER(c_uint16)
_cam = CameraPointer


class StreamCorr(ctypes.Structure):
    """The SDK's stream correlator, opaque: only pointers to it are used."""


_corr = POINTER(StreamCorr)

# name: (result type, argument types)
PROTOTYPES = {
    "FOVA_Constr": (c_int, [POINTER(CameraPointer), c_uint16, c_uint16, c_uint16, c_uint16,
                            c_int32, c_char_p]),
    "FOVA_Destr": (c_int, [_cam]),
    "FOVA_Result_Message": (c_char_p, [c_int]),
    "FOVA_GetVersion": (c_int, [_cam, POINTER(c_double), POINTER(c_double)]),
    "FOVA_Get_Status": (c_int, [_cam]),
    "FOVA_Get_Image_Buffer": (c_int, [_cam, POINTER(POINTER(c_uint8))]),
    "FOVA_Set_Camera_Par": (c_int, [_cam, c_uint16, c_uint32, c_uint16]),
    "FOVA_Set_Camera_SubArray": (c_int, [_cam, c_uint16, c_uint16, c_uint16, c_uint16]),
    "FOVA_Set_Correlation_Mode": (c_int, [_cam, c_int32, c_int32, c_int32]),
    "FOVA_Set_DeadTime_Correction": (c_int, [_cam, c_int32]),
    "FOVA_Set_Advanced_Mode": (c_int, [_cam, c_int32]),
    "FOVA_Set_Background_Subtraction": (c_int, [_cam, c_int32]),
    "FOVA_Set_Gate_Mode": (c_int, [_cam, c_int32]),
    "FOVA_Set_Trigger_Out_State": (c_int, [_cam, c_int32]),
    "FOVA_Set_Sync_In_State": (c_int, [_cam, c_int32]),
    "FOVA_Set_Live_Mode_ON": (c_int, [_cam]),
    "FOVA_Set_Live_Mode_OFF": (c_int, [_cam]),
    "FOVA_Apply_settings": (c_int, [_cam]),
    "FOVA_Get_DeadTime": (c_int, [_cam, c_uint16, _u16p]),
    "FOVA_Set_DeadTime": (c_int, [_cam, c_uint16]),
    "FOVA_Get_GateWidth": (c_int, [_cam, c_int16, POINTER(c_double)]),
    "FOVA_Get_GateShift": (c_int, [_cam, c_int16, POINTER(c_int16)]),
    "FOVA_Set_Gate_Values": (c_int, [_cam, c_int16, c_int16]),
    "FOVA_Get_Live_Img": (c_int, [_cam, _u16p]),
    "FOVA_Set_Background_Img": (c_int, [_cam, _u16p]),
    "FOVA_Prepare_Snap": (c_int, [_cam]),
    "FOVA_Get_Snap": (c_int, [_cam]),
    "FOVA_Get_Img_Position": (c_int, [_cam, _u16p, c_uint32]),
    "FOVA_Is16Bit": (c_int, [_cam, POINTER(c_int16)]),
    "FOVA_IsTriggered": (c_int, [_cam, POINTER(c_int16)]),
    "FOVA_Save_Img_Disk": (c_int, [_cam, c_uint32, c_uint32, c_char_p, c_uint32]),
    "FOVA_Start_ContAcq": (c_int, [_cam, c_char_p]),
    "FOVA_Get_Memory": (c_int, [_cam, POINTER(c_double)]),
    "FOVA_Stop_ContAcq": (c_int, [_cam]),
    "FOVA_ReadFOVAFileFormatImage": (c_int, [c_char_p, c_int32, _u16p, _u16p]),
    "FOVA_Average_Img": (c_int, [_cam, POINTER(c_double)]),
    "FOVA_StDev_Img": (c_int, [_cam, POINTER(c_double)]),
    "FOVA_Correlation_Img": (c_int, [_cam]),
    "FOVA_Save_Correlation_Img": (c_int, [_cam, c_char_p]),
    "CorrIm_constr": (c_int, [POINTER(POINTER(CorrIm)), c_int32, c_int32, c_int32]),
    "CorrIm_destr": (None, [POINTER(CorrIm)]),
    "CorrIm_write": (c_int, [POINTER(CorrIm), c_char_p]),
    "FOVA_Calibrate_DeadTime": (c_int, [_cam]),
    "FOVA_Calibrate_Gate": (c_int, [_cam]),
    "FOVA_Interface_GetHoldOff": (c_int, [POINTER(Interface), c_uint16]),
    "FOVA_StreamCorr_Constr": (c_int, [POINTER(_corr), c_int32, c_int32]),
    "FOVA_StreamCorr_Destr": (None, [_corr]),
    "FOVA_StreamCorr_Feed": (c_int, [_corr, POINTER(c_uint8), c_uint32, c_int32]),
    "FOVA_StreamCorr_Curves": (c_int, [_corr, c_double, POINTER(c_double), POINTER(c_double)]),
    "FOVA_StreamCorr_Frames": (c_int, [_corr, POINTER(c_uint64)]),
    "FOVA_Set_Threads": (c_int, [c_int32]),
    "FOVA_Get_Threads": (c_int, [POINTER(c_int32)]),
    "FOVA_Set_Message_Handler": (c_int, [_messages.HANDLER, c_void_p]),
}

# Operations whose failure message carries another label than their name
# (the header's "printed as"; the library has no way to tell them).
LABELS = {
    "FOVA_Set_DeadTime_Correction": "FOVA_Set_DeadTimeCorrection",
    "FOVA_Apply_settings": "FOVA_Apply_Settings",
    "FOVA_Get_Img_Position": "FOVA_Get_Image_Position",
    "FOVA_Calibrate_DeadTime": "FOVA_CalibrateDeadTime",
    "FOVA_Calibrate_Gate": "FOVA_CalibrateGate",
}

# The package's own words for the codes the SDK has no message for
# (FOVA_Result_Message gives none), so that their exceptions still say something.
SILENT_CODES = {
    Result.UNSUPPORTED_INTERFACE: "The board model of the module is not supported.",
    Result.TRANSFER_FAILED: "A block transfer from the camera failed.",
    Result.PIPE_READ_FAILED: "A QRN data read failed.",
}

_libc = ctypes.CDLL(None)
_libc.fflush.argtypes = [c_void_p]
_libc.fflush.restype = c_int


def flush_c_output():
    """Sends out what the SDK printed, so that it keeps its place among
    Python's own output."""
    _libc.fflush(None)


class Library:
    """The loaded SDK library with its declared functions."""

    def __init__(self, path):
        self.path = path
        self.dll = ctypes.CDLL(path)
        self.module_file = _locate.module_file_name(path)
        missing = [name for name in PROTOTYPES if not hasattr(self.dll, name)]
        if missing:
            more = f" and {len(missing) - 3} more" if len(missing) > 3 else ""
            raise OSError(f"{path} is not the FOVA SDK library: it does not define "
                          f"{', '.join(missing[:3])}{more}")
        self.functions = {}
        for name, (restype, argtypes) in PROTOTYPES.items():
            function = getattr(self.dll, name)
            function.restype = restype
            function.argtypes = argtypes
            self.functions[name] = function
        _messages.install(self.functions["FOVA_Set_Message_Handler"])

    def function(self, name):
        return self.functions[name]

    def message(self, code, function):
        """The line the SDK prints when `function` fails with `code`: the
        SDK's own message, or the package's words for a code it has none for."""
        label = LABELS.get(function, function)
        text = self.functions["FOVA_Result_Message"](code)
        if text is not None:
            return text.decode("utf-8", "replace").replace("%s", label, 1).rstrip("\n")
        detail = SILENT_CODES.get(code, f"The SDK answered with result code {code}.")
        return f"(ERROR) {label}: {detail}"

    def error(self, code, function):
        """The exception for `function` failing with `code`."""
        return make_error(code, function, self.message(code, function))

    def call(self, name, *args):
        """Calls an SDK operation and raises the error of a failed result."""
        sys.stdout.flush()
        try:
            result = self.function(name)(*args)
        finally:
            flush_c_output()
        if result != Result.OK:
            raise self.error(result, name)
        return result


_loaded = None


def load_library(path=None):
    """Loads the SDK library once per process and returns it.

    `path` (or $FOVA_LIBRARY) chooses the file on the first call; see
    fova._locate for the default places. A later call with another path
    fails: the process already holds a library and its module.
    """
    global _loaded
    if _loaded is not None:
        if path is not None and os.path.realpath(os.fspath(path)) != os.path.realpath(_loaded.path):
            raise RuntimeError(f"the SDK library {_loaded.path} is loaded already")
        return _loaded
    _loaded = Library(_locate.find_library(path))
    return _loaded


def loaded_library():
    """The library loaded so far, or None."""
    return _loaded
