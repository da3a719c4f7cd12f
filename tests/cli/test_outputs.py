"""No acquisition is lost to its output: fova checks every file it will write
before it opens the camera, never replaces a file or a stream set unless
told to, and a stream that fails stops with an error that says what it kept.

The small and the read-only disks are tmpfs mounts in a user and mount
namespace of the program's own (unshare), which needs no privilege and
which nothing else sees; where namespaces are not allowed those cases skip.
"""
import shutil
import subprocess

import numpy as np
import pytest

from conftest import INCOMPLETE_MODULE, PROGRAM, clean_environment, ok, raw_frames, stamps

# 8-bit frames of 100 us: 10,000 frames and 10 MB a second.
STAMPED = ["--scene", "stamp", "--advanced", "-e", "5000"]
OPENED = "running on the simulated camera"  # said once the camera module is chosen

# Each command with the option that names its output, the suffix of the name
# given to it and that of the file it makes of the name.
COMMANDS = {
    "snap": (["snap", "--virtual-clock", "-n", "10", "-o"], ".tif", ".tif"),
    "stream": (["stream", *STAMPED, "-n", "10", "-o"], "", ".fova"),
    "correlate": (["correlate", "--virtual-clock", "-n", "300", "-o"], ".corr", ".corr"),
    "stream --correlate": (["stream", *STAMPED, "-n", "10", "--correlate", "--corr-output"],
                           ".corr", ".corr"),
}


# Each fault: what it sets up in the test's folder, the name it gives, and
# what fova must say, from the file that name makes.
def missing_folder(tmp_path, file):
    return "no/such/out", (f"cannot write no/such/out{file}: its folder no/such does not exist "
                           "(No such file or directory)")


def folder_is_a_file(tmp_path, file):
    (tmp_path / "plain").write_text("a file")
    return "plain/out", (f"cannot write plain/out{file}: its folder plain is not a folder "
                         "(Not a directory)")


def folder_takes_no_files(tmp_path, file):
    # sysfs refuses new files even to root, whom permissions do not stop;
    # the reason is the system's own.
    with pytest.raises(OSError) as refused:
        open("/sys/fova-probe", "x")
    return "/sys/out", (f"cannot write /sys/out{file}: no file can be created in its folder "
                        f"/sys: {refused.value.strerror}")


def output_is_a_folder(tmp_path, file):
    (tmp_path / f"out{file}").mkdir()
    return "out", f"cannot write out{file}: it is a folder (Is a directory)"


def output_exists(tmp_path, file):
    (tmp_path / f"out{file}").write_bytes(b"earlier")
    if file == ".fova":
        return "out", "the stream set out is on disk already (out.fova); give another base name"
    return "out", f"out{file} exists; give another name, or --overwrite to replace it"


FAULTS = [missing_folder, folder_is_a_file, folder_takes_no_files, output_is_a_folder,
          output_exists]


@pytest.mark.parametrize("fault", FAULTS, ids=[f.__name__.replace("_", " ") for f in FAULTS])
@pytest.mark.parametrize("args, given_suffix, file_suffix", COMMANDS.values(), ids=COMMANDS.keys())
def test_an_output_that_cannot_be_written_is_refused_before_the_camera_opens(
        fova, tmp_path, args, given_suffix, file_suffix, fault):
    name, message = fault(tmp_path, file_suffix)
    before = {p: p.read_bytes() if p.is_file() else None for p in tmp_path.rglob("*")}
    result = fova(*args, name + given_suffix)
    assert result.status == 1, result.err
    assert f"fova: {message}" in result.err
    assert OPENED not in result.err
    after = {p: p.read_bytes() if p.is_file() else None for p in tmp_path.rglob("*")}
    assert after == before


def test_stats_files_already_there_are_refused_before_the_camera_opens(fova, tmp_path):
    (tmp_path / "s_std.csv").write_text("earlier")
    result = fova("snap", "--virtual-clock", "-n", "3", "--stats", "-o", "s.raw")
    assert result.status == 1
    assert "s_std.csv exists" in result.err and OPENED not in result.err
    assert not (tmp_path / "s.raw").exists()
    assert (tmp_path / "s_std.csv").read_text() == "earlier"


