"""fova correlate and fova calibrate on the simulated camera (virtual clock)."""
import re
import struct
import xml.etree.ElementTree as ElementTree

import numpy as np
import pytest

from conftest import ok, read_correlation_image, read_table, sim_model

FRAME_S = 20.74e-6  # normal mode


@pytest.fixture(scope="module")
def sim():
    return sim_model()


class TestCorrelate:
    def test_multi_tau_of_blinking_emitters(self, fova, tmp_path):
        result = ok(fova("correlate", "--virtual-clock", "--scene", "blinking", "-o", "b.corr",
                         "--pixel", "2:3", "--pixel", "32:32"))
        algorithm, curves, tau = read_correlation_image(tmp_path / "b.corr")
        assert algorithm == 1 and curves.shape == (1024, 88)
        np.testing.assert_allclose(tau[:17], FRAME_S * np.r_[1:17, 18], rtol=1e-9)

        _, table = read_table(tmp_path / "b.csv")
        assert table.dtype.names == ("lag_s", "pairs", "mean", "stderr", "pixel_2_3",
                                     "pixel_32_32")
        np.testing.assert_allclose(table["lag_s"], tau, rtol=1e-8)
        np.testing.assert_allclose(table["mean"], curves.mean(axis=0), rtol=1e-8)
        np.testing.assert_allclose(table["pixel_2_3"], curves[1 * 32 + 2], rtol=1e-8)
        np.testing.assert_allclose(table["pixel_32_32"], curves[1023], rtol=1e-8)

        # The emitters switch with a 1 ms correlation time.
        decay = re.search(r"falls to 1/e of its excess over 1 at ([0-9.]+) (us|ms)", result.out)
        seconds = float(decay.group(1)) * (1e-3 if decay.group(2) == "ms" else 1e-6)
        assert 0.7e-3 < seconds < 1.4e-3

        plot = ElementTree.parse(tmp_path / "b.svg").getroot()
        lines = plot.findall("{http://www.w3.org/2000/svg}polyline")
        assert len(lines) == 3
        legend = [t.text for t in plot.iter("{http://www.w3.org/2000/svg}text")]
        assert {"mean of all pixels", "pixel 2:3", "pixel 32:32"} <= set(legend)

    def test_fft_of_a_sub_array(self, fova, tmp_path):
        result = ok(fova("correlate", "--virtual-clock", "--algorithm", "fft", "--lags", "64",
                         "-n", "1000", "--rows", "1:8", "--cols", "1:4", "--plot", "f.svg"))
        algorithm, curves, tau = read_correlation_image(tmp_path / "correlation.corr")
        assert algorithm == 0 and curves.shape == (32, 64)
        np.testing.assert_allclose(tau, FRAME_S * np.arange(64), rtol=1e-9)
        # 1000 frames are no power of two: the SDK warns that it uses 512.
        assert "512 of the 1,000 are used" in result.err
        assert (tmp_path / "f.svg").is_file()

    def test_too_few_frames_for_the_lags_fail_with_the_sdk_message(self, fova):
        result = fova("correlate", "--virtual-clock", "--algorithm", "fft", "--lags", "64",
                      "-n", "100")
        assert result.status == 1
        assert "(ERROR) FOVA_Correlation_Img: The acquired number of images is not sufficient" in result.out
        assert "fova: FOVA_Correlation_Img failed:" in result.err
        assert "(result -17)" in result.err


