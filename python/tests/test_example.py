"""The example script runs end to end and its fit finds the scene's blinking time."""
import pathlib
import re
import subprocess
import sys

import pytest

EXAMPLE = pathlib.Path(__file__).resolve().parents[1] / "examples" / "blinking_correlation.py"


def test_the_example_fits_the_blinking_time(simulated, tmp_path):
    done = subprocess.run([sys.executable, str(EXAMPLE), "--out", str(tmp_path),
                           "--frames", "5000", "--tau", "1e-3"],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    fitted = re.search(r"exp\(-t / ([0-9.]+) ms\)", done.stdout)
    assert fitted, done.stdout
    assert float(fitted.group(1)) == pytest.approx(1.0, rel=0.2)
    for name in ("mean_image.png", "correlation.png"):
        data = (tmp_path / name).read_bytes()
        assert data.startswith(b"\x89PNG") and len(data) > 10000, name
