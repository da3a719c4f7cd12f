"""The self-calibrations refuse to hand out a result that is no calibration:
too little light for the values derived from the counts, or tables the
camera cannot use. The procedures themselves take minutes in real time, so
the camera test below puts their files in place of a measurement."""
import struct

import numpy as np
import pytest
from conftest import open_camera

import fova
from fova import _calibration_checks as checks

DEAD_TIMES = list(range(300, 364))
# As a saturated measurement gives them: the indices below 200 ns all
# measured at one hold-off, a little noise, a rise to about 725 ns.
MEASURED = [199] * 23 + [206, 205] + [214 + 13 * i for i in range(39)]
WIDTHS = list(range(0, 1001, 10))
SHIFTS = list(range(-500, 501, 10))


def changed(values, at, value):
    values = list(values)
    values[at] = value
    return values


@pytest.mark.parametrize("dead_times, problem", [
    (DEAD_TIMES, None),
    (MEASURED, None),
    ([10105] * 64, "the mean count at hold-off index 0 was 3.96 photons per pixel and frame, "
                   "and it must be at least 40"),
    (changed(DEAD_TIMES, 40, 65535), "at hold-off index 40 was below 0.61 photons"),
    (changed(DEAD_TIMES, 0, 0), "dead-time entry 0 is 0 ns, outside 50 to 1000 ns"),
    (changed(DEAD_TIMES, 20, 250), "dead-time entry 20 (250 ns) lies below entry 19 (319 ns)"),
    (list(range(60, 124)), "the longest dead time (entry 63, 123 ns) is below 200 ns"),
    ([400] * 63 + [403], "the dead times stay within 3 ns of entry 0 (400 ns)"),
    (DEAD_TIMES[:63], "holds 63 entries, not 64"),
], ids=["rising", "measured", "dim light", "no count", "zero", "out of order", "below 200 ns",
        "flat", "short"])
def test_dead_time_tables(dead_times, problem):
    found = (checks.dead_time_light_problem(dead_times) if len(dead_times) == 64 else None) \
        or checks.dead_time_problem(dead_times)
    if problem is None:
        assert found is None
    else:
        assert found is not None and problem in found


@pytest.mark.parametrize("widths, shifts, problem", [
    (WIDTHS, SHIFTS, None),
    ([0] * 101, SHIFTS, "the gate-width table does not rise: the camera would use its entries "
                        "99 to 0"),
    (changed(WIDTHS, 50, 1200), SHIFTS, "gate-width entry 50 is 1200 tenths of a percent"),
    (changed(WIDTHS, 60, 100), SHIFTS, "gate-width entry 60 (100 tenths of a percent) lies "
                                       "below entry 59"),
    (changed(WIDTHS, 60, 586), SHIFTS, None),  # a dip of 4 tenths is noise
    (WIDTHS, changed(SHIFTS, 100, 600), "gate-shift entry 100 is 600 tenths, outside -500 to "
                                        "500"),
    (WIDTHS, [0] * 101, "the gate-shift table does not rise"),
], ids=["rising", "all zero", "above 100 %", "out of order", "noise", "shift range", "flat shift"])
def test_gate_tables(widths, shifts, problem):
    found = checks.gate_problem(widths, shifts)
    if problem is None:
        assert found is None
    else:
        assert found is not None and problem in found


def test_gate_light():
    assert "was 0.16 photons per pixel and image, and it must be at least 0.78" in \
        checks.gate_light_problem(0.16)
    assert checks.gate_light_problem(0.8) is None


@pytest.fixture(scope="module")
def camera():
    with open_camera() as cam:
        yield cam


def measurement(camera, monkeypatch, files):
    """Lets the next procedure of `camera` leave `files` (name: bytes) in
    its working directory instead of measuring."""
    def leave_files(function):
        for name, data in files.items():
            with open(name, "wb") as file:
                file.write(data)

    monkeypatch.setattr(camera, "_call", leave_files)


def test_a_dead_time_calibration_in_dim_light_raises_with_its_table(camera, monkeypatch,
                                                                    tmp_path):
    measurement(camera, monkeypatch, {"Out.dat": struct.pack("<64H", *[10105] * 64)})
    with pytest.raises(fova.CalibrationError, match="too dim .* 3.96 photons") as refused:
        camera.calibrate_dead_time(tmp_path)
    np.testing.assert_array_equal(refused.value.table, [10105] * 64)
    assert isinstance(refused.value, ValueError)
    np.testing.assert_array_equal(camera.calibrate_dead_time(tmp_path, check=False), [10105] * 64)

    measurement(camera, monkeypatch, {"Out.dat": struct.pack("<64H", *MEASURED)})
    np.testing.assert_array_equal(camera.calibrate_dead_time(tmp_path), MEASURED)


@pytest.mark.parametrize("ungated, widths, problem", [
    (0.16, WIDTHS, "too dim"),
    (4.04, [0] * 101, "the gate-width table does not rise"),
    (4.04, WIDTHS, None),
])
def test_a_gate_calibration_is_checked_by_its_count_and_tables(camera, monkeypatch, tmp_path,
                                                               ungated, widths, problem):
    measurement(camera, monkeypatch, {
        "GateValues.txt": f"Gate OFF counts: {ungated:.2f}\n".encode(),
        "gatecalib.dat": struct.pack("<202h", *widths, *SHIFTS),
    })
    if problem is None:
        found_widths, shifts = camera.calibrate_gate(tmp_path)
        np.testing.assert_allclose(found_widths, np.array(widths) / 10)
        np.testing.assert_array_equal(shifts, SHIFTS)
        return
    with pytest.raises(fova.CalibrationError, match=problem) as refused:
        camera.calibrate_gate(tmp_path)
    np.testing.assert_allclose(refused.value.table[0], np.array(widths) / 10)
    camera.calibrate_gate(tmp_path, check=False)