def test_overwrite_replaces_the_files_of_a_snap(fova, tmp_path):
    for name in ("s.raw", "s_mean.csv", "s_std.csv", "s_mean.png"):
        (tmp_path / name).write_bytes(b"earlier")
    ok(fova("snap", "--virtual-clock", "-n", "3", "--stats", "--overwrite", "-o", "s.raw"))
    assert raw_frames(tmp_path / "s.raw").shape == (3, 32, 32)
    assert np.loadtxt(tmp_path / "s_mean.csv", delimiter=",").shape == (32, 32)
    assert (tmp_path / "s_mean.png").read_bytes().startswith(b"\x89PNG")


def write_stamped_set(tmp_path, names, first_stamp):
    """Files of 8-bit 32 x 32 frames whose stamps count on from first_stamp."""
    stamp = first_stamp
    for name in names:
        frames = np.zeros((5, 1024), np.uint8)
        frames[:, :4] = np.arange(stamp, stamp + 5, dtype="<u4")[:, None].view(np.uint8)
        (tmp_path / name).write_bytes(bytes([32, 32, 8]) + frames.tobytes())
        stamp += 5


def test_an_earlier_set_is_refused_and_overwrite_removes_it_with_its_roll_over_files(
        fova, tmp_path):
    # The earlier run rolled over twice; a file of it went missing between.
    write_stamped_set(tmp_path, ["run.fova", "run2.fova", "run4.fova"], 1000)
    # Not of the set: another base, a number with a leading zero.
    write_stamped_set(tmp_path, ["runx.fova", "run07.fova"], 5000)
    earlier = {p.name: p.read_bytes() for p in tmp_path.iterdir()}

    refused = fova("stream", *STAMPED, "-n", "300", "-o", "run")
    assert refused.status == 1 and OPENED not in refused.err
    assert "the stream set run is on disk already (run.fova, run2.fova, run4.fova)" in refused.err
    assert {p.name: p.read_bytes() for p in tmp_path.iterdir()} == earlier

    result = ok(fova("stream", *STAMPED, "-n", "300", "-o", "run", "--overwrite"))
    assert "Removed the earlier stream set: run.fova, run2.fova, run4.fova" in result.out
    assert sorted(p.name for p in tmp_path.iterdir()) == ["run.fova", "run.fova.json", "run07.fova",
                                                          "runx.fova"]
    np.testing.assert_array_equal(stamps(raw_frames(tmp_path / "run.fova")), np.arange(300))
    for name in ("runx.fova", "run07.fova"):
        assert (tmp_path / name).read_bytes() == earlier[name]
    # The set read back is the new recording alone.
    read = ok(fova("correlate", "run.fova", "--frame-time", "1e-4", "-o", "run.corr"))
    assert "Correlated 300 frames" in read.out


