"""The SDK's lines reach the logging module: the logger "fova", at the level
of what they say, in the order printed, and nothing on the standard streams
unless logging is configured to show it."""
import ctypes
import logging
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from conftest import open_camera

import fova

STARTUP_START = "DLL loaded.  Built: "
SERIAL_LINE = "Device serial number: FOVA0001"
STARTUP_LAST = "Firmware version: 3.20, SDK version: 3.21"


def sdk_refusal(camera):
    """Frame 0 asked of the SDK itself, past the package's own checks: the SDK
    refuses it with an error line."""
    image = np.zeros(camera.shape, np.uint16)
    camera._call("FOVA_Get_Img_Position", image.ctypes.data_as(ctypes.POINTER(ctypes.c_uint16)), 0)


def fova_records(caplog):
    return [(r.levelno, r.getMessage()) for r in caplog.records if r.name == "fova"]


def test_the_start_up_lines_are_logged_at_info_in_order(simulated, caplog):
    caplog.set_level(logging.INFO, logger="fova")
    with open_camera():
        pass
    records = fova_records(caplog)
    assert {level for level, _ in records} == {logging.INFO}, records
    lines = [line for _, line in records]
    assert lines[0].startswith(STARTUP_START)
    assert lines[-1] == STARTUP_LAST
    assert lines.index("Connected devices:") < lines.index("1) FOVA0001") < lines.index(
        SERIAL_LINE) < lines.index("Interface enabled!")


@pytest.mark.parametrize("act, level, start", [
    (lambda camera: camera.correlation("fft", lags=16), logging.WARNING,
     "(WARNING) FOVA_Correlation_Img: Not all the acquired images can be used"),
    (sdk_refusal, logging.ERROR, "(ERROR) FOVA_Get_Image_Position: "),
], ids=["warning", "error"])
def test_warnings_and_errors_are_logged_at_their_level(simulated, caplog, act, level, start):
    with open_camera(advanced=True, exposure=40e-6, rows=(1, 2), cols=(1, 2)) as camera:
        camera.snap(100)  # not a power of two: the FFT takes 64 of them and warns
        caplog.clear()
        try:
            act(camera)
        except fova.FovaError:
            pass
    assert [(lv, line[:len(start)]) for lv, line in fova_records(caplog)] == [(level, start)]


SCRIPT = textwrap.dedent("""
    import logging, sys
    if sys.argv[1] == "info":
        logging.basicConfig(level=logging.INFO, format="%(name)s %(levelname)s %(message)s")
    import ctypes
    import numpy as np
    import fova
    fova.sim.reset()
    with fova.Camera() as camera:
        print("opened", flush=True)
        image = np.zeros(camera.shape, np.uint16)
        try:  # frame 0, asked of the SDK itself
            camera._call("FOVA_Get_Img_Position",
                         image.ctypes.data_as(ctypes.POINTER(ctypes.c_uint16)), 0)
        except fova.FovaError:
            pass
""")


def run_script(mode):
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", SCRIPT, mode], capture_output=True, text=True,
                          env=environment, timeout=60)
    assert done.returncode == 0, done.stderr
    return done


def test_by_default_only_warnings_and_errors_show_and_on_standard_error(simulated):
    done = run_script("default")
    assert done.stdout == "opened\n"
    (line,) = done.stderr.splitlines()
    assert line.startswith("(ERROR) FOVA_Get_Image_Position: ")


def test_configured_logging_shows_the_start_up_lines(simulated):
    done = run_script("info")
    assert done.stdout == "opened\n"
    lines = done.stderr.splitlines()
    assert lines[0].startswith("fova INFO " + STARTUP_START)
    assert f"fova INFO {SERIAL_LINE}" in lines
    assert lines[-1].startswith("fova ERROR (ERROR) FOVA_Get_Image_Position: ")
