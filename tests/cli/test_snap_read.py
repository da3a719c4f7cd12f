"""fova snap and fova read: frames into raw and TIFF files and back."""
import re

import numpy as np
import pytest
from PIL import Image, ImageSequence

from conftest import FIFO, ok, place, raw_frames, sim_model

# Advanced mode at 40 us: 8-bit pixels. The simulated camera draws the same
# counts for the same seed and settings in every run, so files written by
# separate runs hold the same frames.
FAST = ["--virtual-clock", "--scene", "pattern", "--advanced", "-e", "2000"]
AREA = ["--rows", "3:10", "--cols", "5:20"]


def snap(fova, name, *extra):
    return ok(fova("snap", *FAST, *AREA, "-n", "12", "-o", name, *extra))


def test_raw_snap_has_the_sub_array_and_the_summary_tells_its_counts(fova, tmp_path):
    result = snap(fova, "a.raw")
    frames = raw_frames(tmp_path / "a.raw")
    assert frames.shape == (12, 8, 16) and frames.dtype == np.uint8
    assert "Snap: 12 frames of 8 x 16 pixels, 8-bit, frame period 40.00 us" in result.out
    mean = float(re.search(r"mean ([0-9.]+), min", result.out).group(1))
    assert mean == pytest.approx(frames.mean(), abs=5e-4)
    assert f"max {frames.max()}" in result.out
    assert "Saved a.raw (raw image file, 12 frames)" in result.out


@pytest.mark.parametrize("name, extra", [("b.tif", []), ("c.tiff", ["--format", "tiff-lzw"]),
                                         ("d.img", ["--format", "tiff"])])
def test_tiff_snaps_hold_the_same_frames_as_the_raw_one(fova, tmp_path, name, extra):
    snap(fova, "a.raw")
    snap(fova, name, *extra)
    # PIL decodes LZW without further packages.
    with Image.open(tmp_path / name) as tiff:
        pages = np.stack([np.asarray(page) for page in ImageSequence.Iterator(tiff)])
    np.testing.assert_array_equal(pages, raw_frames(tmp_path / "a.raw"))


def test_a_16_bit_snap_in_normal_mode(fova, tmp_path):
    result = ok(fova("snap", "--virtual-clock", "-n", "3", "-o", "n.raw"))
    frames = raw_frames(tmp_path / "n.raw")
    assert frames.shape == (3, 32, 32) and frames.dtype == np.dtype("<u2")
    assert "16-bit, frame period 20.74 us" in result.out


def test_stats_write_mean_and_deviation_images_and_a_heatmap(fova, tmp_path):
    result = snap(fova, "s.raw", "--stats")
    frames = raw_frames(tmp_path / "s.raw").astype(float)
    mean = np.loadtxt(tmp_path / "s_mean.csv", delimiter=",")
    std = np.loadtxt(tmp_path / "s_std.csv", delimiter=",")
    np.testing.assert_allclose(mean, frames.mean(axis=0), rtol=1e-5)
    np.testing.assert_allclose(std, frames.std(axis=0, ddof=1), rtol=1e-5)
    with Image.open(tmp_path / "s_mean.png") as png:
        # 12 image pixels a pixel under a line of text, the colour bar and
        # its values beside the map.
        assert png.size[0] > 4 + 16 * 12 + 8 + 16 + 4 and png.size[1] > 24 + 8 * 12
        cells = np.asarray(png.convert("RGB"))[24:24 + 96:12, 4:4 + 192:12].reshape(-1, 3)
    # Brighter pixels get lighter colours.
    order = np.argsort(mean.ravel())
    lightness = cells.astype(int).sum(axis=1)
    assert lightness[order[-1]] > lightness[order[0]]
    assert "s_mean.csv" in result.out and "s_mean.png" in result.out


@pytest.mark.parametrize("name", ["x.raw", "x.tif"])
def test_a_file_size_limit_fails_the_save_like_a_full_disk(fova, tmp_path, name):
    # 100 frames of 1024 bytes against a limit of 4 KiB: the write fails
    # part way; the limit's signal must not end the program unannounced.
    result = fova("snap", *FAST, "-n", "100", "-o", name, file_size_limit=4096)
    assert result.status == 1, f"status {result.status} (negative: killed by a signal)"
    assert "Counts per pixel and frame:" in result.out
    assert "(ERROR) FOVA_Save_Img_Disk: Unable to create a file." in result.out
    assert "fova: FOVA_Save_Img_Disk failed: Unable to create a file. (result -12)" in result.err
    assert not (tmp_path / name).exists(), "an export is whole or not there"


