"""fova.Camera: one opened camera, its settings and its calibration."""
import os
import pathlib
import weakref
from ctypes import byref, c_double, c_int16, c_uint16

import numpy as np

from . import _calibration_checks, _locate, _messages, sim
from ._acquisition import Acquisition
from ._calibration_checks import CalibrationError
from ._convert import (EXPOSURE_UNIT_S, MAX_EXPOSURE_UNITS, MAX_INTEGRATION,
                       NORMAL_MODE_EXPOSURE, c_int, c_uint, exposure_units, in_range, number,
                       out_of_range, span)
from ._convert import SETTING_RANGES, UINT16_MAX, Limit, frame_limit
from ._library import load_library
from ._records import CameraPointer
from .errors import InvalidOperationError, Result


def _close_handle(library, handle):
    """Closes a camera handle once: from close(), or when the camera and the
    last snap view over its acquisition buffer are lost."""
    try:
        if handle.contents.live_mode:
            library.call("FOVA_Set_Live_Mode_OFF", handle)
    finally:
        library.call("FOVA_Destr", handle)


class _HandleKeeper:
    """Held by the camera and by every snap view over the SDK's acquisition
    buffer: the handle, and the buffer with it, is destroyed only when the
    camera is closed and no view remains, so that no view ever reads freed
    memory."""


