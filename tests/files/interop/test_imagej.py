"""The TIFF snaps opened by ImageJ, headless under Xvfb.

Debian's ImageJ has no reader of the OME description: it opens the pages as
one stack, in order, which is what this checks; the time axis and the
settings are proved with tifffile (test_ome_tiff.py).
"""
import json
import os
import pathlib
import subprocess

import numpy as np
import pytest

DIR = pathlib.Path(os.environ.get("FOVA_INTEROP_DIR", "interop"))
IMAGEJ = "/usr/share/java/ij.jar"

# Prints the stack's size and depth, then the pixels of the listed slices.
MACRO = """
args = split(getArgument(), " ");
open(args[0]);
print("stack " + getWidth() + " " + getHeight() + " " + nSlices + " " + bitDepth());
for (i = 1; i < args.length; i++) {
  setSlice(parseInt(args[i]));
  line = "" + args[i];
  for (y = 0; y < getHeight(); y++)
    for (x = 0; x < getWidth(); x++)
      line = line + " " + getPixel(x, y);
  print(line);
}
"""


def imagej(tmp_path, name, slices):
    macro = tmp_path / "read.ijm"
    macro.write_text(MACRO)
    argument = " ".join([str(DIR / name)] + [str(s) for s in slices])
    done = subprocess.run(["xvfb-run", "-a", "java", "-Xmx2g", "-jar", IMAGEJ, "-batch",
                           str(macro), argument], capture_output=True, text=True, timeout=600)
    lines = [line.split() for line in done.stdout.splitlines() if line.strip()]
    stack = next((l for l in lines if l[0] == "stack"), None)
    assert stack is not None, done.stdout + done.stderr
    pixels = {int(l[0]): np.array(l[1:], dtype=np.int64) for l in lines if l[0] != "stack"}
    return tuple(int(v) for v in stack[1:]), pixels


@pytest.mark.parametrize("name, slices", [
    ("snap8.tif", [1, 7, 20]),
    ("snap16.tif", [1, 20]),
    ("sub16.tif", [1, 6, 12]),
    ("large.tif", [1, 65537, 131072]),
])
def test_imagej_opens_every_page_in_order(tmp_path, name, slices):
    want = json.loads((DIR / "snaps.json").read_text())[name]
    (width, height, depth, bits), pixels = imagej(tmp_path, name, slices)
    assert (width, height, depth, bits) == (want["cols"], want["rows"], want["frames"],
                                            want["bits"])
    expected = np.fromfile(DIR / name.replace(".tif", ".expected"), dtype="<u2")
    expected = expected.reshape(-1, want["rows"] * want["cols"])
    if name == "large.tif":  # only the listed frames are kept
        expected = dict(zip(slices, expected))
    else:
        expected = {s: expected[s - 1] for s in slices}
    for s in slices:
        np.testing.assert_array_equal(pixels[s], expected[s], err_msg=f"slice {s}")
