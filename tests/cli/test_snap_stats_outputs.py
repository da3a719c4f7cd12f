"""fova snap --stats: the saturation warning, and the settings and the
saturated share in the CSVs and the heatmap it writes."""
import numpy as np
import pytest
from PIL import Image

from conftest import ok, raw_frames, read_table

INK = 100  # the labels are drawn near black; no colour of the scale is that dark in all channels


def snap_stats(fova, *extra):
    return ok(fova("snap", "--virtual-clock", "-n", "40", "--stats", "-o", "s.raw", *extra))


@pytest.mark.parametrize("scene, extra, bits", [
    ("flood", [], 16),
    ("flood", ["--advanced", "-e", "20000"], 8),  # 400 us: more than 255 dead times
    ("uniform", [], 16),
])
def test_saturated_values_are_counted_and_recorded(fova, tmp_path, scene, extra, bits):
    result = snap_stats(fova, "--scene", scene, *extra)
    frames = raw_frames(tmp_path / "s.raw")
    settings, _ = read_table(tmp_path / "s_mean.csv")
    limit = float(settings["saturation_limit_counts"])
    if bits == 8:
        assert limit == 255
    else:
        # One count per dead time over the exposure.
        exposure, dead_time = float(settings["exposure_s"]), float(settings["dead_time_ns"]) * 1e-9
        assert limit == np.floor(exposure / dead_time)
    at_limit = frames >= limit
    assert float(settings["saturated_fraction"]) == pytest.approx(at_limit.mean(), rel=1e-5)
    hit = int(at_limit.any(axis=0).sum())
    assert settings["saturated_pixels"] == f"{hit} of 1024"
    if hit:
        assert f"WARNING: {hit} of 1024 pixels saturate" in result.err
        assert f"at {limit:.0f} counts or more" in result.err
        assert ("largest 8-bit value" if bits == 8 else "one count per dead time") in result.err
    else:
        assert "saturate" not in result.err
    assert (scene == "flood") == (hit > 0)


def test_the_csvs_and_the_heatmap_carry_the_settings(fova, tmp_path):
    snap_stats(fova, "--scene", "uniform", "--advanced", "-e", "1500", "--gate-width", "50")
    mean_settings, _ = read_table(tmp_path / "s_mean.csv")
    std_settings, _ = read_table(tmp_path / "s_std.csv")
    mean = np.loadtxt(tmp_path / "s_mean.csv", delimiter=",")  # the comments are skipped
    assert mean.shape == (32, 32)
    for settings in (mean_settings, std_settings):
        assert float(settings["frame_period_s"]) == pytest.approx(1500 * 20e-9, rel=1e-9)
        assert settings["frames"] == "40" and settings["gate"] == "on"
        assert settings["advanced_mode"] == "on" and settings["source"] == "simulated camera"
    assert mean_settings["image"].startswith("mean") and std_settings["image"].startswith("standard")
    with Image.open(tmp_path / "s_mean.png") as png:
        text = dict(png.text)
        pixels = np.asarray(png.convert("RGB")).astype(int)
    assert "exposure 30 us" in text["Description"] and "gate 50 %" in text["Description"]
    assert float(text["frame_period_s"]) == pytest.approx(30e-6)
    lo, hi = mean.min(), mean.max()
    assert text["colour_bar"] == f"{lo:.4g} to {hi:.4g} mean counts/frame"
    # The bar's values are drawn right of the bar, the quantity above the
    # map, the caption under it.
    bar_right = 4 + 32 * 12 + 8 + 16
    map_bottom = 24 + 32 * 12
    dark = (pixels < INK).all(axis=2)
    assert dark[24:map_bottom, bar_right + 4:].sum() > 100
    assert dark[:20, :].sum() > 50
    assert dark[map_bottom + 8:, :].sum() > 200
