"""The ctypes records lie exactly where a C compiler puts the header's."""
import ctypes
import os
import pathlib
import shutil
import subprocess

import pytest

from fova import _records

HEADER_DIR = pathlib.Path(__file__).resolve().parents[2] / "include"
RECORDS = {
    "FOVA_Settings": _records.Settings,
    "FOVA_Interface": _records.Interface,
    "CorrChannels": _records.CorrChannels,
    "CorrIm": _records.CorrIm,
    "FOVA_Camera": _records.Camera,
}


def c_layout(tmp_path):
    """{record: (size, {field: offset})} as the C compiler lays them out."""
    compiler = os.environ.get("CC") or shutil.which("cc") or shutil.which("gcc")
    if compiler is None or not (HEADER_DIR / "FOVA_SDK.h").is_file():
        pytest.skip("needs a C compiler and the SDK header of the source tree")
    lines = ['#include <stddef.h>', '#include <stdio.h>', '#include "FOVA_SDK.h"',
             "int main(void) {"]
    for record, structure in RECORDS.items():
        lines.append(f'printf("{record} size %zu\\n", sizeof({record}));')
        for field, _ in structure._fields_:
            lines.append(f'printf("{record} {field} %zu\\n", offsetof({record}, {field}));')
    lines += ["return 0;", "}"]
    source = tmp_path / "layout.c"
    source.write_text("\n".join(lines))
    program = tmp_path / "layout"
    subprocess.run([compiler, "-I", str(HEADER_DIR), str(source), "-o", str(program)],
                   check=True, capture_output=True)
    layout = {}
    for line in subprocess.run([str(program)], check=True, capture_output=True,
                               text=True).stdout.splitlines():
        record, field, value = line.split()
        layout.setdefault(record, {})[field] = int(value)
    return layout


def test_ctypes_records_match_the_c_header(tmp_path):
    layout = c_layout(tmp_path)
    for record, structure in RECORDS.items():
        assert ctypes.sizeof(structure) == layout[record]["size"], record
        for field, _ in structure._fields_:
            assert getattr(structure, field).offset == layout[record][field], (record, field)