@pytest.fixture(scope="module")
def sim():
    return sim_model()


def mean_count(result):
    return float(re.search(r"Counts per pixel and frame: mean ([0-9.]+)", result.out).group(1))


class TestAcquisitionOptions:
    """The options reach the camera: the counts change as the detector says."""

    def test_dead_time_sets_the_counts_of_a_saturated_detector(self, fova):
        means = {}
        for request in (300, 600):
            result = ok(fova("snap", "--virtual-clock", "--scene", "flood", "--advanced", "-e",
                             "2000", "-n", "20", "--dead-time", request, "-o", f"f{request}.raw"))
            chosen = int(re.search(r"Dead time: (\d+) ns \(the calibrated value nearest to "
                                   rf"{request} ns\)", result.out).group(1))
            assert abs(chosen - request) < 20
            means[request] = mean_count(result)
        # A flood: one count per dead time.
        assert means[300] / means[600] == pytest.approx(2.0, rel=0.1)

    def test_gate_width_lets_its_share_of_the_light_through(self, fova, sim):
        plain = mean_count(ok(fova("snap", *FAST, "-n", "200", "-o", "p.raw")))
        gated = ok(fova("snap", *FAST, "-n", "200", "--gate-width", "50", "-o", "g.raw"))
        code = int(re.search(r"gate width 50 % \(code (\d+)\)", gated.out).group(1))
        share = sim.fovasim_gate_fraction(0, code) if sim else 0.5
        assert 0.4 < share < 0.6
        assert mean_count(gated) / plain == pytest.approx(share, rel=0.05 if sim else 0.2)

    def test_background_is_subtracted(self, fova, tmp_path):
        ok(fova("snap", "--virtual-clock", "--scene", "pattern", "-n", "1", "-o", "bg.raw"))
        background = raw_frames(tmp_path / "bg.raw")[0].astype(int)
        result = ok(fova("snap", "--virtual-clock", "-n", "50", "--background", "bg.raw",
                         "-o", "sub.raw"))
        assert "background subtraction on" in result.out
        frames = raw_frames(tmp_path / "sub.raw").astype(int)
        # About 2 counts a frame in the uniform scene: nothing is left where
        # the background is bright, the counts stay where it is dark.
        assert (frames[:, background >= 20] == 0).all()
        assert frames[:, background == 0].mean() > 1

    def test_a_background_of_another_size_is_refused_before_the_camera_opens(self, fova):
        ok(fova("snap", "--virtual-clock", "-n", "1", "-o", "bg.raw"))
        result = fova("snap", "--virtual-clock", "--rows", "1:8", "--background", "bg.raw")
        assert result.status == 2
        assert "bg.raw holds images of 32 x 32 pixels, the sub-array is 8 x 32" in result.err
        assert "running on the simulated camera" not in result.err

    def test_the_background_is_the_mean_of_the_frames_asked_for(self, fova, tmp_path):
        # Frames 0, 0, 300 on the left half, 0 on the right: their mean, 100,
        # takes the left half's 2 counts a frame away; the first frame alone
        # takes nothing.
        frames = np.zeros((3, 32, 32), dtype="<u2")
        frames[2, :, :16] = 300
        (tmp_path / "dark.raw").write_bytes(bytes([32, 32, 16]) + frames.tobytes())
        for used, left_kept in ((3, False), (1, True)):
            result = ok(fova("snap", "--virtual-clock", "-n", "50", "--background", "dark.raw",
                             "--background-frames", used, "-o", f"sub{used}.raw"))
            word = "frame" if used == 1 else "frames"
            assert f"Background: the mean of {used} {word} of dark.raw" in result.out
            counts = raw_frames(tmp_path / f"sub{used}.raw").astype(int)
            assert counts[:, :, 16:].mean() > 1
            assert (counts[:, :, :16].mean() > 1) == left_kept


