"""Runs the fova program as a user would, each test in its own folder.

ctest passes FOVA_PROGRAM (the program), FOVA_BIN_DIR (the folder with the
libraries and the simulated camera module) and FOVA_INCOMPLETE_MODULE (a
module library that lacks a function). The program runs in real time except
where a test asks for --virtual-clock.
"""
import ctypes
import os
import pathlib
import resource
import struct
import subprocess
from dataclasses import dataclass

import numpy as np
import pytest

PROGRAM = os.environ.get("FOVA_PROGRAM")
BIN_DIR = pathlib.Path(os.environ.get("FOVA_BIN_DIR", "."))
INCOMPLETE_MODULE = os.environ.get("FOVA_INCOMPLETE_MODULE")


def pytest_collection_modifyitems(items):
    if PROGRAM is None:
        skip = pytest.mark.skip(reason="FOVA_PROGRAM is not set (run through ctest)")
        for item in items:
            item.add_marker(skip)


@dataclass
class Result:
    status: int
    out: str
    err: str


def clean_environment(extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("FOVASIM_")}
    env.update(extra or {})
    return env


@pytest.fixture
def fova(tmp_path):
    """fova(*args, env=None, file_size_limit=None) runs the program in
    tmp_path and gives a Result; file_size_limit (bytes) caps every file
    it writes, as `ulimit -f` does."""

    def run(*args, env=None, timeout=120, file_size_limit=None):
        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

        done = subprocess.run([PROGRAM, *map(str, args)], cwd=tmp_path, env=clean_environment(env),
                              capture_output=True, text=True, timeout=timeout,
                              preexec_fn=limit if file_size_limit is not None else None)
        return Result(done.returncode, done.stdout, done.stderr)

    return run


@pytest.fixture
def start(tmp_path):
    """start(*args) starts the program in tmp_path and gives the Popen."""
    procs = []

    def launch(*args, env=None):
        proc = subprocess.Popen([PROGRAM, *map(str, args)], cwd=tmp_path,
                                env=clean_environment(env), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        procs.append(proc)
        return proc

    yield launch
    for proc in procs:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def ok(result):
    """The result, after checking it succeeded (with its output on failure)."""
    assert result.status == 0, f"status {result.status}\n--- stdout\n{result.out}\n--- stderr\n{result.err}"
    return result


def dynamic_symbols(library, which):
    """Names of a library's dynamic symbols, read from the file: a sanitizer
    build's library cannot be loaded into the interpreter."""
    listing = subprocess.run(["nm", "-D", which, str(library)], capture_output=True, text=True,
                             check=True).stdout
    return {line.split()[-1] for line in listing.splitlines() if line.strip()}


def sim_model():
    """The simulated camera's model (its own copy in this process), for the
    values a measurement should find; None in a sanitizer build, whose module
    cannot be loaded into the interpreter (the plain build checks the values)."""
    path = BIN_DIR / "libokFrontPanel.so"
    if "__asan_init" in dynamic_symbols(path, "--undefined-only"):
        return None
    library = ctypes.CDLL(str(path))
    library.fovasim_true_dead_time_ns.restype = ctypes.c_double
    library.fovasim_gate_fraction.restype = ctypes.c_double
    return library


FIFO, FOLDER = object(), object()  # for place(): things at a path that are no file


def place(path, content):
    """Puts `content` at `path`: bytes as a file, FIFO a FIFO that no one
    writes (opening it to read would wait), FOLDER a folder."""
    if content is FIFO:
        os.mkfifo(path)
    elif content is FOLDER:
        path.mkdir()
    else:
        path.write_bytes(content)


def raw_frames(path):
    """The frames of a raw or .fova file as an array (frames, rows, cols)."""
    data = pathlib.Path(path).read_bytes()
    rows, cols, bits = data[0], data[1], data[2]
    dtype = np.uint8 if bits == 8 else np.dtype("<u2")
    values = np.frombuffer(data[3:], dtype=dtype)
    return values.reshape(-1, rows, cols)


def stamps(frames):
    """The frame indices the stamp scene writes into the first 4 bytes."""
    flat = frames.reshape(frames.shape[0], -1)
    if flat.dtype != np.uint8:
        raise ValueError("stamps are read from 8-bit frames")
    return flat[:, :4].copy().view("<u4").ravel()


def read_correlation_image(path):
    """(algorithm, curves as pixels x lags, lag axis) of a correlation image
    file, after checking its size against its counts."""
    data = path.read_bytes()
    lags, pixels, algorithm = struct.unpack_from("<3i", data)
    assert len(data) == 12 + 8 * lags * (pixels + 1)
    values = np.frombuffer(data, dtype="<f8", offset=12)
    return algorithm, values[:lags * pixels].reshape(pixels, lags), values[lags * pixels:]


def read_table(path):
    """A CSV fova writes: its `# name: value` comment lines as a dict and
    the table under them as a numpy record array (names from its header)."""
    settings, rows = {}, []
    for line in pathlib.Path(path).read_text().splitlines():
        if line.startswith("# "):
            name, colon, value = line[2:].partition(": ")
            if colon:
                settings[name] = value
        elif line:
            rows.append(line)
    table = np.genfromtxt(rows, delimiter=",", names=True, ndmin=1)
    return settings, table
