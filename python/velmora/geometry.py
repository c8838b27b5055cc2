"""Resampling of Image32 arrays into new arrays (or ``out=``)."""

import ctypes
from typing import Optional, Tuple

import numpy as np

from ._arrays import IMAGE32, address, image_input, int32, new_output, side, size_of
from ._library import call


class ResizeRect(ctypes.Structure):
    _fields_ = [("left", ctypes.c_int32), ("top", ctypes.c_int32),
                ("right", ctypes.c_int32), ("bottom", ctypes.c_int32)]


def resize_bilinear(image: np.ndarray, width: int, height: int, *,
                    out: Optional[np.ndarray] = None) -> np.ndarray:
    """Integer bilinear resampling to `width` x `height`. A side of 1 is raised to
    2, so the result (and `out`) has the raised size.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    source = image_input(image, IMAGE32)
    width, height = side(width, "width"), side(height, "height")
    shape = IMAGE32.shape(2 if width == 1 else width, 2 if height == 1 else height)
    target = new_output(shape, IMAGE32.dtype, out, (source,))
    call("ResizeBilinear", address(source), *size_of(source), address(target), width, height)
    return target


def resize_bilinear_region(image: np.ndarray, width: int, height: int,
                           rect: Optional[Tuple[int, int, int, int]] = None, *,
                           out: Optional[np.ndarray] = None) -> np.ndarray:
    """Single-precision bilinear resampling of B, G, R to `width` x `height` (all
    sides 2..8192). With `rect` = (left, top, right, bottom), inclusive, only that
    part of the destination is updated: pass the image to update as `out`.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    source = image_input(image, IMAGE32)
    width, height = side(width, "width"), side(height, "height")
    target = new_output(IMAGE32.shape(width, height), IMAGE32.dtype, out, (source,))
    region = None
    if rect is not None:
        if len(rect) != 4:
            raise ValueError(f"rect must be (left, top, right, bottom), got {rect!r}")
        region = ctypes.byref(ResizeRect(*(int32(v, "rect") for v in rect)))
    call("ResizeBilinearRegion", address(source), *size_of(source), address(target),
         width, height, region)
    return target


def resize_to_fit(image: np.ndarray, width: int, height: int, *,
                  out: Optional[np.ndarray] = None) -> np.ndarray:
    """Aspect-preserving resampling centred in a `width` x `height` frame between
    black bars; every byte of the frame is written and every alpha is 0.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    source = image_input(image, IMAGE32)
    width, height = side(width, "width"), side(height, "height")
    target = new_output(IMAGE32.shape(width, height), IMAGE32.dtype, out, (source,))
    call("ResizeToFit", address(source), *size_of(source), address(target), width, height)
    return target
