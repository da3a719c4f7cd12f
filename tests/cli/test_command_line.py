"""The command line itself: help, usage errors, and which module a command opens."""
import os
import shutil

import pytest

from conftest import BIN_DIR, INCOMPLETE_MODULE, ok

SUBCOMMANDS = ["info", "snap", "live", "stream", "read", "correlate", "calibrate deadtime",
               "calibrate gate", "flash read", "flash write", "flash restore", "qrn", "demo"]


@pytest.mark.parametrize("command", SUBCOMMANDS)
def test_every_subcommand_has_help(fova, command):
    result = ok(fova(*command.split(), "--help"))
    assert f"Usage: fova {command} " in result.out
    assert "running on the simulated camera" not in result.err


# Each mistake is refused before any camera is opened, with status 2 and a
# line on stderr.
USAGE_ERRORS = [
    (["snap", "--frames", "0"], "--frames"),
    (["snap", "--exposure", "2000"], "--advanced"),
    (["snap", "--rows", "5:3"], "--rows"),
    (["snap", "--cols", "1:33"], "--cols"),
    (["snap", "--format", "jpeg"], "--format"),
    (["snap", "--scene", "moon"], "--scene"),
    (["live", "--virtual-clock"], "--virtual-clock"),
    (["stream", "--frames", "10", "--duration", "1"], "excludes"),
    (["read"], "file"),
    (["read", "missing.fova"], "missing.fova"),
    (["correlate", "--algorithm", "wavelet"], "--algorithm"),
    (["correlate", "--pixel", "40:1", "--virtual-clock"], "--pixel"),
    (["calibrate"], "subcommand"),
    (["flash", "read", "64", "-o", "x.bin"], "sector"),
    (["flash", "read", "63", "--sectors", "2", "-o", "x.bin"], "past the last sector"),
    (["flash", "restore", "missing.bin"], "missing.bin"),
    (["qrn", "--pipe", "0x80"], "--pipe"),
    (["frobnicate"], "frobnicate"),
    (["--threads", "-1", "info"], "--threads"),
]


@pytest.mark.parametrize("args, mentioned", USAGE_ERRORS, ids=[" ".join(a) for a, _ in USAGE_ERRORS])
def test_usage_errors_exit_with_status_2(fova, tmp_path, args, mentioned):
    result = fova(*args)
    assert result.status == 2, result
    assert mentioned in result.err + result.out
    assert "running on the simulated camera" not in result.err  # no module was opened
    assert not (tmp_path / "x.bin").exists()


def test_without_module_here_the_simulated_one_is_used_and_announced_once(fova):
    result = ok(fova("info"))
    assert "using the simulated camera module in" in result.err
    assert result.err.count("running on the simulated camera") == 1
    assert "Firmware:       3.20" in result.out
    assert "SDK:            3.21" in result.out
    assert "Modules found:  1  FOVA0001" in result.out


def test_a_module_library_in_the_working_directory_is_used(fova, tmp_path):
    os.symlink(BIN_DIR / "libokFrontPanel.so", tmp_path / "libokFrontPanel.so")
    result = ok(fova("info"))
    assert "using the simulated camera module" not in result.err
    assert f"Module library: {tmp_path}/libokFrontPanel.so (simulated camera)" in result.out


def test_module_dir_without_a_module_library_fails(fova, tmp_path):
    (tmp_path / "empty").mkdir()
    result = fova("info", "--module-dir", "empty")
    assert result.status == 1
    assert f"no module library libokFrontPanel.so in {tmp_path}/empty" in result.err


def test_files_are_resolved_against_the_starting_folder(fova, tmp_path):
    (tmp_path / "out").mkdir()
    ok(fova("snap", "--module-dir", BIN_DIR, "--virtual-clock", "-n", "2", "-o", "out/relative.raw"))
    assert (tmp_path / "out" / "relative.raw").is_file()
    assert not (BIN_DIR / "out" / "relative.raw").exists()


@pytest.mark.skipif(INCOMPLETE_MODULE is None, reason="FOVA_INCOMPLETE_MODULE is not set")
class TestAnotherModuleLibrary:
    """A module library that is not the simulated camera (and lacks a function)."""

    @pytest.fixture
    def module_dir(self, tmp_path):
        folder = tmp_path / "vendor"
        folder.mkdir()
        shutil.copy(INCOMPLETE_MODULE, folder / "libokFrontPanel.so")
        return folder

    @pytest.mark.parametrize("option", ["--scene=pattern", "--virtual-clock"])
    def test_simulator_options_are_refused(self, fova, module_dir, option):
        result = fova("info", "--module-dir", module_dir, option)
        assert result.status == 2
        assert "needs the simulated camera module" in result.err
        assert "running on the simulated camera" not in result.err

    def test_a_camera_that_does_not_open_shows_the_sdk_lines_and_fails(self, fova, module_dir):
        result = fova("info", "--module-dir", module_dir)
        assert result.status == 1
        assert "fova: cannot open the camera:" in result.err
        assert result.out.strip(), "the SDK's own lines say why"


def test_the_modules_present_are_listed_and_a_serial_chooses_one(fova):
    two = {"FOVASIM_DEVICES": "2"}
    result = ok(fova("info", "--virtual-clock", "--serial", "FOVA0002", env=two))
    assert "Modules found:  2  FOVA0001  FOVA0002" in result.out
    missing = fova("info", "--virtual-clock", "--serial", "FOVA0009", env=two)
    assert missing.status == 1
    assert "fova: cannot open the camera: The USB device was not recognized. (result -1)" in missing.err
