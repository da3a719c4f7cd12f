"""Result codes become exceptions that carry the SDK's own message; the
library is found where the package says it looks, and a library that is not
the SDK is refused as it loads. No camera."""
import ast
import ctypes
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

import fova
from fova._library import LABELS, PROTOTYPES
from fova.errors import Result
from conftest import printed_line

LABEL = "FOVA_Some_Operation"
HEADER = pathlib.Path(__file__).resolve().parents[2] / "include" / "FOVA_SDK.h"


def header_codes():
    """{name without RES_: value} of the header's result codes."""
    text = HEADER.read_text()
    body = text[text.index("typedef enum FOVA_Result"):text.index("} FOVA_Result;")]
    return {name: int(value) for name, value in re.findall(r"\bRES_(\w+)\s*=\s*(-?\d+)", body)}


def header_labels():
    """{function: label} of the operations the header says print their
    failures under another name."""
    labels = {}
    for comment, name in re.findall(r"/\*((?:(?!\*/).)*)\*/\s*FOVA_API[^(;]*?\b(\w+)\s*\(",
                                    HEADER.read_text(), re.DOTALL):
        printed = re.search(r'printed as\s+"(\w+)"', comment)
        if printed:
            labels[name] = printed.group(1)
    return labels


CODES = header_codes()


def own_message(library, code):
    """FOVA_Result_Message(code) through this test's own binding, with LABEL
    for its %s; None when the SDK has no message for the code."""
    function = ctypes.CDLL(library.path).FOVA_Result_Message
    function.argtypes, function.restype = [ctypes.c_int], ctypes.c_char_p
    text = function(code)
    return None if text is None else text.decode().replace("%s", LABEL)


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


def test_result_holds_exactly_the_header_codes():
    assert len(CODES) >= 20
    assert {code.name: int(code) for code in Result} == CODES


@pytest.mark.parametrize("code", sorted(CODES.values()) + [-19, 1],
                         ids=[f"RES_{Result(v).name}" for v in sorted(CODES.values())]
                         + ["below the codes", "positive"])
def test_every_code_raises_with_the_message_of_the_library(library, capfd, code):
    error = library.error(code, LABEL)
    assert (error.code, error.function) == (code, LABEL)
    message = own_message(library, code)
    printed = print_error_code(library, capfd, code)
    if message is not None:
        assert message.endswith("\n") and LABEL in message
        assert error.message == str(error) == message[:-1]
        assert printed == message
    else:  # codes the SDK has no text for still get a readable one
        assert printed == ""
        assert error.message.startswith(f"(ERROR) {LABEL}: ") and "%" not in error.message
        assert len(error.message) > len(f"(ERROR) {LABEL}: ") + 10
        # a code of the header is described, only an unknown one is a bare number
        assert (f"result code {code}" in error.message) == (code not in CODES.values())


def test_no_message_of_the_library_is_written_into_the_package(library):
    literals = []
    for source in pathlib.Path(fova.__file__).parent.glob("*.py"):
        literals += [node.value for node in ast.walk(ast.parse(source.read_text()))
                     if isinstance(node, ast.Constant) and isinstance(node.value, str)]
    messages = {name: own_message(library, code) for name, code in CODES.items()}
    assert sum(message is not None for message in messages.values()) >= 15
    for name, message in messages.items():
        if message is not None:
            text = message.split(": ", 1)[1].strip()
            assert not any(text in literal for literal in literals), name


def null_arguments(function):
    """Arguments of an SDK function for a call with a NULL handle."""
    pointers = (ctypes._Pointer, ctypes.c_char_p, ctypes.c_void_p)
    return [None if issubclass(kind, pointers) else 1 for kind in PROTOTYPES[function][1]]


def test_the_operations_printed_under_another_label_are_those_of_the_header():
    assert header_labels() == LABELS


@pytest.mark.parametrize("function, label", sorted(header_labels().items()))
def test_an_operation_printed_under_another_label_raises_with_that_line(library, caplog,
                                                                         function, label):
    caplog.clear()
    with pytest.raises(fova.FovaError) as caught:
        library.call(function, *null_arguments(function))
    error = caught.value
    assert (error.code, error.function) == (Result.NULL_POINTER, function)
    assert error.message.startswith(f"(ERROR) {label}: ")
    printed_line(caplog, error)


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


def test_a_failing_sdk_call_raises_with_what_it_printed(library, tmp_path, caplog):
    caplog.clear()
    with pytest.raises(OSError) as caught:  # a FileError is an OSError too
        fova.read_frame(tmp_path / "none.fova", 1)
    error = caught.value
    assert isinstance(error, fova.FileError)
    assert (error.code, error.function) == (Result.FILE_READ_FAILED,
                                            "FOVA_ReadFOVAFileFormatImage")
    printed_line(caplog, error)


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


@pytest.mark.parametrize("module_dir", [None, "empty"], ids=["nowhere", "module_dir"])
def test_a_missing_module_library_says_where_it_was_looked_for(library, tmp_path, module_dir):
    """The SDK library alone in a folder, no module library anywhere: the
    open is refused before the SDK tries, naming the places and the way
    to choose one, instead of the SDK's two unrelated lines."""
    alone = tmp_path / "lib"
    alone.mkdir()
    (tmp_path / "empty").mkdir()
    shutil.copy(library.path, alone / "libFOVA.so")
    given = "" if module_dir is None else f"module_dir={str(tmp_path / module_dir)!r}"
    done = run_python("import fova\n"
                      "try:\n"
                      f"    fova.Camera({given})\n"
                      "except fova.NoDeviceError as error:\n"
                      "    print('code', error.code.name); print(error)\n",
                      {"FOVA_LIBRARY": str(alone / "libFOVA.so"),
                       "PYTHONPATH": str(pathlib.Path(fova.__file__).parents[1])}, tmp_path)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == "code LIBRARY_MISSING"
    assert "libokFrontPanel.so was not found" in lines[1]
    if module_dir is None:
        assert f"looked in {tmp_path}, {alone}, {alone / 'fova' / 'sim'})" in lines[1]
        assert "module_dir=" in lines[1] and "$FOVA_MODULE_DIR" in lines[1]
    else:
        assert f"looked in {tmp_path / 'empty'})" in lines[1] and "as module_dir" in lines[1]
    assert len(lines) == 2  # nothing from the SDK: "DLL could not be loaded." is not printed


def test_the_code_of_an_error_is_a_result(library):
    assert library.error(-6, LABEL).code is Result.OUT_OF_RANGE
    unknown = library.error(-19, LABEL)
    assert type(unknown.code) is int and unknown.code == -19 and unknown.result is None
