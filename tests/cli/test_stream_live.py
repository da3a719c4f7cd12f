"""fova stream and fova live, in real time on the simulated camera."""
import json
import os
import re
import shutil
import signal
import subprocess
import time

import numpy as np
import pytest

from conftest import PROGRAM, ok, raw_frames, stamps

# The stamp scene writes each frame's index into its first bytes; 8-bit
# frames of 100 us: 10,000 frames and 10 MB a second.
STAMPED = ["--scene", "stamp", "--advanced", "-e", "5000"]


# The signals that stop a recording cleanly, the exit status after it, and
# the name the program gives each.
STOPS = [(signal.SIGINT, 130, "SIGINT (Ctrl-C)"), (signal.SIGTERM, 143, "SIGTERM")]


def stream_files(folder, base):
    return sorted(folder.glob(f"{base}*.fova"), key=lambda p: (len(p.name), p.name))


class TestStream:
    def test_a_frame_count_gives_exactly_that_many_consecutive_frames(self, fova, tmp_path):
        result = ok(fova("stream", *STAMPED, "--frames", "3000", "-o", "run"))
        [file] = stream_files(tmp_path, "run")
        frames = raw_frames(file)
        assert frames.shape == (3000, 32, 32)
        np.testing.assert_array_equal(stamps(frames), np.arange(3000))
        assert "Streamed 3,000 frames (300.00 ms at 100.00 us each, 3.1 MB)" in result.out
        # The frames drained past the count are cut off, and the manifest
        # says what is left, so readers find the set as recorded.
        manifest = json.loads((tmp_path / "run.fova.json").read_text())
        assert manifest["frames"] == 3000 and manifest["complete"] is True
        assert [(f["name"], f["frames"], f["bytes"]) for f in manifest["files"]] == [
            ("run.fova", 3000, file.stat().st_size)]
        info = ok(fova("read", "--info", "run.fova"))
        assert "WARNING" not in info.err.upper(), info.err
        # The progress line: elapsed, frames, MB/s, camera memory, files.
        assert re.search(r"\d+\.\d s +\d+ frames +[0-9.]+ MB/s +camera memory [0-9.]+ MB "
                         r"\(\d+ %\) +1 file", result.err)

    @pytest.mark.parametrize("sig, status, name", STOPS, ids=[n for _, _, n in STOPS])
    def test_a_signal_stops_cleanly_keeping_whole_frames(self, start, fova, tmp_path, sig,
                                                         status, name):
        proc = start("stream", *STAMPED, "--duration", "60", "-o", "cut")
        # Without a terminal the progress comes as a line a second.
        for line in proc.stderr:
            if re.search(r" [1-9]\d* frames", line):
                break
        proc.send_signal(sig)
        out, err = proc.communicate(timeout=20)
        assert proc.returncode == status, err
        assert f"(stopped by {name})" in out
        [file] = stream_files(tmp_path, "cut")
        assert (file.stat().st_size - 3) % 1024 == 0
        frames = raw_frames(file)
        assert 0 < len(frames) < 60 * 10000
        np.testing.assert_array_equal(stamps(frames), np.arange(len(frames)))
        assert f"fova: stopped by {name}; the {len(frames):,} frames recorded until then are kept" in err
        last = ok(fova("read", "cut.fova", "--frame", str(len(frames))))
        assert f"cut.fova frame {len(frames)}: 32 x 32 pixels" in last.out
        manifest = json.loads((tmp_path / "cut.fova.json").read_text())
        assert manifest["complete"] is True and manifest["frames"] == len(frames)

    def test_a_killed_recording_leaves_a_manifest_that_says_it_is_not_complete(
            self, start, tmp_path):
        proc = start("stream", *STAMPED, "--duration", "60", "-o", "killed")
        drains = 0
        for line in proc.stderr:  # a progress line a second, after the drains
            drains += bool(re.search(r" [1-9]\d* frames", line))
            if drains == 2:
                break
        proc.kill()
        proc.communicate(timeout=20)
        manifest = json.loads((tmp_path / "killed.fova.json").read_text())
        assert manifest["complete"] is False and manifest["stopped_utc"] is None
        [file] = stream_files(tmp_path, "killed")
        [listed] = manifest["files"]
        # The last complete manifest: every frame it lists is on the disk, whole.
        assert listed["name"] == "killed.fova" and listed["frames"] == manifest["frames"] > 0
        assert listed["bytes"] == 3 + 1024 * listed["frames"] <= file.stat().st_size
        frames = raw_frames(file)[:listed["frames"]]
        np.testing.assert_array_equal(stamps(frames), np.arange(listed["frames"]))

    # Frame periods: 100 us (8-bit), 20.74 us (normal mode, 16-bit).
    @pytest.mark.parametrize("args, seconds, frames", [
        (STAMPED, 0.25, 2500),
        (STAMPED, 1.30001, 13000),
        (["--scene", "stamp"], 0.5, round(0.5 / 20.74e-6)),
    ])
    def test_a_duration_keeps_exactly_the_frames_of_that_time(self, fova, tmp_path, args,
                                                             seconds, frames):
        result = ok(fova("stream", "--virtual-clock", *args, "-t", seconds, "-o", "timed"))
        [file] = stream_files(tmp_path, "timed")
        kept = raw_frames(file)
        assert len(kept) == frames
        if kept.dtype == np.uint8:
            np.testing.assert_array_equal(stamps(kept), np.arange(frames))
        assert f"Streamed {frames:,} frames" in result.out
        # The last progress line comes after the last drain: it began within
        # one drain interval (--poll 0.1 s and the camera's 0.2 s per drain)
        # of the frames kept, and took its own 0.2 s.
        drained = [float(m) for m in re.findall(r"^ *([0-9.]+) s +\d+ frames", result.err, re.M)]
        assert drained and drained[-1] <= seconds + (0.1 + 0.2) + 0.2 + 0.05

    def test_a_folder_takes_a_set_named_for_the_time(self, fova, tmp_path):
        for output in ("data/", "data"):
            ok(fova("stream", "--virtual-clock", "-n", "10", "-o", output))
        every = sorted(p.name for p in (tmp_path / "data").iterdir())
        names = [name for name in every if name.endswith(".fova")]
        assert every == sorted(names + [name + ".json" for name in names]), every
        assert len(names) == 2, names
        stamp = r"\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d"
        assert all(re.fullmatch(stamp + r"(-\d+)?\.fova", name) for name in names), names
        assert all(len(raw_frames(tmp_path / "data" / name)) == 10 for name in names)
        assert not list(tmp_path.glob("**/.fova"))


