"""What the package tells of what it talks to: the SDK's version, the
cameras connected, the camera's serial, firmware and kind, and the range of
every setting, held against what the setters accept."""
import pathlib
import re

import pytest
from conftest import open_camera

import fova

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="module")
def camera():
    with open_camera(advanced=True) as cam:
        yield cam


# These change the simulated bench, which would unplug an open camera: they
# run before the module's camera is opened.
@pytest.mark.parametrize("serials", [["FOVA0001"], [], ["A1", "B22", "C333"]],
                         ids=["one", "none", "three"])
def test_list_devices_gives_the_serials_of_the_modules(simulated, serials):
    fova.sim.set_device_count(len(serials))
    try:
        for index, serial in enumerate(serials):
            fova.sim.set_serial(serial, device=index)
        assert fova.list_devices() == serials
    finally:
        fova.sim.set_device_count(1)
        fova.sim.set_serial("FOVA0001")


def test_the_camera_tells_its_serial_firmware_and_kind(simulated):
    simulated.reset()
    simulated.set_device_count(2)
    simulated.set_serial("SECOND7", device=1)
    try:
        with fova.Camera(serial="SECOND7") as cam:
            assert (cam.serial, cam.firmware, cam.simulated) == ("SECOND7", "3.20", True)
    finally:
        simulated.reset()


def test_the_version_is_the_sdk_s_own_and_the_build_s(camera):
    assert fova.__version__ == f"{camera.version[1]:.2f}"
    project = re.search(r"project\(FOVA VERSION ([0-9.]+)",
                        (REPOSITORY / "CMakeLists.txt").read_text())
    assert project and project.group(1) == fova.__version__


def refused(camera, name, value):
    try:
        setattr(camera, name, value)
    except ValueError:  # fova.OutOfRangeError is one too
        return True
    return False


NUMBERS = ["exposure_units", "frames", "integration", "gate_width", "gate_shift", "trigger_out"]


@pytest.mark.parametrize("name", NUMBERS)
def test_each_end_of_a_range_is_taken_and_one_beyond_refused(camera, name):
    low, high, _ = camera.limits[name]
    before = getattr(camera, name)
    try:
        for value in (low, high):
            setattr(camera, name, value)
            # The gate's ends are programmed as their nearest calibrated values.
            nearest = {"gate_width": camera.nearest_gate_width,
                       "gate_shift": camera.nearest_gate_shift}.get(name, lambda v: v)
            assert getattr(camera, name) == nearest(value)
        assert refused(camera, name, low - 1)
        assert refused(camera, name, high + 1)
    finally:
        setattr(camera, name, before)


def test_rows_and_cols_span_the_sensor(camera):
    limits = camera.limits
    assert limits["rows"][:2] == limits["cols"][:2] == (1, 32)
    before = camera.sub_array
    try:
        camera.sub_array = ((1, 32), (1, 32))
        assert camera.sub_array == ((1, 32), (1, 32))
        for bad in (((0, 32), (1, 32)), ((1, 33), (1, 32)), ((1, 32), (1, 33))):
            with pytest.raises(ValueError):
                camera.sub_array = bad
    finally:
        camera.sub_array = before


def test_the_exposure_follows_the_mode_and_the_dead_time_the_calibration(camera):
    limits = camera.limits
    assert limits["exposure"] == (20e-9, 65535 * 20e-9, "s")
    table = camera.calibration["dead_time_ns"]
    low, high, unit = limits["dead_time"]
    assert (high, unit) == (max(table), "ns")
    assert low in table and low >= 200
    assert refused(camera, "dead_time", low - 1)
    assert refused(camera, "dead_time", high + 1)
    camera.dead_time = low
    assert camera.dead_time == low
    camera.dead_time = high
    assert camera.dead_time == high
    camera.advanced = False
    try:
        assert camera.limits["exposure_units"][:2] == (1037, 1037)
        assert refused(camera, "exposure_units", 1036)
    finally:
        camera.advanced = True


def test_every_setting_has_a_range(camera):
    assert set(camera.limits) >= set(camera._SETTING_ORDER) - {"sub_array"}
