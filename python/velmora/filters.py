"""Region copies and neighbourhood filters.

Filters rewrite a copy of the image by default (``out=image`` works in place).
Elements whose window leaves the image keep their values.
"""

from typing import Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

from ._arrays import (GRAY8, IMAGE32, address, image_input, in_place, new_output, side,
                      size_of, window_size)
from ._library import call


def _copy_region(name, image, kind, left, top, width, height, out):
    source = image_input(image, kind)
    target = new_output(kind.shape(side(width, "width"), side(height, "height")),
                        kind.dtype, out, (source,))
    call(name, address(source), *size_of(source), address(target), left, top, width, height)
    return target


def copy_region(image: np.ndarray, left: int, top: int, width: int, height: int, *,
                out: Optional[np.ndarray] = None) -> np.ndarray:
    """The Image32 rectangle of `width` x `height` pixels at (left, top), which must
    lie inside the image.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _copy_region("CopyRegion32", image, IMAGE32, left, top, width, height, out)


def copy_region_gray(gray: np.ndarray, left: int, top: int, width: int, height: int, *,
                     out: Optional[np.ndarray] = None) -> np.ndarray:
    """copy_region for a Gray8 image.

    Takes a Gray8: one byte a pixel, (height, width) uint8."""
    return _copy_region("CopyRegion8", gray, GRAY8, left, top, width, height, out)


def convolve(image: np.ndarray, kernel: npt.ArrayLike, divisor: float = 1.0, *,
             out: Optional[np.ndarray] = None) -> np.ndarray:
    """Correlates B, G, R, A with `kernel` (a 2-D array of odd sides of at least 3,
    any real dtype, converted to float64) and divides by `divisor`; stores the low 8
    bits of the truncated quotient."""
    weights = np.ascontiguousarray(kernel, dtype=np.float64)
    if weights.ndim != 2:
        raise ValueError(f"kernel must be a 2-D array, got shape {weights.shape}")
    if not np.isfinite(weights).all():
        raise ValueError("kernel must hold finite numbers (no NaN or infinity)")
    target = in_place(image, IMAGE32, out)
    rows, columns = weights.shape
    call("ConvolveKernel", address(target), *size_of(target), address(weights), rows,
         columns, divisor)
    return target


def _window_filter(name, image, kind, size, out):
    window_width, window_height = window_size(size)
    target = in_place(image, kind, out)
    call(name, address(target), *size_of(target), window_width, window_height)
    return target


def median_filter(image: np.ndarray, window: Union[int, Tuple[int, int]] = (3, 3), *,
                  out: Optional[np.ndarray] = None) -> np.ndarray:
    """Median of an odd window (an int or (width, height)) smaller than the image,
    per byte lane including alpha.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _window_filter("MedianFilter32", image, IMAGE32, window, out)


def mean_filter(image: np.ndarray, window: Union[int, Tuple[int, int]] = (3, 3), *,
                out: Optional[np.ndarray] = None) -> np.ndarray:
    """Truncated mean of an odd window smaller than the image, per byte lane.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _window_filter("MeanFilter32", image, IMAGE32, window, out)


def median_filter_gray(gray: np.ndarray, window: Union[int, Tuple[int, int]] = (3, 3), *,
                       out: Optional[np.ndarray] = None) -> np.ndarray:
    """Median of an odd window smaller than a Gray8 image.

    Takes a Gray8: one byte a pixel, (height, width) uint8."""
    return _window_filter("MedianFilterGray", gray, GRAY8, window, out)


def gaussian_blur(gray: np.ndarray, sigma: float = 1.4, *,
                  out: Optional[np.ndarray] = None) -> np.ndarray:
    """Separable Gaussian blur of a Gray8 image with standard deviation `sigma`; the
    ceil(3 sigma) rows at the top and bottom keep their values.

    Takes a Gray8: one byte a pixel, (height, width) uint8."""
    target = in_place(gray, GRAY8, out)
    call("GaussianBlurGray", address(target), *size_of(target), sigma)
    return target
