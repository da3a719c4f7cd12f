"""Opening and closing: the working directory, failed opens, and a camera
that is closed however its with block ends."""
import os

import numpy as np
import pytest
from conftest import open_camera, printed_line

import fova


def test_unknown_settings_are_refused_before_opening():
    with pytest.raises(TypeError, match="exposur"):
        fova.Camera(exposur=1e-3)


def test_a_with_block_that_raises_still_ends_live_mode_and_closes(simulated, tmp_path,
                                                                  monkeypatch):
    module_dir = fova._locate.find_module_dir(fova.load_library().path)
    monkeypatch.chdir(module_dir.parent)
    relative = os.path.relpath(module_dir)  # resolved before the SDK changes directory
    with pytest.raises(KeyError):
        with open_camera(module_dir=relative) as camera:
            assert os.getcwd() == str(module_dir.parent)
            images = camera.live()
            next(images)
            simulated.trace()
            raise KeyError("from the user's code")
    simulated.trace(enable=False, clear=False)
    kinds = [event.kind for event in simulated.events()]
    assert camera.closed
    assert "destruct" in kinds
    assert simulated.wire_in(0x00) & 0x0001  # live mode was stopped, the camera held
    assert kinds.index("update_wire_ins") < kinds.index("destruct")
    with pytest.raises(fova.InvalidOperationError):
        camera.snap()
    camera.close()  # a second close does nothing


OPEN_FAILURES = [
    pytest.param(lambda sim: sim.set_device_count(0), fova.Result.NO_DEVICE, id="no module"),
    pytest.param(lambda sim: sim.set_firmware_word(0x33), fova.Result.FIRMWARE_MISMATCH,
                 id="firmware 3.30"),
]


@pytest.mark.parametrize("break_bench, code", OPEN_FAILURES)
def test_a_failed_open_raises_and_restores_the_directory(simulated, tmp_path, monkeypatch,
                                                         caplog, break_bench, code):
    monkeypatch.chdir(tmp_path)
    module_dir = fova._locate.find_module_dir(fova.load_library().path)
    simulated.reset()
    break_bench(simulated)
    try:
        caplog.clear()
        with pytest.raises(fova.NoDeviceError) as caught:
            fova.Camera(module_dir=module_dir)
    finally:
        simulated.reset()
    assert caught.value.code == code
    assert caught.value.message.startswith("(ERROR) FOVA_Constr: ")
    printed_line(caplog, caught.value)
    assert os.getcwd() == str(tmp_path)


def test_snap_views_keep_the_buffer_until_the_last_is_gone(simulated):
    def destroyed():
        return "destruct" in [event.kind for event in simulated.events()]

    camera = open_camera(advanced=True, exposure=40e-6)
    simulated.set_scene("stamp", rate=2e5)
    frames = camera.snap(6)
    lost = camera.last_snap(copy=False)
    del lost  # a view gone before the close holds nothing back
    view = camera.last_snap(copy=False)
    frame = view[3]  # numpy's own view of the view
    simulated.trace()
    camera.close()
    assert camera.closed and not destroyed()
    with pytest.raises(fova.InvalidOperationError):
        camera.last_snap(copy=False)
    # Freed memory would read as garbage or crash the interpreter here.
    np.testing.assert_array_equal(view, frames)
    del view
    assert not destroyed()
    np.testing.assert_array_equal(frame, frames[3])
    del frame
    assert destroyed()

    camera = open_camera()
    camera.snap(2, copy=True)
    simulated.trace()
    camera.close()
    assert destroyed()  # copies hold nothing back