@pytest.fixture
def small_disk(tmp_path):
    """small_disk(*args, size="1m", read_only=False) runs fova with
    tmp_path/disk a tmpfs of that size; what is left on it is copied to
    tmp_path/kept before the mount goes away with the program."""
    if shutil.which("unshare") is None:
        pytest.skip("unshare is not installed")
    (tmp_path / "disk").mkdir()
    (tmp_path / "kept").mkdir()
    script = ('mount -t tmpfs -o "$1" fova-test disk || exit 97; shift; '
              '"$@"; status=$?; cp -R disk/. kept/; exit $status')

    def run(*args, size="1m", read_only=False):
        options = f"size={size}" + (",ro" if read_only else "")
        done = subprocess.run(["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                               script, "sh", options, PROGRAM, *map(str, args)],
                              cwd=tmp_path, env=clean_environment(None), capture_output=True,
                              text=True, timeout=120)
        if done.returncode == 97 or "unshare failed" in done.stderr:
            pytest.skip(f"no tmpfs in a namespace of its own here: {done.stderr.strip()}")
        return done

    return run


def test_a_snap_larger_than_the_free_space_is_refused_before_the_camera_opens(small_disk,
                                                                               tmp_path):
    # 2000 frames of 32 x 32 16-bit pixels: 4.1 MB of pixels and the pages.
    done = small_disk("snap", "--virtual-clock", "-n", "2000", "-o", "disk/s.tif")
    assert done.returncode == 1
    assert ("fova: not enough free space for disk/s.tif: it takes about 4.6 MB, the file system "
            "of disk has 1.0 MB free (No space left on device)") in done.stderr
    assert OPENED not in done.stderr
    # A raw snap that fits is taken.
    fits = small_disk("snap", "--virtual-clock", "-n", "200", "-o", "disk/s.raw")
    assert fits.returncode == 0, fits.stderr
    assert raw_frames(tmp_path / "kept" / "s.raw").shape == (200, 32, 32)


def test_a_read_only_disk_is_refused_before_the_camera_opens(small_disk):
    done = small_disk("stream", *STAMPED, "-n", "10", "-o", "disk/run", read_only=True)
    assert done.returncode == 1
    assert ("cannot write disk/run.fova: no file can be created in its folder disk: "
            "Read-only file system") in done.stderr
    assert OPENED not in done.stderr


def test_a_stream_that_fills_the_disk_warns_first_and_keeps_whole_frames(small_disk, tmp_path):
    done = small_disk("stream", *STAMPED, "-t", "5", "-o", "disk/run")
    assert done.returncode == 1
    assert "fova: WARNING: the free space in disk (1.0 MB) holds only about 0.1 s" in done.stderr
    kept = raw_frames(tmp_path / "kept" / "run.fova")
    assert 0 < len(kept) <= 1024
    np.testing.assert_array_equal(stamps(kept), np.arange(len(kept)))
    assert f"kept {len(kept):,} frames in disk/run.fova" in done.stderr
    assert "FOVA_Get_Memory failed: Unable to create a file." in done.stderr


@pytest.mark.parametrize("duration, fault, reasons, frames_before", [
    # An SDK that cannot tell a lost camera from a quiet one ends on the
    # silence instead.
    (["-t", "6"], ["--unplug-after", "0.5"],
     ["FOVA_Get_Memory failed: ", "the camera delivered no data for"], 1),
    # The silence counts from the last data, not from the start.
    (["-n", "1000000"], ["--stall-after", "2.5"], ["the camera delivered no data for 2."], 24000),
], ids=["unplugged during -t", "stalled during -n"])
def test_a_camera_lost_mid_stream_ends_it_with_an_error_saying_what_was_kept(
        fova, tmp_path, duration, fault, reasons, frames_before):
    result = fova("stream", *STAMPED, *duration, *fault, "-o", "run", timeout=60)
    assert result.status == 1, result.err
    assert any(f"fova: the stream failed: {reason}" in result.err for reason in reasons), result.err
    kept = raw_frames(tmp_path / "run.fova")
    assert len(kept) >= frames_before
    np.testing.assert_array_equal(stamps(kept), np.arange(len(kept)))
    assert f"kept {len(kept):,} frames in run.fova" in result.err
    assert "The stream failed after" in result.out
    assert f"run.fova  {len(kept):,} frames of 32 x 32 pixels, 8-bit" in result.out


@pytest.mark.skipif(INCOMPLETE_MODULE is None, reason="FOVA_INCOMPLETE_MODULE is not set")
def test_the_camera_faults_need_the_simulated_camera(fova, tmp_path):
    vendor = tmp_path / "vendor"
    vendor.mkdir()
    shutil.copy(INCOMPLETE_MODULE, vendor / "libokFrontPanel.so")
    for option in ("--unplug-after", "--stall-after"):
        result = fova("stream", "--module-dir", "vendor", option, "1", "-o", "run")
        assert result.status == 2
        assert f"{option} needs the simulated camera module" in result.err
    assert not (tmp_path / "run.fova").exists()
