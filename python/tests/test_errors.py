"""Result codes become exceptions that carry the SDK's own message; the
library is found where the package says it looks, and a library that is not
the SDK is refused as it loads. No camera."""
import ctypes
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import fova
from fova._library import PROTOTYPES
from fova.errors import Result

LABEL = "FOVA_Some_Operation"


def print_error_code(library, capfd, code):
    """What the SDK's PrintErrorCode writes to standard output for `code`."""
    libc = ctypes.CDLL(None)
    stdout = ctypes.c_void_p.in_dll(libc, "stdout")
    print_code = library.dll.PrintErrorCode
    print_code.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    print_code.restype = None
    capfd.readouterr()
    print_code(stdout, LABEL.encode(), code)
    libc.fflush(None)
    return capfd.readouterr().out


@pytest.mark.parametrize("code", [c for c in Result if c != Result.OK] + [-19, 1])
def test_the_message_is_the_line_the_sdk_prints(library, capfd, code):
    printed = print_error_code(library, capfd, code)
    message = library.message(code, LABEL)
    if printed:
        assert printed == message + "\n"
    else:  # codes the SDK has no text for still get a readable one
        assert message.startswith(f"(ERROR) {LABEL}: ") and "%" not in message
        assert len(message) > len(f"(ERROR) {LABEL}: ") + 10


FAMILIES = {
    fova.NoDeviceError: ["NO_DEVICE", "UNSUPPORTED_INTERFACE", "FPGA_CONFIG_FAILED",
                         "DEVICE_NOT_READY", "LIBRARY_MISSING", "FIRMWARE_MISMATCH",
                         "LOW_POWER", "TOO_MUCH_LIGHT"],
    fova.TransferError: ["TRANSFER_FAILED", "PIPE_READ_FAILED", "MEMORY_FULL"],
    fova.OutOfRangeError: ["OUT_OF_RANGE", "TOO_FEW_IMAGES"],
    fova.InvalidOperationError: ["INVALID_OPERATION"],
    fova.FileError: ["FILE_CREATE_FAILED", "FILE_READ_FAILED"],
    fova.OutOfMemoryError: ["OUT_OF_MEMORY"],
    fova.FovaError: ["EMPTY_BUFFER", "NULL_POINTER"],
}
BUILTIN = {fova.OutOfRangeError: ValueError, fova.FileError: OSError,
           fova.OutOfMemoryError: MemoryError}


def test_every_code_has_its_family():
    assert sorted(n for names in FAMILIES.values() for n in names) == sorted(
        c.name for c in Result if c != Result.OK)
    for family, names in FAMILIES.items():
        for name in names:
            error = fova.errors.make_error(Result[name], LABEL, f"(ERROR) {LABEL}: text")
            assert type(error) is family, name
            assert isinstance(error, BUILTIN.get(family, fova.FovaError)), name
            assert (error.code, error.function, str(error)) == (Result[name], LABEL,
                                                                f"(ERROR) {LABEL}: text")


def test_a_failing_sdk_call_raises_with_what_it_printed(library, tmp_path, capfd):
    capfd.readouterr()
    with pytest.raises(OSError) as caught:  # a FileError is an OSError too
        fova.read_frame(tmp_path / "none.fova", 1)
    error = caught.value
    assert isinstance(error, fova.FileError)
    assert (error.code, error.function) == (Result.FILE_READ_FAILED,
                                            "FOVA_ReadFOVAFileFormatImage")
    assert capfd.readouterr().out == error.message + "\n"


def test_one_library_per_process(library, tmp_path):
    assert fova.load_library() is library
    with pytest.raises(RuntimeError):
        fova.load_library(tmp_path / "libFOVA.so")


def run_python(code, env, cwd):
    environment = {k: v for k, v in os.environ.items()
                   if k not in ("FOVA_LIBRARY", "FOVA_MODULE_DIR", "PYTHONPATH")}
    environment.update(env)
    return subprocess.run([sys.executable, "-c", code], env=environment, cwd=cwd,
                          capture_output=True, text=True, timeout=60)


def sdk_lacking(tmp_path, function):
    """A library with every function of the SDK but `function`, all of them
    stubs: it is loaded, never called."""
    compiler = os.environ.get("CC") or shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.skip("needs a C compiler")
    source = tmp_path / "sdk.c"
    source.write_text("".join(f"int {name}(void) {{ return 0; }}\n"
                              for name in PROTOTYPES if name != function))
    library = tmp_path / "libFOVA.so"
    subprocess.run([compiler, "-shared", "-fPIC", str(source), "-o", str(library)],
                   check=True, capture_output=True)
    return library


REFUSED = [
    pytest.param(lambda tmp_path: tmp_path / "libFOVA.so", [], id="no such file"),
    pytest.param(lambda tmp_path: fova.sim.module_path(),
                 ["is not the FOVA SDK library", "FOVA_Constr", "more"],
                 id="the camera module library"),
    pytest.param(lambda tmp_path: sdk_lacking(tmp_path, "FOVA_StreamCorr_Frames"),
                 ["is not the FOVA SDK library: it does not define FOVA_StreamCorr_Frames\n"],
                 id="an SDK lacking one function"),
]


@pytest.mark.parametrize("make_path, said", REFUSED)
def test_a_library_that_is_not_the_sdk_fails_to_load_naming_it(library, tmp_path,
                                                               make_path, said):
    package_root = pathlib.Path(fova.__file__).parents[1]
    path = make_path(tmp_path)
    done = run_python("import fova; fova.load_library()",
                      {"FOVA_LIBRARY": str(path), "PYTHONPATH": str(package_root)}, tmp_path)
    assert done.returncode != 0
    assert f"OSError: {path}" in done.stderr
    for words in said:
        assert words in done.stderr


def test_an_installed_package_finds_the_library_and_module_beside_it(library, tmp_path):
    libdir = tmp_path / "prefix" / "lib"
    shutil.copytree(pathlib.Path(fova.__file__).parent, libdir / "fova" / "python" / "fova",
                    ignore=shutil.ignore_patterns("__pycache__"))
    shutil.copy(library.path, libdir / "libFOVA.so")
    (libdir / "fova" / "sim").mkdir()
    shutil.copy(fova.sim.module_path(), libdir / "fova" / "sim" / "libokFrontPanel.so")
    done = run_python("import fova, fova._locate as l; lib = fova.load_library();"
                      "print(lib.path); print(l.find_module_dir(lib.path))",
                      {"PYTHONPATH": str(libdir / "fova" / "python")}, tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == [str(libdir / "libFOVA.so"), str(libdir / "fova" / "sim")]
