"""fova flash and fova qrn: maintenance access on the simulated camera."""
import re
import struct

import numpy as np

from conftest import ok

SECTOR = 65536


def crafted_dead_times():
    return struct.pack("<64H", *range(300, 364))


class TestFlash:
    def test_a_table_written_to_sector_50_is_what_the_next_camera_start_reads(self, fova, tmp_path):
        flash = {"FOVASIM_FLASH": str(tmp_path / "flash.img")}
        (tmp_path / "table.bin").write_bytes(crafted_dead_times())
        result = ok(fova("flash", "write", "50", "table.bin", "--yes", env=flash))
        assert "Wrote 128 bytes of table.bin into flash sector 50 and read them back." in result.out

        ok(fova("flash", "read", "50", "--bytes", "128", "-o", "back.bin", env=flash))
        assert (tmp_path / "back.bin").read_bytes() == crafted_dead_times()
        info = ok(fova("info", "--virtual-clock", env=flash))
        assert re.search(r"Dead time: +\d+ to 363 ns", info.out)

    def test_whole_sectors_are_read(self, fova, tmp_path):
        ok(fova("flash", "read", "10", "--sectors", "2", "-o", "two.bin"))
        data = (tmp_path / "two.bin").read_bytes()
        assert data == b"\xff" * (2 * SECTOR)  # erased, outside the calibration

    def test_writing_without_a_terminal_needs_yes(self, fova, tmp_path):
        flash = {"FOVASIM_FLASH": str(tmp_path / "flash.img")}
        (tmp_path / "table.bin").write_bytes(crafted_dead_times())
        result = fova("flash", "write", "50", "table.bin", env=flash)
        assert result.status == 2
        assert "--yes" in result.err
        ok(fova("flash", "read", "50", "--bytes", "128", "-o", "back.bin", env=flash))
        assert (tmp_path / "back.bin").read_bytes() != crafted_dead_times()


class TestQrn:
    def test_bytes_land_in_the_file(self, fova, tmp_path):
        result = ok(fova("qrn", "--virtual-clock", "--bytes", "100000", "-o", "q.bin"))
        data = np.frombuffer((tmp_path / "q.bin").read_bytes(), dtype=np.uint8)
        assert data.size == 100000
        # Random bytes: every value turns up, about equally often.
        counts = np.bincount(data, minlength=256)
        assert counts.min() > 250 and counts.max() < 550
        assert "Wrote 100000 bytes of QRN data from pipe 0xA4 to q.bin" in result.out

    def test_a_pipe_without_qrn_data_fails(self, fova, tmp_path):
        result = fova("qrn", "--virtual-clock", "--pipe", "0xA0", "-o", "q.bin")
        assert result.status == 1
        assert "the QRN read from pipe 0xA0 failed (result -100)" in result.err
        assert not (tmp_path / "q.bin").exists()