class TestRead:
    @pytest.fixture
    def file(self, fova, tmp_path):
        snap(fova, "r.raw")
        return tmp_path / "r.raw"

    def test_info_shows_the_header_and_frame_count(self, fova, file):
        result = ok(fova("read", file.name, "--info"))
        assert result.out.strip() == (
            "r.raw: 8 rows x 16 columns, 8 bits per pixel, 1539 bytes, 12 frames of 128 bytes")

    def test_a_frame_prints_as_its_counts(self, fova, file):
        result = ok(fova("read", file.name, "--frame", "5"))
        lines = result.out.splitlines()
        assert lines[0].startswith("r.raw frame 5: 8 x 16 pixels")
        printed = np.array([[int(v) for v in line.split()] for line in lines[1:]])
        np.testing.assert_array_equal(printed, raw_frames(file)[4])

    def test_png_draws_the_frame(self, fova, tmp_path, file):
        ok(fova("read", file.name, "--png", "frame.png"))
        with Image.open(tmp_path / "frame.png") as png:
            # The map under a line of text; the bar's values right of the bar.
            assert png.size[0] > 4 + 16 * 12 + 8 + 16 + 4 and png.size[1] > 24 + 8 * 12
            assert png.text["colour_bar"].endswith(" counts")

    def test_a_frame_past_the_end_is_refused(self, fova, file):
        result = fova("read", file.name, "--frame", "13")
        assert result.status == 1
        assert "cannot read frame 13 of r.raw: it holds frames 1 to 12" in result.err

    NOT_IMAGE_FILES = {
        "short header": (b"\x00\x00", [], "junk.fova is too short for an image file header"),
        # 12 bytes are a frame of 2 x 3 16-bit values: once read as one.
        "depth 12": (b"\x02\x03\x0c" + bytes(12), [], "(header 2 x 3, 12 bits;"),
        "depth 0": (b"\x02\x03\x00" + bytes(12), ["--info"], "(header 2 x 3, 0 bits;"),
        "depth 255": (b"\x02\x03\xff" + bytes(12), [], "(header 2 x 3, 255 bits;"),
        "no rows": (b"\x00\x03\x08" + bytes(12), ["--info"], "(header 0 x 3, 8 bits;"),
        "33 columns": (b"\x01\x21\x08" + bytes(33), [], "(header 1 x 33, 8 bits;"),
        "the frame cut short": (b"\x02\x02\x08" + bytes(7), ["--frame", "2"],
                                "cannot read frame 2 of junk.fova: it holds frames 1 to 1"),
        "no whole frame": (b"\x02\x02\x08" + bytes(3), [],
                           "cannot read frame 1 of junk.fova: it holds no whole frame"),
        "a FIFO": (FIFO, [], "junk.fova is a FIFO, not a file that can be read"),
        "a FIFO, --info": (FIFO, ["--info"], "junk.fova is a FIFO, not a file that can be read"),
    }

    @pytest.mark.parametrize("content, args, message", NOT_IMAGE_FILES.values(),
                             ids=NOT_IMAGE_FILES.keys())
    def test_what_is_no_image_file_is_refused_at_once(self, fova, tmp_path, content, args,
                                                      message):
        place(tmp_path / "junk.fova", content)
        result = fova("read", "junk.fova", *args, "--png", "out.png", timeout=20)
        assert result.status == 1
        assert message in result.err
        assert not list(tmp_path.glob("*.png"))

    def test_a_folder_is_refused(self, fova, tmp_path):
        (tmp_path / "run.fova").mkdir()
        result = fova("read", "run.fova")
        assert result.status == 2 and "directory" in result.err

    WRITE_FAILURES = {
        "a file-size limit": (lambda png: png.write_bytes(b"earlier"), 200,
                              "cannot write out.png: File too large (the file already there is "
                              "kept as it was)"),
        "a missing folder": (None, None, "cannot write no/such/out.png: No such file or directory "
                                         "(no file was made)"),
        "a symbolic link at the path": (lambda png: png.symlink_to("target.png"), None,
                                        "cannot write out.png: it is a symbolic link, not a file"),
        "a folder at the path": (lambda png: png.mkdir(), None,
                                 "cannot write out.png: it is a folder, not a file"),
    }

    @pytest.mark.parametrize("earlier, limit, message", WRITE_FAILURES.values(),
                             ids=WRITE_FAILURES.keys())
    def test_a_png_that_cannot_be_written_leaves_the_path_as_it_was(self, fova, tmp_path,
                                                                     earlier, limit, message):
        (tmp_path / "f.raw").write_bytes(b"\x08\x10\x08" + bytes(range(128)))
        (tmp_path / "target.png").write_bytes(b"the link's target")
        png = tmp_path / "out.png" if earlier else tmp_path / "no/such/out.png"
        if earlier:
            earlier(png)
        before = sorted((p.name, p.is_symlink(), p.is_file() and p.read_bytes())
                        for p in tmp_path.iterdir())
        result = fova("read", "f.raw", "--png", png.relative_to(tmp_path), file_size_limit=limit)
        assert result.status == 1, f"status {result.status} (negative: killed by a signal)"
        assert f"fova: {message}" in result.err
        # The earlier file, link or folder is untouched and no part file is left.
        assert sorted((p.name, p.is_symlink(), p.is_file() and p.read_bytes())
                      for p in tmp_path.iterdir()) == before
