"""What fova correlate writes beside the correlation image: the table and the
plot hold only the lags some pair of frames reaches, carry the settings, and
the fit refuses a curve with too few lags."""
import re
import xml.etree.ElementTree as ElementTree

import numpy as np
import pytest

from conftest import ok, read_correlation_image, read_table

FRAME_S = 20.74e-6  # normal mode
SVG = "{http://www.w3.org/2000/svg}"


def write_fova(path, frames):
    """frames (N, rows, cols) of 8-bit counts as one .fova file."""
    path.write_bytes(bytes([frames.shape[1], frames.shape[2], 8]) + frames.astype(np.uint8).tobytes())


def svg_texts(path):
    return [t.text or "" for t in ElementTree.parse(path).getroot().iter(SVG + "text")]


class TestLagsWithoutPairs:
    @pytest.mark.parametrize("frames", [17, 48, 161, 1000, 4099])
    def test_the_table_leaves_out_exactly_the_lags_the_sdk_leaves_at_zero(self, fova, tmp_path,
                                                                          frames):
        # Every count at least 1: a lag some pair reaches has a nonzero value
        # in every pixel, one that none reaches is exactly 0.
        counts = 1 + np.random.default_rng(frames).poisson(3, (frames, 2, 3))
        write_fova(tmp_path / "s.fova", counts)
        result = ok(fova("correlate", "s.fova", "--frame-time", repr(FRAME_S)))
        _, curves, tau = read_correlation_image(tmp_path / "s.corr")
        zero = (curves == 0).all(axis=0)
        assert ((curves == 0).any(axis=0) == zero).all()
        settings, table = read_table(tmp_path / "s.csv")
        np.testing.assert_allclose(table["lag_s"], tau[~zero], rtol=1e-8)
        assert (table["pairs"] > 0).all() and (table["mean"] != 0).all()
        # Channel 0 pairs single frames: N - lag of them.
        first = table["lag_s"] < 16.5 * FRAME_S
        np.testing.assert_array_equal(table["pairs"][first],
                                      frames - np.rint(table["lag_s"][first] / FRAME_S))
        left_out = int(zero.sum())
        assert settings["lags_left_out"].startswith(f"{left_out} ")
        if left_out:
            assert f"WARNING: {left_out} of 88 lags" in result.err
            assert "no two of the" in result.err and "are that far apart" in result.err
        else:
            assert "WARNING" not in result.err
        # The plot's mean curve has a point per row of the table, no more.
        plot = ElementTree.parse(tmp_path / "s.svg").getroot()
        mean_line = plot.findall(SVG + "polyline")[0]
        assert len(mean_line.get("points").split()) == len(table)

    def test_a_single_frame_leaves_every_lag_out(self, fova, tmp_path):
        write_fova(tmp_path / "one.fova", np.full((1, 2, 2), 3))
        result = ok(fova("correlate", "one.fova", "--frame-time", "1e-5"))
        assert "Correlated 1 frame of" in result.out
        assert "WARNING: all 88 lags are left out" in result.err and "1 frame makes no pair" in result.err
        assert "Correlation time: not fitted: no lag carries data" in result.out
        _, table = read_table(tmp_path / "one.csv")
        assert len(table) == 0

    def test_a_short_snap_warns_and_the_fit_refuses(self, fova, tmp_path):
        result = ok(fova("correlate", "--virtual-clock", "--scene", "blinking", "-n", "48",
                         "-o", "short.corr"))
        assert "WARNING: 61 of 88 lags" in result.err
        assert re.search(r"Correlation time: not fitted: 4 lags .* the fit needs at least 5",
                         result.out)
        assert "Correlation time: 1" not in result.out
        _, table = read_table(tmp_path / "short.csv")
        assert len(table) == 27 and (table["mean"] != 0).all()

    def test_the_blinking_scene_of_1000_frames(self, fova, tmp_path):
        result = ok(fova("correlate", "--virtual-clock", "--scene", "blinking", "-n", "1000"))
        assert "WARNING: 26 of 88 lags (19.9 ms and longer) are left out" in result.err
        _, curves, _ = read_correlation_image(tmp_path / "correlation.corr")
        _, table = read_table(tmp_path / "correlation.csv")
        assert len(table) == 62 and not (curves[:, 62:] != 0).any()
        # Few pairs, wide band: the standard error grows as the pairs fall.
        np.testing.assert_allclose(table["stderr"], np.abs(table["mean"]) / np.sqrt(table["pairs"]),
                                   rtol=1e-6)
        assert table["stderr"][-1] > 5 * table["stderr"][0]
        band = ElementTree.parse(tmp_path / "correlation.svg").getroot().findall(SVG + "polygon")
        assert len(band) == 1 and band[0].get("clip-path")
        assert re.search(r"Correlation time: [0-9.]+ (us|ms) \(fit", result.out)


class TestSettingsInOutputs:
    def test_the_table_of_a_snap_records_its_settings(self, fova, tmp_path):
        ok(fova("correlate", "--virtual-clock", "--advanced", "-e", "500", "--integrate", "2",
                "--dead-time", "300", "--gate-width", "50", "-n", "400", "-o", "a.corr"))
        settings, table = read_table(tmp_path / "a.csv")
        period = 500 * 2 * 20e-9
        assert float(settings["frame_period_s"]) == pytest.approx(period, rel=1e-9)
        assert float(settings["exposure_s"]) == pytest.approx(500 * 20e-9, rel=1e-9)
        assert float(settings["lag_unit_s"]) == pytest.approx(period, rel=1e-9)
        np.testing.assert_allclose(table["lag_s"][0], period, rtol=1e-8)
        assert settings["integration_frames"] == "2" and settings["advanced_mode"] == "on"
        assert settings["gate"] == "on" and settings["gate_width_percent"] != "not recorded"
        assert 250 < float(settings["dead_time_ns"]) < 350
        assert settings["frames"] == "400" and settings["algorithm"] == "multi-tau"
        assert settings["channels"] == "10" and settings["source"] == "simulated camera"
        assert settings["sdk_version"] != "not recorded"
        assert settings["camera_serial"] != "not recorded"
        caption = [t for t in svg_texts(tmp_path / "a.svg") if "exposure" in t]
        assert caption and "advanced mode" in caption[0] and "dead time" in caption[0]

    def test_a_file_records_its_frame_period_and_not_what_it_does_not_hold(self, fova, tmp_path):
        write_fova(tmp_path / "f.fova", np.ones((300, 2, 2)))
        ok(fova("correlate", "f.fova", "--frame-time", "1e-5"))
        settings, _ = read_table(tmp_path / "f.csv")
        assert float(settings["frame_period_s"]) == 1e-5
        assert settings["input"] == "f.fova" and settings["frames"] == "300"
        assert settings["exposure_s"] == "not recorded" and settings["bits_per_pixel"] == "8"

    def test_the_fft_title_states_the_frames_used(self, fova, tmp_path):
        result = ok(fova("correlate", "--virtual-clock", "--algorithm", "fft", "--lags", "64",
                         "-n", "50000", "--rows", "1:2", "--cols", "1:2"))
        title = svg_texts(tmp_path / "correlation.svg")[0]
        assert title == "Intensity autocorrelation (FFT, 32,768 of 50,000 frames)"
        settings, table = read_table(tmp_path / "correlation.csv")
        assert settings["frames_used"] == "32768" and settings["lags"] == "64"
        assert len(table) == 64 and table["pairs"][0] == 32768
        # The SDK's notice points at a manual; fova says what happened.
        assert "32,768 of the 50,000 are used" in result.err
        assert "manual" not in result.err + result.out
        assert "from 0 s to" in result.out
