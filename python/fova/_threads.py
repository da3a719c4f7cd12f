"""How many threads the SDK's analysis runs on: one setting for the whole
process, shared by every camera and stream correlation."""
import ctypes

from ._convert import c_int
from ._library import load_library


def set_threads(n):
    """Runs the analysis (mean, deviation and correlation images, stream
    correlation) on at most `n` threads; 0, the default, uses every
    processor this process may run on, 1 starts none. The results are the
    same for every count."""
    load_library().call("FOVA_Set_Threads", c_int(n, 32, "thread count"))


def get_threads():
    """The number of threads the analysis uses now."""
    count = ctypes.c_int32()
    load_library().call("FOVA_Get_Threads", ctypes.byref(count))
    return count.value