class TestCalibrate:
    def test_dead_time_measures_the_detector_and_goes_into_the_flash(self, fova, tmp_path, sim):
        flash = {"FOVASIM_FLASH": str(tmp_path / "flash.img")}
        ok(fova("flash", "read", "50", "--bytes", "128", "-o", "stored.bin", env=flash))
        stored_dead_times = struct.unpack("<64H", (tmp_path / "stored.bin").read_bytes())
        result = ok(fova("calibrate", "deadtime", "--virtual-clock", "--scene", "flood",
                         "-d", "cal", "--write-flash", "--yes", env=flash))
        table = np.frombuffer((tmp_path / "cal" / "Out.dat").read_bytes(), dtype="<u2")
        assert table.shape == (64,)
        # A flood saturates every pixel: counts = exposure / dead time. Below
        # 200 ns the procedure stops changing the hold-off.
        measured = [i for i in range(63, -1, -1) if all(table[i:] >= 200)]
        assert len(measured) > 40
        assert all(np.diff(table[measured[-1]:]) > 0)
        for i in measured if sim else []:
            assert table[i] == pytest.approx(sim.fovasim_true_dead_time_ns(0, i), rel=0.01, abs=1)

        report = (tmp_path / "cal" / "deadtime-report.txt").read_text()
        assert len(re.findall(r"^\d+\t", report, re.M)) == 64
        assert "64/64" in result.err
        assert "Wrote cal/Out.dat into flash sector 50 and read it back." in result.out

        ok(fova("flash", "read", "50", "--bytes", "128", "-o", "back.bin", env=flash))
        assert (tmp_path / "back.bin").read_bytes() == table.tobytes()
        # The sector as it was, saved beside the results before the write.
        (copy,) = (tmp_path / "cal").glob("fova-flash-FOVA0001-*-s50.bin")
        assert f"Saved flash sector 50 as cal/{copy.name}" in result.out
        old = copy.read_bytes()[64:64 + 128]
        assert old != table.tobytes() and old == struct.pack("<64H", *stored_dead_times)

    def test_gate_measures_the_light_each_width_lets_through(self, fova, tmp_path, sim):
        ok(fova("calibrate", "gate", "--virtual-clock", "-d", "cal", timeout=300))
        table = np.frombuffer((tmp_path / "cal" / "gatecalib.dat").read_bytes(), dtype="<i2")
        widths, shifts = table[:101], table[101:]
        np.testing.assert_array_equal(shifts, np.arange(-500, 501, 10))
        assert widths[0] < 50 and widths[-1] > 950 and all(np.diff(widths) >= -3)
        for i, width in enumerate(widths if sim else []):
            assert width == pytest.approx(1000 * sim.fovasim_gate_fraction(0, 10 * i), abs=3)
        assert (tmp_path / "cal" / "GateValues.txt").read_text().startswith("Gate OFF counts: ")

    # (procedure, scene, the refusal, where the report gives the count)
    DIM = {
        "dead time": ("deadtime", "uniform", 50,
                      r"the light was too dim for the dead-time calibration: the mean count at "
                      r"hold-off index (\d+) was ([0-9.]+) photons per pixel and frame, and it "
                      r"must be at least 40 ",
                      "deadtime-report.txt"),
        "gate": ("gate", "dark", 51,
                 r"the light was too dim for the gate calibration: the mean count without the "
                 r"gate was ([0-9.]+) photons per pixel and image, and it must be at least 0.78 ",
                 "GateValues.txt"),
    }

    @pytest.mark.parametrize("case", DIM)
    def test_a_calibration_in_too_little_light_is_not_stored(self, fova, tmp_path, case):
        procedure, scene, sector, refusal, report = self.DIM[case]
        flash = {"FOVASIM_FLASH": str(tmp_path / "flash.img")}
        ok(fova("flash", "read", str(sector), "-o", "before.bin", env=flash))
        result = fova("calibrate", procedure, "--virtual-clock", "--scene", scene, "-d", "cal",
                      "--write-flash", "--yes", env=flash, timeout=300)
        assert result.status == 1, result.err
        found = re.search(r"fova: not writing cal/\w+\.dat into the flash: " + refusal, result.err)
        assert found, result.err
        assert result.err.rstrip().endswith("the flash was left unchanged")
        # The count named is the one measured.
        text = (tmp_path / "cal" / report).read_text()
        if procedure == "deadtime":
            index, count = int(found.group(1)), float(found.group(2))
            rows = {int(r[0]): float(r[4]) for r in
                    (line.split("\t") for line in text.splitlines() if re.match(r"\d+\t", line))}
            assert rows[index] == min(rows.values()) and round(rows[index], 2) == count
        else:
            assert text.startswith(f"Gate OFF counts: {found.group(1)}\n")

        ok(fova("flash", "read", str(sector), "-o", "after.bin", env=flash))
        assert (tmp_path / "after.bin").read_bytes() == (tmp_path / "before.bin").read_bytes()
        assert list((tmp_path / "cal").glob("fova-flash-*")) == []

        # Without --write-flash the measurement stands, with a warning.
        result = ok(fova("calibrate", procedure, "--virtual-clock", "--scene", scene, "-d", "cal2",
                         timeout=300))
        assert re.search("fova: warning: " + refusal, result.err)
        assert "this table is not fit for the flash" in result.err

    def test_write_flash_without_a_terminal_needs_yes_before_measuring(self, fova, tmp_path):
        result = fova("calibrate", "deadtime", "--virtual-clock", "-d", "cal", "--write-flash")
        assert result.status == 2
        assert "--yes" in result.err
        assert not (tmp_path / "cal" / "Out.dat").exists()

    def test_an_output_folder_that_is_a_file_is_refused(self, fova, tmp_path):
        (tmp_path / "taken").write_text("")
        result = fova("calibrate", "gate", "--virtual-clock", "-d", "taken")
        assert result.status == 1
        assert f"cannot use {tmp_path}/taken as a folder" in result.err
