"""Checks and allocation of the numpy arrays passed to the exports.

Image32 is (height, width, 4) uint8 in B, G, R, A order, Gray8 is (height, width)
uint8 and IntPlane is (height, width) int32. Inputs may have any memory layout (a
non-contiguous one is copied first); an ``out`` array must be C-contiguous,
writeable and of exactly the dtype and shape of the result.
"""

import math
import numbers
import operator
import os
from typing import NamedTuple, Tuple, Union

import numpy as np

INT32_MAX = (1 << 31) - 1

# A PackedColor: an int 0xBBGGRR or a (red, green, blue) triple of 0..255.
Color = Union[int, Tuple[int, int, int]]
PathLike = Union[str, "os.PathLike[str]"]


class Kind(NamedTuple):
    name: str
    dtype: np.dtype
    trailing: Tuple[int, ...]  # dimensions after (height, width)

    def shape(self, width, height):
        return (height, width) + self.trailing


IMAGE32 = Kind("Image32", np.dtype(np.uint8), (4,))
GRAY8 = Kind("Gray8", np.dtype(np.uint8), ())
INT_PLANE = Kind("IntPlane", np.dtype(np.int32), ())


def address(array):
    return array.ctypes.data


def check_array(array, dtype, ndim, name):
    if not isinstance(array, np.ndarray):
        raise TypeError(f"{name} must be a numpy array, got {type(array).__name__}")
    if array.dtype != dtype:
        raise TypeError(f"{name} must have dtype {dtype}, got {array.dtype}")
    if array.ndim != ndim:
        plural = "" if ndim == 1 else "s"
        raise ValueError(f"{name} must have {ndim} dimension{plural}, got shape {array.shape}")
    for side in array.shape:
        if side > INT32_MAX:
            raise OverflowError(f"{name}: a side of {side} does not fit int32")


def check_image(array, kind, name="image"):
    check_array(array, kind.dtype, 2 + len(kind.trailing), name)
    if array.shape[2:] != kind.trailing:
        hint = ""
        if kind.trailing == (4,) and array.shape[2:] in ((3,), (4,)):
            hint = " (convert R, G, B arrays with velmora.from_rgb, OpenCV's with from_bgr)"
        raise ValueError(f"{name} must be a {kind.name} of shape (height, width"
                         f"{''.join(f', {t}' for t in kind.trailing)}), got {array.shape}"
                         + hint)


def image_input(array, kind, name="image"):
    """The array checked as a `kind` image, C-contiguous (copied if it was not)."""
    check_image(array, kind, name)
    return np.ascontiguousarray(array)


def size_of(array):
    """(width, height) of an image array."""
    return array.shape[1], array.shape[0]


def check_out(out, shape, dtype, name="out"):
    check_array(out, dtype, len(shape), name)
    if out.shape != tuple(shape):
        raise ValueError(f"{name} must have shape {tuple(shape)}, got {out.shape}")
    if not out.flags.c_contiguous:
        raise ValueError(f"{name} must be C-contiguous")
    if not out.flags.writeable:
        raise ValueError(f"{name} must be writeable")
    return out


def in_place(array, kind, out, name="image"):
    """The array the export rewrites: a copy of the input, or `out` holding the
    input's values (`out` may be the input itself)."""
    check_image(array, kind, name)
    if out is None:
        return np.array(array, order="C")
    check_out(out, array.shape, kind.dtype)
    if out is not array:
        np.copyto(out, array)
    return out


def new_output(shape, dtype, out, inputs=(), name="out"):
    """A zero-filled result array, or `out` checked for shape and layout; it must
    not overlap any input, since the exports read their inputs while writing."""
    if out is None:
        return np.zeros(shape, dtype)
    check_out(out, shape, dtype, name)
    for source in inputs:
        if source is not None and np.may_share_memory(out, source):
            raise ValueError(f"{name} must not overlap the input arrays")
    return out


def integer(value, name):
    """An integer argument as a Python int. bool is refused: True is not a width."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, got {type(value).__name__}")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, got {type(value).__name__}") from None


def real(value, name):
    """A real argument as a finite float; NaN and infinities are refused."""
    if not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number, got {type(value).__name__}")
    number = float(value)
    if not math.isfinite(number):
        raise ValueError(f"{name} must be finite, got {number}")
    return number


def side(value, name):
    """A requested output side: an integer in 0..2^31 - 1."""
    number = integer(value, name)
    if number < 0:
        raise ValueError(f"{name} must not be negative, got {number}")
    if number > INT32_MAX:
        raise OverflowError(f"{name} = {number} does not fit int32")
    return number


def int32(value, name):
    """An integer that must fit int32."""
    number = integer(value, name)
    if not -INT32_MAX - 1 <= number <= INT32_MAX:
        raise OverflowError(f"{name} = {number} does not fit int32")
    return number


def packed_color(value, name):
    """A PackedColor from an int (0xBBGGRR) or an (r, g, b) triple of 0..255."""
    if isinstance(value, (tuple, list)):
        if len(value) != 3:
            raise ValueError(f"{name} must be an int or (red, green, blue), got {value!r}")
        channels = [integer(v, name) for v in value]
        if any(not 0 <= v <= 255 for v in channels):
            raise ValueError(f"{name}: channels must lie in 0..255, got {value!r}")
        red, green, blue = channels
        return red | green << 8 | blue << 16
    return value


def window_size(value, name="window"):
    """(width, height) of a filter window from an int or a pair."""
    if isinstance(value, (tuple, list)):
        if len(value) != 2:
            raise ValueError(f"{name} must be an int or (width, height), got {value!r}")
        return value[0], value[1]
    return value, value