class TestLiveWithoutTerminal:
    def test_prints_plain_frames_and_switches_live_mode_off(self, fova):
        result = ok(fova("live", "--images", "3", "--rows", "1:4", "--cols", "1:6", "--rate", "20"))
        *blocks, end = result.out.strip().split("\n\n")
        assert len(blocks) == 3
        for number, block in enumerate(blocks, start=1):
            header, *rows = block.splitlines()
            assert header.startswith(f"image {number} ")
            counts = np.array([[int(v) for v in row.split()] for row in rows])
            assert counts.shape == (4, 6)
            assert f"mean {counts.mean():.2f} min {counts.min()} max {counts.max()}" in header
        assert end == "Live view ended after 3 images; live mode is off."

    @pytest.mark.parametrize("sig, status, name", STOPS, ids=[n for _, _, n in STOPS])
    def test_a_signal_ends_the_view_with_live_mode_off(self, start, sig, status, name):
        proc = start("live", "--rows", "1:2", "--cols", "1:2")
        for line in proc.stdout:
            if line.startswith("image 2 "):
                break
        proc.send_signal(sig)
        out, err = proc.communicate(timeout=20)
        assert proc.returncode == status, err
        assert re.search(rf"Live view ended after \d+ images \(stopped by {re.escape(name)}\); "
                         r"live mode is off\.", out)
        assert f"fova: live view stopped by {name}" in err


@pytest.mark.skipif(shutil.which("tmux") is None, reason="tmux is not installed")
class TestLiveInTerminal:
    """The live view in a real terminal: tmux runs it, its screen is read back."""

    # A server of its own, so that no one else's tmux is touched.
    TMUX = ["tmux", "-L", f"fova-test-{os.getpid()}"]

    def open_session(self, tmp_path, columns, lines):
        script = tmp_path / "run.sh"
        script.write_text(f"cd '{tmp_path}'\n'{PROGRAM}' live --scene pattern\n"
                          f"echo \"exit status $?\"\nsleep 60\n")
        env = {**os.environ, "TERM": "xterm-256color"}
        subprocess.run(self.TMUX + ["new-session", "-d", "-s", "live", "-x", str(columns), "-y",
                                    str(lines), "sh", str(script)], check=True, env=env)
        return "live"

    @pytest.fixture
    def session(self, tmp_path):
        yield self.open_session(tmp_path, 100, 30)
        subprocess.run(self.TMUX + ["kill-server"], check=False)

    @pytest.fixture
    def narrow_session(self, tmp_path):
        yield self.open_session(tmp_path, 30, 30)
        subprocess.run(self.TMUX + ["kill-server"], check=False)

    def screen(self, name, escapes=False):
        command = self.TMUX + ["capture-pane", "-p", "-t", name] + (["-e"] if escapes else [])
        return subprocess.run(command, check=True, capture_output=True, text=True).stdout

    def wait_for(self, name, text, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            shown = self.screen(name)
            if text in shown:
                return shown
            time.sleep(0.2)
        pytest.fail(f"{text!r} never appeared; the screen:\n{self.screen(name)}")

    def test_draws_the_heatmap_and_q_leaves_live_mode_off(self, session):
        shown = self.wait_for(session, "images/s")
        rows = [line for line in shown.splitlines() if line.startswith("\u2580")]
        assert len(rows) == 16 and all(line.rstrip() == "\u2580" * 32 for line in rows)
        # Colours follow the counts: the pattern's gradient and spot need many.
        colours = set(re.findall(r"\x1b\[38;2;(\d+;\d+;\d+)m", self.screen(session, escapes=True)))
        assert len(colours) > 10
        assert re.search(r"^\d+ \u2580{32} \d+$", shown, re.M), "the colour bar with its range"

        subprocess.run(self.TMUX + ["send-keys", "-t", session, "q"], check=True)
        shown = self.wait_for(session, "exit status")
        assert "live mode is off." in shown
        assert "exit status 0" in shown
        # The view was redrawn in place, not scrolled: one heatmap on screen.
        assert len([line for line in shown.splitlines() if line.startswith("\u2580")]) == 16

    def test_a_narrow_terminal_shows_the_image_binned_without_wrapping(self, narrow_session):
        shown = self.wait_for(narrow_session, "q: quit")
        # 32 columns do not fit 30: blocks of 2 x 2 pixels, 16 cells wide in
        # 8 lines; a wrapped line would leave a stub of 2 cells.
        rows = [line.rstrip() for line in shown.splitlines() if line.startswith("\u2580")]
        assert rows == ["\u2580" * 16] * 8, shown
        assert re.search(r"^\d+ \u2580{16} \d+$", shown, re.M), shown
        assert "images/s" in shown
        subprocess.run(self.TMUX + ["send-keys", "-t", narrow_session, "q"], check=True)
        assert "exit status 0" in self.wait_for(narrow_session, "exit status")
