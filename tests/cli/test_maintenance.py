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


def dead_times(values):
    return struct.pack("<64H", *values)


def gate_tables(widths=None, shifts=None):
    widths = list(range(0, 1001, 10)) if widths is None else widths
    shifts = list(range(-500, 501, 10)) if shifts is None else shifts
    return struct.pack("<202h", *widths, *shifts)


def changed(values, at, value):
    values = list(values)
    values[at] = value
    return values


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
        assert re.search(r"fova: no copy of the flash, so nothing written to it: cannot write "
                         r"fova-flash-\S+\.bin: File too large", result.err)
        assert "Wrote" not in result.out
        assert flash.read(49, 3) == before
        assert list(tmp_path.glob("*fova-flash-*")) == [] and not list(tmp_path.glob(".*"))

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


DEAD_TIMES = list(range(300, 364))
WIDTHS = list(range(0, 1001, 10))
SHIFTS = list(range(-500, 501, 10))
GATE_VALUES_TXT = ("Gate OFF counts: 4.04\nDCM\tOld Gate\tNominal Gate\tPhotons\t\tNew Gate\n"
                   + "".join(f"{10 * i}\t0.00\t\t\t{i}\t\t4.04\t\t100.00\n" for i in range(101)))

# (sector, bytes, what the refusal says)
REFUSED_WRITES = {
    "short dead-time table": (50, dead_times(DEAD_TIMES)[:100],
                              "sector 50 takes the 128 bytes of the dead-time table (or a whole "
                              "sector of 65536 bytes that begins with them), not 100 bytes"),
    "dead-time table with a tail": (50, dead_times(DEAD_TIMES) + b"\0\0", "not 130 bytes"),
    "report text into sector 50": (50, GATE_VALUES_TXT.encode(),
                                   f"not {len(GATE_VALUES_TXT)} bytes"),
    "128 bytes of text into sector 50": (50, GATE_VALUES_TXT.encode()[:128],
                                         "dead-time entry 0 is 24903 ns, outside 50 to 1000 ns"),
    "dim-light dead times": (50, dead_times([10105] * 64),
                             "dead-time entry 0 is 10105 ns, outside 50 to 1000 ns"),
    "erased dead-time sector": (50, b"\xff" * SECTOR, "entry 0 is 65535 ns"),
    "zero dead time": (50, dead_times(changed(DEAD_TIMES, 0, 0)), "entry 0 is 0 ns"),
    "dead times out of order": (50, dead_times(changed(DEAD_TIMES, 20, 250)),
                                "dead-time entry 20 (250 ns) lies below entry 19 (319 ns)"),
    "dead times that never reach 200 ns": (
        50, dead_times(range(60, 124)), "the longest dead time (entry 63, 123 ns) is below 200 ns"),
    "flat dead times": (50, dead_times([400] * 63 + [403]), "stay within 3 ns of entry 0"),
    "short gate tables": (51, gate_tables()[:202], "sector 51 takes the 404 bytes"),
    "dead-time table into sector 51": (51, dead_times(DEAD_TIMES), "not 128 bytes"),
    "gate width above 100 %": (51, gate_tables(changed(WIDTHS, 50, 1200)),
                               "gate-width entry 50 is 1200 tenths of a percent, outside 0 to "
                               "1000"),
    "negative gate width": (51, gate_tables(changed(WIDTHS, 3, -1)), "gate-width entry 3 is -1"),
    "gate widths out of order": (51, gate_tables(changed(WIDTHS, 60, 100)),
                                 "gate-width entry 60 (100 tenths of a percent) lies below entry "
                                 "59"),
    "gate shift beyond its range": (51, gate_tables(shifts=changed(SHIFTS, 100, 600)),
                                    "gate-shift entry 100 is 600 tenths, outside -500 to 500"),
    "gate shifts out of order": (51, gate_tables(shifts=changed(SHIFTS, 10, -480)),
                                 "gate-shift entry 10 (-480 tenths) lies below entry 9"),
    "gate widths all zero": (51, gate_tables([0] * 101),
                             "the gate-width table does not rise: the camera would use its "
                             "entries 99 to 0"),
    "bad sector 50 inside a longer write": (49, bytes(SECTOR) + dead_times([10105] * 64),
                                            "in sector 50, dead-time entry 0 is 10105 ns"),
}


@pytest.mark.parametrize("case", REFUSED_WRITES)
def test_writes_into_the_calibration_sectors_must_carry_usable_tables(flash, tmp_path, case):
    sector, data, message = REFUSED_WRITES[case]
    before = flash.read(49, 3)
    (tmp_path / "new.bin").write_bytes(data)
    result = flash.run("flash", "write", str(sector), "new.bin", "--yes")
    assert result.status == 1, result.err
    assert message in result.err
    assert "refusing to write new.bin" in result.err and "the flash was left unchanged" in result.err
    assert flash.read(49, 3) == before
    assert flash.copies() == []


def test_usable_tables_and_whole_sector_images_are_written(flash, tmp_path):
    for name, sector, data in [("dead.bin", 50, dead_times(DEAD_TIMES)),
                               ("gate.bin", 51, gate_tables()),
                               ("sector.bin", 50, dead_times(DEAD_TIMES) + b"\xff" * (SECTOR - 128)),
                               ("free.bin", 20, GATE_VALUES_TXT.encode())]:
        (tmp_path / name).write_bytes(data)
        ok(flash.run("flash", "write", str(sector), name, "--yes"))
        assert flash.read(sector, 1)[:len(data)] == data
    assert len(flash.copies()) == 4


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
        assert "Wrote 100,000 bytes of QRN data from pipe 0xA4 to q.bin" in result.out

    def test_a_pipe_without_qrn_data_fails(self, fova, tmp_path):
        result = fova("qrn", "--virtual-clock", "--pipe", "0xA0", "-o", "q.bin")
        assert result.status == 1
        # The call, the code's text and its number.
        assert ("FOVA_Interface_AcquireQRNData (pipe 0xA0) failed: A QRN data read failed. "
                "(result -100)") in result.err
        assert not (tmp_path / "q.bin").exists()
