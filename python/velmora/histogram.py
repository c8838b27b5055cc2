"""Histograms and equalisation."""

from typing import Optional

import numpy as np

from ._arrays import IMAGE32, address, image_input, in_place, size_of
from ._library import call

def histogram(image: np.ndarray, channel: int = 0) -> np.ndarray:
    """256-bin histogram of the weighted gray (0), red (1), green (2) or blue (3)
    levels, as a (256,) int32 array.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    source = image_input(image, IMAGE32)
    bins = np.zeros(256, np.int32)
    call("ComputeHistogram", address(source), *size_of(source), address(bins), channel)
    return bins


def _image(name, image, out):
    target = in_place(image, IMAGE32, out)
    call(name, address(target), *size_of(target))
    return target


def equalize_histogram_rgb(image: np.ndarray, *,
                           out: Optional[np.ndarray] = None) -> np.ndarray:
    """Equalises the histograms of R, G and B separately.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _image("EqualizeHistogramRgb", image, out)


def equalize_luminance(image: np.ndarray, *, out: Optional[np.ndarray] = None) -> np.ndarray:
    """Equalises the luma plane (through OpenCV); every alpha becomes 255.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _image("EqualizeLuminance", image, out)


def sharpen_unsharp_mask(image: np.ndarray, *, out: Optional[np.ndarray] = None) -> np.ndarray:
    """Unsharp mask against a 3 x 3 Gaussian blur (through OpenCV); alpha kept.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _image("SharpenUnsharpMask", image, out)
