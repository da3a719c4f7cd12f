"""Where the SDK library and the module library are.

The SDK library (libFOVA.so) is looked for, in this order: the path given to
fova.load_library(); $FOVA_LIBRARY; next to the package as installed
(<libdir>/fova/python/fova -> <libdir>/libFOVA.so); the build tree of the
repository the package sits in (build/bin/libFOVA.so); the system's library
path (ctypes.util.find_library).

The module library (libokFrontPanel.so, the simulated camera module or the
vendor's) is loaded by the SDK from the working directory while a camera
opens. Its directory is: the one given to fova.Camera(module_dir=...); the
working directory when it holds the module; $FOVA_MODULE_DIR; the directory
of the SDK library that was loaded (the build tree keeps both in bin/); the
installed simulated module (<libdir>/fova/sim).
"""
import ctypes.util
import os
import pathlib
import sys

PACKAGE_DIR = pathlib.Path(__file__).resolve().parent
LIBRARY_NAME = "libFOVA.dylib" if sys.platform == "darwin" else "libFOVA.so"


def library_candidates():
    """Default places of the SDK library, best first (the explicit path and
    $FOVA_LIBRARY are taken before these)."""
    libdir = PACKAGE_DIR.parent.parent.parent
    repository = PACKAGE_DIR.parent.parent
    yield libdir / LIBRARY_NAME
    yield repository / "build" / "bin" / LIBRARY_NAME
    found = ctypes.util.find_library("FOVA")
    if found:
        yield found


def find_library(path=None):
    """The SDK library to load: a path, or a name the dynamic loader finds."""
    if path is not None:
        return os.fspath(path)
    from_environment = os.environ.get("FOVA_LIBRARY")
    if from_environment:
        return from_environment
    for candidate in library_candidates():
        if not isinstance(candidate, pathlib.Path) or candidate.is_file():
            return os.fspath(candidate)
    raise FileNotFoundError(
        f"{LIBRARY_NAME} not found: set FOVA_LIBRARY, build the SDK into build/ or install it")


def module_file_name(library_path):
    """The module library file the loaded flavour of the SDK asks for."""
    macos = sys.platform == "darwin" or "FOVA_SDK" in os.path.basename(str(library_path))
    return "libokFrontPanel.dylib" if macos else "libokFrontPanel.so"


def find_module_dir(library_path, module_dir=None):
    """The absolute directory to enter while a camera opens. Where the
    process has not loaded the module library yet and none of the places
    holds it, NoDeviceError (LIBRARY_MISSING) names the places looked in
    and how to choose one, before the SDK is asked to open anything."""
    name = module_file_name(library_path)
    loaded = loaded_module_path()
    if module_dir is not None:
        chosen = pathlib.Path(module_dir).resolve()
        if not loaded and not (chosen / name).is_file():
            raise _module_missing(name, [chosen], "module_dir")
        return chosen
    candidates = [pathlib.Path.cwd()]
    if os.environ.get("FOVA_MODULE_DIR"):
        candidates.append(pathlib.Path(os.environ["FOVA_MODULE_DIR"]))
    if os.path.isabs(str(library_path)):
        library_dir = pathlib.Path(os.path.abspath(library_path)).parent
        candidates += [library_dir, library_dir / "fova" / "sim"]
    for candidate in candidates:
        if (candidate / name).is_file():
            return candidate.resolve()
    if loaded:  # the SDK keeps the one it has
        return pathlib.Path.cwd()
    raise _module_missing(name, candidates, None)


def _module_missing(name, places, given):
    from .errors import NoDeviceError, Result

    where = ", ".join(str(place) for place in places)
    if given:
        how = ("give the folder that holds it as module_dir, or leave module_dir out to "
               "look in the usual places")
    else:
        how = ("give its folder as fova.Camera(module_dir=...) or in $FOVA_MODULE_DIR; "
               "without a camera, the simulated module is built into the SDK's bin/ folder")
    return NoDeviceError(Result.LIBRARY_MISSING, "Camera",
                         f"(ERROR) Camera: the camera module library {name} was not found "
                         f"(looked in {where}); {how}.")


def loaded_module_path(name="libokFrontPanel"):
    """The module library this process has loaded already, or None.

    Opening that same file again gives the same instance, which is what the
    simulator controls must talk to.
    """
    try:
        with open("/proc/self/maps", encoding="utf-8", errors="replace") as maps:
            for line in maps:
                fields = line.split(None, 5)
                if len(fields) == 6 and os.path.basename(fields[5].strip()).startswith(name):
                    return fields[5].strip()
    except OSError:
        pass
    return None
