"""fova flash and fova qrn: maintenance access on the simulated camera."""
import re
import struct
import zlib

import numpy as np
import pytest

from conftest import ok

SECTOR = 65536
COPY_HEADER = 64


def crafted_dead_times():
    return struct.pack("<64H", *range(300, 364))


class Flash:
    """The simulated camera's flash, kept in a file between the runs of a test."""

    def __init__(self, fova, folder):
        self.fova, self.folder = fova, folder
        self.env = {"FOVASIM_FLASH": str(folder / "flash.img")}

    def run(self, *args, **kwargs):
        return self.fova(*args, env=self.env, **kwargs)

    def read(self, first=50, sectors=2):
        ok(self.run("flash", "read", str(first), "--sectors", str(sectors), "-o", "now.bin"))
        return (self.folder / "now.bin").read_bytes()

    def copies(self, folder=None):
        return sorted((folder or self.folder).glob("fova-flash-*.bin"))


@pytest.fixture
def flash(fova, tmp_path):
    flash = Flash(fova, tmp_path)
    flash.read()  # the flash file now holds the factory calibration
    return flash


def parse_copy(path):
    """(serial, first sector, sectors, sector bytes) of a copy, after checking
    its header as the user guide describes it."""
    data = path.read_bytes()
    magic, version, first, count, zero, crc = struct.unpack_from("<8sHHHHI", data)
    serial = data[32:64].rstrip(b"\0").decode()
    assert (magic, version, zero) == (b"FOVAFLSH", 1, 0)
    assert len(data) == COPY_HEADER + count * SECTOR
    assert zlib.crc32(data[COPY_HEADER:]) == crc
    return serial, first, count, data[COPY_HEADER:]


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

    def test_a_write_saves_the_sectors_first_and_restore_puts_them_back(self, flash, tmp_path):
        factory = flash.read(49, 3)
        (tmp_path / "table.bin").write_bytes(crafted_dead_times())
        result = ok(flash.run("flash", "write", "50", "table.bin", "--yes"))
        (copy,) = flash.copies()
        assert re.fullmatch(r"fova-flash-FOVA0001-\d{8}T\d{6}Z-s50\.bin", copy.name)
        assert f"Saved flash sector 50 as {copy.name}" in result.out
        assert result.out.index("Saved flash") < result.out.index("Wrote 128 bytes")
        assert parse_copy(copy) == ("FOVA0001", 50, 1, factory[SECTOR:2 * SECTOR])
        assert flash.read(50, 1)[:128] == crafted_dead_times()

        result = ok(flash.run("flash", "restore", copy.name, "--yes"))
        assert f"Restored flash sector 50 from {copy.name}" in result.out
        assert flash.read(49, 3) == factory
        # The restore saved what it replaced: the crafted table, restorable in turn.
        (undo,) = [c for c in flash.copies() if c != copy]
        assert parse_copy(undo)[3][:128] == crafted_dead_times()

    def test_a_write_over_several_sectors_saves_them_all(self, flash, tmp_path):
        before = flash.read(49, 3)
        image = bytearray(before)
        image[0:4] = b"\x01\x02\x03\x04"  # sector 49 is maintenance space
        (tmp_path / "three.bin").write_bytes(image)
        result = ok(flash.run("flash", "write", "49", "three.bin", "--yes"))
        (copy,) = flash.copies()
        assert copy.name.endswith("-s49-51.bin") and copy.name in result.out
        assert parse_copy(copy)[1:] == (49, 3, before)
        assert flash.read(49, 3) == image

    def test_a_copy_that_cannot_be_written_stops_the_write(self, flash, tmp_path):
        before = flash.read(49, 3)
        (tmp_path / "table.bin").write_bytes(crafted_dead_times())
        # The copy of one sector is 64 bytes longer than the limit.
        result = flash.run("flash", "write", "50", "table.bin", "--yes", file_size_limit=SECTOR)
        assert result.status == 1
        assert re.search(r"fova: cannot write the copy of the flash fova-flash-\S+\.bin\.part: "
                         r"File too large", result.err)
        assert "Wrote" not in result.out
        assert flash.read(49, 3) == before
        assert list(tmp_path.glob("fova-flash-*")) == []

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


def other_serial(copy):
    data = bytearray(copy)
    data[32:64] = b"FOVA0002".ljust(32, b"\0")
    return bytes(data)


def damaged(copy):
    data = bytearray(copy)
    data[COPY_HEADER + 5] ^= 0x40
    return bytes(data)


# (how the file is made from a good copy, what the refusal says)
REFUSED_RESTORES = {
    "no copy at all": (lambda copy: crafted_dead_times(), "is no copy of flash sectors made by fova"),
    "cut short": (lambda copy: copy[:-1],
                  f"holds {COPY_HEADER + SECTOR - 1} bytes, but a copy of sector 50 holds "
                  f"{COPY_HEADER + SECTOR}"),
    "a byte too many": (lambda copy: copy + b"\0", "but a copy of sector 50 holds"),
    "damaged": (damaged, "is damaged: its sector bytes do not match their checksum"),
    "another format": (lambda copy: copy[:8] + b"\x02\x00" + copy[10:], "format 2"),
    "sectors beyond the flash": (lambda copy: copy[:10] + struct.pack("<H", 64) + copy[12:],
                                 "names sectors outside the flash (1 from sector 64)"),
    "another module": (other_serial,
                       "is a copy of the flash of module FOVA0002, not of this module (FOVA0001)"),
}


@pytest.mark.parametrize("case", REFUSED_RESTORES)
def test_restore_takes_only_intact_copies_of_this_module(flash, tmp_path, case):
    make, message = REFUSED_RESTORES[case]
    (tmp_path / "table.bin").write_bytes(crafted_dead_times())
    ok(flash.run("flash", "write", "50", "table.bin", "--yes"))
    (copy,) = flash.copies()
    (tmp_path / "suspect.bin").write_bytes(make(copy.read_bytes()))
    before = flash.read(49, 3)
    result = flash.run("flash", "restore", "suspect.bin", "--yes")
    assert result.status == 1, result.err
    assert message in result.err
    assert flash.read(49, 3) == before
    assert flash.copies() == [copy]


def test_restore_without_a_terminal_needs_yes(flash, tmp_path):
    (tmp_path / "table.bin").write_bytes(crafted_dead_times())
    ok(flash.run("flash", "write", "50", "table.bin", "--yes"))
    (copy,) = flash.copies()
    result = flash.run("flash", "restore", copy.name)
    assert result.status == 2 and "--yes" in result.err
    assert flash.read(50, 1)[:128] == crafted_dead_times()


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
