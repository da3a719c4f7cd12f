"""Live mode as an iterator of images."""
import time
from ctypes import POINTER, c_uint16

import numpy as np


class LiveImages:
    """Switches live mode on at the first image and off when closed or
    exhausted. Each image is the camera's latest, uint16 (rows, cols)."""

    def __init__(self, camera, count=None, interval=None):
        self._camera = camera
        self._remaining = count
        self._interval = interval
        self._started = False
        self._closed = False

    def __iter__(self):
        return self

    def __next__(self):
        if self._closed or self._remaining == 0:
            self.close()
            raise StopIteration
        camera = self._camera
        if not self._started:
            camera._call("FOVA_Set_Live_Mode_ON")
            self._started = True
        elif self._interval:
            time.sleep(self._interval)
        image = np.empty(camera.shape, np.uint16)
        camera._call("FOVA_Get_Live_Img", image.ctypes.data_as(POINTER(c_uint16)))
        if self._remaining is not None:
            self._remaining -= 1
        return image

    def close(self):
        """Ends live mode (once); the camera is left held with live mode off."""
        if self._started and not self._closed and not self._camera.closed:
            self._closed = True
            self._camera._call("FOVA_Set_Live_Mode_OFF")
        self._closed = True

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()