class Camera(Acquisition):
    """An opened camera; use it as a context manager.

    ``rows`` and ``cols`` choose the sub-array, counted from 1 and both ends
    included. ``advanced`` selects advanced mode, where the exposure is
    yours to choose (normal mode fixes it at 20.74 us and delivers 16-bit
    pixels). ``serial`` picks a module ("" for whichever is present).
    ``module_dir`` is the directory of the module library the SDK loads
    while the camera opens (see fova._locate for the default). Any other
    keyword is a setting, as the properties of the same name take it.

    The SDK waits for the camera as it must: about 1.5 s to open, 1.7 s
    per snap. A camera is used from one thread at a time.
    """

    _SETTING_ORDER = ("advanced", "sub_array", "exposure", "exposure_units", "frames",
                      "integration", "dead_time_correction", "background_subtraction",
                      "gate", "gate_width", "gate_shift", "dead_time", "trigger_out", "sync_in")

    def __init__(self, rows=(1, 32), cols=(1, 32), advanced=False, serial="", module_dir=None,
                 library=None, **settings):
        unknown = set(settings) - set(self._SETTING_ORDER)
        if unknown:
            raise TypeError(f"unknown camera settings: {', '.join(sorted(unknown))}")
        self._library = load_library(library)
        row_first, row_last = span(rows, "rows", "Camera")
        col_first, col_last = span(cols, "cols", "Camera")
        serial_bytes = (serial or "").encode("ascii")
        directory = _locate.find_module_dir(self._library.path, module_dir)
        self._handle = CameraPointer()
        previous = os.getcwd()
        os.chdir(directory)  # the SDK loads the module library from here, during the open only
        try:
            with _messages.collected() as startup:
                self._library.call("FOVA_Constr", byref(self._handle), row_first, row_last,
                                   col_first, col_last, 1 if advanced else 0, serial_bytes)
        finally:
            os.chdir(previous)
        self._startup_lines = startup
        self.module_dir = directory
        self._keeper = _HandleKeeper()
        self._closer = weakref.finalize(self._keeper, _close_handle, self._library, self._handle)
        self._snap_in_buffer = False
        try:
            self._dead_time_ns = self._library.function("FOVA_Interface_GetHoldOff")(
                self._record.link, self._settings.holdoff)
            self._gate_values = (self.nearest_gate_shift(0), self.nearest_gate_width(100))
            self.configure(**settings)
        except BaseException:
            self.close()
            raise

    # ---- lifecycle ---------------------------------------------------------

    def close(self):
        """Ends live mode if it is on and closes the camera; closing twice is
        fine. Snap views (copy=False) still alive keep the frames of the last
        snap readable: the SDK's handle, and with it the acquisition buffer
        and the module's connection, is released when the last of them is
        gone."""
        if self.closed:
            return
        try:
            if self._handle.contents.live_mode:
                self._library.call("FOVA_Set_Live_Mode_OFF", self._handle)
        finally:
            # Without views this was the last reference: the handle goes now.
            self._keeper = None

    @property
    def closed(self):
        return self._keeper is None

    def _keep_buffer_for(self, buffer):
        """Ties the ctypes `buffer` a snap view is made of to the handle."""
        buffer._keeper = self._keeper

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __repr__(self):
        if self.closed:
            return "<fova.Camera closed>"
        (rows, cols) = self.sub_array
        mode = "advanced" if self.advanced else "normal"
        return f"<fova.Camera rows={rows} cols={cols} {mode} mode>"

    def _call(self, name, *args):
        return self._library.call(name, self.handle, *args)

    @property
    def handle(self):
        """The SDK's camera handle (a ctypes FOVA_Camera pointer), for direct calls."""
        if self.closed:
            raise InvalidOperationError(Result.INVALID_OPERATION, "Camera",
                                        "(ERROR) Camera: the camera is closed.")
        return self._handle

    @property
    def _record(self):
        return self.handle.contents

    @property
    def _settings(self):
        return self._record.link.contents.settings.contents

    # ---- queries -----------------------------------------------------------

    @property
    def version(self):
        """(firmware version, SDK version), e.g. (3.2, 3.21)."""
        firmware, sdk = c_double(), c_double()
        self._call("FOVA_GetVersion", byref(firmware), byref(sdk))
        return firmware.value, sdk.value

    @property
    def serial(self):
        """The serial number of the camera's module, as it reported it
        when the camera opened."""
        prefix = "Device serial number: "
        for line in self._startup_lines:
            if line.startswith(prefix):
                return line[len(prefix):]
        return ""

    @property
    def firmware(self):
        """The camera's firmware version as text, e.g. "3.20"."""
        word = self._record.link.contents.firmware_version
        return f"{word // 100}.{word % 100:02d}"

    @property
    def simulated(self):
        """Whether the camera is the simulated one: true only when the module
        library the SDK loaded is the simulated camera module."""
        return sim.available()

    @property
    def limits(self):
        """The range of every setting as the setters accept it, in the units
        of the properties: name -> Limit(min, max, unit), both ends included
        (booleans as (False, True, None)). The exposure follows the mode
        (normal mode fixes it); frames follow the pixel depth the settings
        give; dead_time is the span of this camera's calibration, requests
        outside it being refused."""
        limits = dict(SETTING_RANGES)
        steps = limits["exposure_units"]
        if not self.advanced:
            steps = Limit(NORMAL_MODE_EXPOSURE, NORMAL_MODE_EXPOSURE, steps.unit)
        limits["exposure_units"] = steps
        limits["exposure"] = Limit(steps.min * EXPOSURE_UNIT_S, steps.max * EXPOSURE_UNIT_S, "s")
        most, _ = frame_limit(self._sixteen_bit_reason() is not None)
        limits["frames"] = Limit(1, most, limits["frames"].unit)
        limits["dead_time"] = Limit(self.nearest_dead_time(0), self.nearest_dead_time(UINT16_MAX),
                                    "ns")
        return limits

    @property
    def status(self):
        """The camera's status word, sampled now."""
        return self._library.function("FOVA_Get_Status")(self.handle)

    def _flag(self, name):
        flag = c_int16()
        self._call(name, byref(flag))
        return bool(flag.value)

    @property
    def is_16bit(self):
        """Whether the camera delivers 16-bit pixels at this moment."""
        return self._flag("FOVA_Is16Bit")

    @property
    def triggered(self):
        """Whether the camera reports its trigger state at this moment."""
        return self._flag("FOVA_IsTriggered")

    @property
    def shape(self):
        """(rows, cols) of one image with the settings in force."""
        s = self._settings
        return s.row_last - s.row_first + 1, s.col_last - s.col_first + 1

    # ---- settings ----------------------------------------------------------

    def apply(self):
        """Sends every setting to the camera now, leaving it held with live
        mode off (acquisitions send them themselves)."""
        self._call("FOVA_Apply_settings")

    def configure(self, **settings):
        """Sets several settings at once, in an order that makes them agree
        (the mode before the exposure, the gate mode before the gate)."""
        unknown = set(settings) - set(self._SETTING_ORDER)
        if unknown:
            raise TypeError(f"unknown camera settings: {', '.join(sorted(unknown))}")
        for name in self._SETTING_ORDER:
            if name in settings:
                setattr(self, name, settings[name])

    def _set_par(self, exposure=None, frames=None, integration=None):
        s = self._settings
        exposure = s.exposure if exposure is None else exposure
        frames = s.n_frames if frames is None else frames
        integration = s.n_integ_frames if integration is None else integration
        self._call("FOVA_Set_Camera_Par", exposure, frames, integration)

    @property
    def advanced(self):
        """Advanced mode: the exposure is chosen by the caller."""
        return self._record.advanced_mode == 1

    @advanced.setter
    def advanced(self, on):
        self._call("FOVA_Set_Advanced_Mode", 1 if on else 0)
        # Normal mode stores its fixed exposure only when the parameters are set.
        self._set_par()

    @property
    def exposure_units(self):
        """Exposure of one camera frame in steps of 20 ns."""
        return self._settings.exposure

    @exposure_units.setter
    def exposure_units(self, units):
        units = in_range(units, 1, MAX_EXPOSURE_UNITS, "exposure_units", "exposure_units",
                         "steps of 20 ns")
        if not self.advanced and units != NORMAL_MODE_EXPOSURE:
            raise out_of_range("exposure", "normal mode fixes the exposure at 1037 steps "
                                           "(20.74 us); open the camera with advanced=True "
                                           "to choose it")
        self._set_par(exposure=units)

    @property
    def exposure(self):
        """Exposure of one camera frame in seconds."""
        return self.exposure_units * EXPOSURE_UNIT_S

    @exposure.setter
    def exposure(self, seconds):
        self.exposure_units = exposure_units(seconds, "exposure")

    @property
    def frames(self):
        """Images per acquisition (a snap's length)."""
        return self._settings.n_frames

    @frames.setter
    def frames(self, count):
        self._set_par(frames=self._frames_in_range(count, "frames"))

    @property
    def integration(self):
        """Camera frames summed into one image."""
        return self._settings.n_integ_frames

    @integration.setter
    def integration(self, count):
        self._set_par(integration=in_range(count, 1, MAX_INTEGRATION, "integration",
                                           "integration", "camera frames per image"))

    @property
    def frame_period(self):
        """Seconds from one image to the next."""
        return self.exposure * self.integration

    @property
    def sub_array(self):
        """((first row, last row), (first col, last col)), counted from 1."""
        s = self._settings
        return (s.row_first + 1, s.row_last + 1), (s.col_first + 1, s.col_last + 1)

    @sub_array.setter
    def sub_array(self, rows_cols):
        try:
            rows, cols = rows_cols
        except (TypeError, ValueError):
            raise TypeError("sub_array must be ((first row, last row), (first col, last col))"
                            ) from None
        (r0, r1), (c0, c1) = span(rows, "rows", "sub_array"), span(cols, "cols", "sub_array")
        self._call("FOVA_Set_Camera_SubArray", r0, r1, c0, c1)
        # The frame size follows the sub-array only once the camera has it:
        # send it now, so that every image from here on has the new shape.
        live = self._record.live_mode
        self._call("FOVA_Apply_settings")
        if live:
            self._call("FOVA_Set_Live_Mode_ON")

    def _switch(field, sdk_function, on_settings=False, doc=""):
        def getter(self):
            record = self._settings if on_settings else self._record
            return getattr(record, field) == 1

        def setter(self, on):
            self._call(sdk_function, 1 if on else 0)

        return property(getter, setter, doc=doc)

    dead_time_correction = _switch("dtc_enabled",
                                   "FOVA_Set_DeadTime_Correction", on_settings=True,
                                   doc="Dead-time correction by the camera (16-bit pixels).")
    background_subtraction = _switch("background_subtraction",
                                     "FOVA_Set_Background_Subtraction",
                                     doc="The camera subtracts the background image "
                                         "(see set_background; 16-bit pixels).")
    sync_in = _switch("sync_in_state", "FOVA_Set_Sync_In_State",
                      doc="The camera uses its synchronisation input.")
    gate = _switch("gate_mode", "FOVA_Set_Gate_Mode",
                   doc="Gating with gate_width and gate_shift.")
    del _switch

    @property
    def trigger_out(self):
        """Trigger output state: 1 or 2, 0 for none."""
        state = self._record.trigger_out_state
        return state if state in (1, 2) else 0

    @trigger_out.setter
    def trigger_out(self, state):
        if isinstance(state, bool) or state not in (0, 1, 2):
            raise out_of_range("trigger_out", f"trigger_out must be 0 (none), 1 or 2, "
                                              f"not {state!r}")
        self._call("FOVA_Set_Trigger_Out_State", state)

    @property
    def dead_time(self):
        """Dead time in ns: the calibrated value nearest to the last one set."""
        return self._dead_time_ns

    @dead_time.setter
    def dead_time(self, ns):
        low, high = self.nearest_dead_time(0), self.nearest_dead_time(65535)
        ns = number(ns, "dead_time")
        if not low - 0.5 <= ns <= high + 0.5:
            raise out_of_range("dead_time", f"dead_time must be {low}..{high} ns (the camera's "
                                            f"calibrated dead times), not {ns:g} ns")
        request = round(ns)
        self._call("FOVA_Set_DeadTime", request)
        self._dead_time_ns = self.nearest_dead_time(request)

    @property
    def gate_width(self):
        """Gate width in percent (calibrated), used while gate is on."""
        return self._gate_values[1]

    @gate_width.setter
    def gate_width(self, percent):
        self._set_gate(self._gate_values[0], percent)

    @property
    def gate_shift(self):
        """Gate shift, -50 to 50 (calibrated), used while gate is on."""
        return self._gate_values[0]

    @gate_shift.setter
    def gate_shift(self, shift):
        self._set_gate(shift, self._gate_values[1])

    def _set_gate(self, shift, width):
        shift, width = number(shift, "gate_shift"), number(width, "gate_width")
        if not -50 <= shift <= 50:
            raise out_of_range("gate_shift", f"gate_shift must be -50..50, not {shift:g}")
        if not 0 <= width <= 100:
            raise out_of_range("gate_width", f"gate_width must be 0..100 percent, not {width:g}")
        shift, width = round(shift), round(width)
        self._call("FOVA_Set_Gate_Values", shift, width)
        self._gate_values = (self.nearest_gate_shift(shift), self.nearest_gate_width(width))

    # ---- calibration -------------------------------------------------------

    def nearest_dead_time(self, ns):
        """The calibrated dead time (ns) nearest to `ns` (at least 200)."""
        answer = c_uint16()
        self._call("FOVA_Get_DeadTime", c_uint(round(ns), 16, "dead time in ns"), byref(answer))
        return answer.value

    def nearest_gate_width(self, percent):
        """The calibrated gate width (percent) nearest to `percent`."""
        answer = c_double()
        self._call("FOVA_Get_GateWidth", c_int(round(percent), 16, "gate width"), byref(answer))
        return answer.value

    def nearest_gate_shift(self, shift):
        """The calibrated gate shift nearest to `shift`."""
        answer = c_int16()
        self._call("FOVA_Get_GateShift", c_int(round(shift), 16, "gate shift"), byref(answer))
        return answer.value

    @property
    def calibration(self):
        """The camera's calibration tables: dead times in ns per hold-off
        index (64), gate widths in percent (101, code 10 i) and gate shifts
        (101, code 10 i - 500), from its configuration flash."""
        link = self._record.link.contents
        return {
            "dead_time_ns": np.ctypeslib.as_array(link.holdoff_table, (64,)).copy(),
            "gate_width_percent": np.ctypeslib.as_array(link.gate_width_table, (101,)) / 10.0,
            "gate_shift": np.ctypeslib.as_array(link.gate_shift_table, (101,)) / 10.0,
        }

    def _calibrate(self, function, directory, outputs):
        directory = pathlib.Path(directory or os.getcwd()).resolve()
        previous = os.getcwd()
        os.chdir(directory)  # the procedures write their files into the working directory
        try:
            self._call(function)
        finally:
            os.chdir(previous)
        return [directory / name for name in outputs]

    def calibrate_dead_time(self, directory=None, check=True):
        """Measures the dead time of every hold-off index (64 snaps; the
        settings are left changed). Writes Out.dat into `directory` (default:
        the working directory) and returns its 64 dead times in ns.

        With `check`, a result that is no calibration to store (a light too
        dim to saturate the detector, or a table the camera cannot use)
        raises fova.CalibrationError, whose `table` holds the dead times."""
        (out,) = self._calibrate("FOVA_Calibrate_DeadTime", directory, ["Out.dat"])
        table = np.fromfile(out, dtype="<u2")
        if check:
            problem = (_calibration_checks.dead_time_light_problem(table)
                       or _calibration_checks.dead_time_problem(table))
            if problem:
                raise CalibrationError(f"{out}: {problem}", table)
        return table

    def calibrate_gate(self, directory=None, check=True):
        """Measures the gate width curve (102 snaps of 10000 frames; the
        settings are left changed). Writes GateValues.txt and gatecalib.dat
        into `directory` and returns (gate widths in percent of the ungated
        count at codes 0, 10, ..., 1000; the shift codes).

        With `check`, a result that is no calibration to store (too little
        light, or tables the camera cannot use) raises fova.CalibrationError,
        whose `table` holds the pair."""
        text, table = self._calibrate("FOVA_Calibrate_Gate", directory,
                                      ["GateValues.txt", "gatecalib.dat"])
        values = np.fromfile(table, dtype="<i2")
        result = values[:101] / 10.0, values[101:].copy()
        if check:
            problem = (_calibration_checks.gate_light_problem(
                           _calibration_checks.ungated_count(text))
                       or _calibration_checks.gate_problem(values[:101], values[101:]))
            if problem:
                raise CalibrationError(f"{table}: {problem}", result)
        return result

