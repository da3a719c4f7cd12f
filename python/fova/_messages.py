"""The SDK's printed lines, sent to the logging module.

As soon as the library is loaded the package sets the SDK's message handler:
every line the SDK would print goes to the logger "fova" instead, "(ERROR)"
lines at ERROR, "(WARNING)" lines at WARNING and the rest (the start-up
lines of a camera, reports) at INFO. Python shows WARNING and above on
standard error until logging is configured, and hides the rest:
logging.basicConfig(level=logging.INFO) shows every line.
"""
import atexit
import contextlib
import ctypes
import logging
import threading

logger = logging.getLogger("fova")

HANDLER = ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_void_p)

_on_this_thread = threading.local()


def level_of(line):
    if line.startswith("(ERROR)"):
        return logging.ERROR
    if line.startswith("(WARNING)"):
        return logging.WARNING
    return logging.INFO


def _receive(line, _user):
    # Runs inside an SDK call: whatever happens here must not escape into C.
    try:
        text = line.decode("utf-8", "replace")
        collected = getattr(_on_this_thread, "lines", None)
        if collected is not None:
            collected.append(text)
        logger.log(level_of(text), "%s", text)
    except Exception:  # noqa: BLE001 - a broken log handler must not break the SDK call
        pass


# Kept for as long as the SDK may call it: for the life of the process.
_callback = HANDLER(_receive)


def install(set_handler):
    """Makes the SDK send its lines here; restored at exit, before the
    interpreter that runs the callback goes away."""
    set_handler(_callback, None)
    atexit.register(set_handler, HANDLER(), None)


@contextlib.contextmanager
def collected():
    """The lines the SDK prints on this thread inside the block, as a list
    (they are logged as well)."""
    previous = getattr(_on_this_thread, "lines", None)
    lines = []
    _on_this_thread.lines = lines
    try:
        yield lines
    finally:
        _on_this_thread.lines = previous
