"""fova stream and fova live, in real time on the simulated camera."""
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


def stream_files(folder, base):
    return sorted(folder.glob(f"{base}*.fova"), key=lambda p: (len(p.name), p.name))


class TestStream:
    def test_a_frame_count_gives_exactly_that_many_consecutive_frames(self, fova, tmp_path):
        result = ok(fova("stream", *STAMPED, "--frames", "3000", "-o", "run"))
        [file] = stream_files(tmp_path, "run")
        frames = raw_frames(file)
        assert frames.shape == (3000, 32, 32)
        np.testing.assert_array_equal(stamps(frames), np.arange(3000))
        assert "Streamed 3000 frames (3.1 MB)" in result.out
        # The progress line: elapsed, frames, MB/s, camera memory, files.
        assert re.search(r"\d+\.\d s +\d+ frames +[0-9.]+ MB/s +camera memory [0-9.]+ MB "
                         r"\(\d+ %\) +1 file", result.err)

    def test_ctrl_c_stops_cleanly_leaving_whole_frames(self, start, fova, tmp_path):
        proc = start("stream", *STAMPED, "--duration", "60", "-o", "cut")
        # Without a terminal the progress comes as a line a second.
        for line in proc.stderr:
            if re.search(r" [1-9]\d* frames", line):
                break
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=20)
        assert proc.returncode == 0, err
        assert "(stopped by Ctrl-C)" in out
        [file] = stream_files(tmp_path, "cut")
        assert (file.stat().st_size - 3) % 1024 == 0
        frames = raw_frames(file)
        assert 0 < len(frames) < 60 * 10000
        np.testing.assert_array_equal(stamps(frames), np.arange(len(frames)))
        last = ok(fova("read", "cut.fova", "--frame", str(len(frames))))
        assert f"cut.fova frame {len(frames)}: 32 x 32 pixels" in last.out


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

    def test_ctrl_c_ends_the_view_with_live_mode_off(self, start):
        proc = start("live", "--rows", "1:2", "--cols", "1:2")
        for line in proc.stdout:
            if line.startswith("image 2 "):
                break
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=20)
        assert proc.returncode == 0, err
        assert re.search(r"Live view ended after \d+ images \(interrupted\); live mode is off\.", out)


@pytest.mark.skipif(shutil.which("tmux") is None, reason="tmux is not installed")
class TestLiveInTerminal:
    """The live view in a real terminal: tmux runs it, its screen is read back."""

    # A server of its own, so that no one else's tmux is touched.
    TMUX = ["tmux", "-L", f"fova-test-{os.getpid()}"]

    @pytest.fixture
    def session(self, tmp_path):
        script = tmp_path / "run.sh"
        script.write_text(f"cd '{tmp_path}'\n'{PROGRAM}' live --scene pattern\n"
                          f"echo \"exit status $?\"\nsleep 60\n")
        env = {**os.environ, "TERM": "xterm-256color"}
        subprocess.run(self.TMUX + ["new-session", "-d", "-s", "live", "-x", "100", "-y", "30",
                                    "sh", str(script)], check=True, env=env)
        yield "live"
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
