"""Shared set-up of the package's tests.

They run the package from this source tree against the SDK library named by
FOVA_LIBRARY (else the package's own defaults) and the simulated camera
module, in real time: each camera opened costs about 1.5 s and each snap
about 1.7 s, so every test module opens one camera and snaps little.
"""
import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))

import fova  # noqa: E402


@pytest.fixture(scope="session")
def library():
    return fova.load_library()


@pytest.fixture(scope="session")
def simulated(library):
    if not fova.sim.available():
        pytest.skip("the module library is not the simulated camera module")
    return fova.sim


def open_camera(**settings):
    """A camera on a simulated bench in its default state."""
    if not fova.sim.available():
        pytest.skip("the module library is not the simulated camera module")
    fova.sim.reset()
    return fova.Camera(**settings)


def printed_line(caplog, error):
    """Asserts that the SDK printed exactly the error's message, once: it
    reaches the "fova" logger, at ERROR."""
    lines = [(r.levelname, r.getMessage()) for r in caplog.records if r.name == "fova"]
    assert lines.count(("ERROR", error.message)) == 1, lines
