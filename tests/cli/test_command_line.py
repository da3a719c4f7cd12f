"""The command line itself: help, usage errors, and which module a command opens."""
import os
import re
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


# The help states the rules a user would otherwise find by failing.
HELP_RULES = [
    ("snap", ["65,536", "131,072", "exposure 1037", "16-bit", "above 52428"]),
    ("stream", ["exactly the frames of that time", "--poll + 0.2 s", "130", "143",
                "named for the time"]),
    ("live", ["130", "143", "binned"]),
    ("calibrate deadtime", ["saturates the detector"]),
    ("calibrate gate", ["below saturation"]),
]


@pytest.mark.parametrize("command, words", HELP_RULES, ids=[c for c, _ in HELP_RULES])
def test_the_help_states_the_rules(fova, command, words):
    text = " ".join(ok(fova(*command.split(), "--help")).out.split())
    for word in words:
        assert word in text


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


# The mistakes a new user makes, each with its exit status and the words its
# one line must hold: the option, the value, the range and why. Status 2 is
# found before any camera opens. Files the commands need are made by
# make_files.
MISTAKES = [
    (["stream", "-n", "0"], 2, ["--frames: 0 ", "at least 1"]),
    (["stream", "-t", "0"], 2, ["--duration: 0 ", "above 0"]),
    (["read", "-f", "0", "one.raw"], 2, ["--frame: 0 ", "at least 1"]),
    (["live", "--rate", "100"], 2, ["--rate: 100 ", "from 0.5 to 50"]),
    (["snap", "-n", "131072"], 2, ["--frames: 131,072 ", "1 to 65,536", "normal mode",
                                   "16-bit"]),
    (["snap", "-n", "131073", "--advanced", "-e", "2000"], 2, ["--frames: 131073 ",
                                                                "from 1 to 131,072"]),
    (["snap", "-n", "70000", "--advanced", "-e", "1037"], 2, ["--frames: 70,000 ",
                                                               "exposure 1037", "65,536"]),
    (["snap", "-n", "70000", "--advanced"], 2, ["--frames: 70,000 ", "exposure 1037", "65,536"]),
    (["snap", "-n", "65537", "--advanced", "-e", "2000", "--dtc"], 2, ["--frames", "--dtc"]),
    (["correlate", "-n", "100000", "--integrate", "2", "--advanced", "-e", "2000"], 2,
     ["--frames: 100,000", "--integrate 2"]),
    (["snap", "--advanced", "-e", "65536"], 2, ["--exposure: 65536 ", "from 1 to 65,535"]),
    (["snap", "--background", "one.raw", "--background-frames", "5"], 2,
     ["--background-frames: 5 ", "1 to 2", "one.raw holds 2 frames"]),
    (["snap", "--background", "one.raw", "--rows", "1:4"], 2,
     ["--background: one.raw holds images of 32 x 32 pixels, the sub-array is 4 x 32"]),
    (["snap", "--background", "image.tif"], 2, ["--background", "--format raw"]),
    (["qrn", "--pipe", "0x80"], 2, ["--pipe: 0x80 ", "from 0xA0 to 0xBF"]),
    (["--threads", "-1", "info"], 2, ["--threads: -1 ", "at least 0"]),
    (["stream", "--virtual-clock", "--stall-after", "1"], 2, ["--stall-after", "--virtual-clock"]),
    (["info", "--virtual-clock", "--serial", "NOPE"], 1,
     ["no module with serial NOPE", "FOVA0001, FOVA0002", "--serial"]),
    (["info", "--module-dir", "empty"], 1, ["no module library libokFrontPanel.so in", "empty",
                                             "--module-dir"]),
]


@pytest.fixture
def make_files(tmp_path):
    # Two 16-bit frames of the full array; a TIFF header; an empty folder.
    (tmp_path / "one.raw").write_bytes(bytes([32, 32, 16]) + bytes(2 * 2048))
    (tmp_path / "image.tif").write_bytes(b"II*\0" + bytes(100))
    (tmp_path / "empty").mkdir()


@pytest.mark.parametrize("args, status, words", MISTAKES, ids=[" ".join(a) for a, _, _ in MISTAKES])
def test_each_mistake_is_one_line_naming_what_to_change(fova, make_files, args, status, words):
    result = fova(*args, env={"FOVASIM_DEVICES": "2"})
    assert result.status == status, result
    line = next((l for l in result.err.splitlines() if words[0] in l), None)
    assert line is not None, result.err
    for word in words:
        assert word in line, line
    # Ranges as people write them, not the bounds of a type.
    assert all(len(n) < 10 for n in re.findall(r"\d+", line)), line
    if status == 2:
        assert "running on the simulated camera" not in result.err


def test_advanced_mode_at_the_normal_exposure_is_said_and_gives_16_bit_pixels(fova, tmp_path):
    result = ok(fova("snap", "--virtual-clock", "--advanced", "-e", "1037", "-n", "2",
                     "-o", "a.raw"))
    assert "advanced mode at exposure 1037 (20.74 us) is normal mode to the camera" in result.err
    assert (tmp_path / "a.raw").read_bytes()[2] == 16
    assert "Snap: 2 frames of 32 x 32 pixels, 16-bit" in result.out
    other = ok(fova("snap", "--virtual-clock", "--advanced", "-e", "1038", "-n", "1",
                    "-o", "b.raw"))
    assert "normal mode to the camera" not in other.err
    assert (tmp_path / "b.raw").read_bytes()[2] == 8
    assert "Snap: 1 frame of 32 x 32 pixels, 8-bit" in other.out


@pytest.mark.parametrize("exposure, wraps, period", [
    (49999, False, "999.98 us"), (50000, False, "1.00 ms"), (52428, False, "1.05 ms"),
    (52429, True, "1.05 ms"), (65535, True, "1.31 ms")])
def test_a_long_exposure_is_taken_and_the_wrapping_gate_word_said(fova, tmp_path, exposure, wraps,
                                                                  period):
    result = ok(fova("snap", "--virtual-clock", "--advanced", "-e", str(exposure), "-n", "1",
                     "-o", "long.raw"))
    assert ("gate timing word" in result.err) == wraps
    assert f"frame period {period}\n" in result.out
    assert (tmp_path / "long.raw").stat().st_size == 3 + 32 * 32


def test_info_shows_the_pixel_depth_and_the_dead_times_a_request_can_give(fova):
    info = ok(fova("info", "--virtual-clock")).out
    assert "Pixels:       16-bit (normal mode)" in info
    assert "8-bit pixels" not in info
    low, high = map(int, re.search(r"Dead time: +(\d+) to (\d+) ns \(what --dead-time can give",
                                   info).groups())
    # The ends are what the shortest and the longest requests are given.
    for request, expected in ((0, low), (65535, high)):
        snap = ok(fova("snap", "--virtual-clock", "-n", "1", "--dead-time", request,
                       "-o", f"d{request}.raw"))
        assert f"Dead time: {expected} ns (the calibrated value nearest to {request} ns)" in snap.out
    assert low >= 200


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
    assert ("fova: no module with serial FOVA0009 is connected; found 2: FOVA0001, FOVA0002 "
            "(choose one with --serial)") in missing.err
    none = fova("info", "--virtual-clock", env={"FOVASIM_DEVICES": "0"})
    assert none.status == 1
    assert "fova: cannot open the camera: FOVA_Constr failed: " in none.err
    assert "no module is connected" in none.err
