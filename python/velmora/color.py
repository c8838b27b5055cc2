"""HSI and luma colour spaces, whole images and single pixels.

HSI pixels hold S, I, H (0..240) in the B, G, R slots; luma pixels hold V, U, Y.
Alpha is kept. Whole-image functions follow the package's ``out=`` convention.
"""

from typing import Optional

import numpy as np

from ._arrays import IMAGE32, address, check_array, check_out, in_place, size_of
from ._library import call


def _image(name, image, out):
    target = in_place(image, IMAGE32, out)
    call(name, address(target), *size_of(target))
    return target


def rgb_to_hsi(image: np.ndarray, *, out: Optional[np.ndarray] = None) -> np.ndarray:
    """RGB to hue, saturation, intensity on 0..240 scales.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _image("ConvertRgbToHsi", image, out)


def hsi_to_rgb(image: np.ndarray, *, out: Optional[np.ndarray] = None) -> np.ndarray:
    """HSI back to RGB.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _image("ConvertHsiToRgb", image, out)


def rgb_to_yuv(image: np.ndarray, *, out: Optional[np.ndarray] = None) -> np.ndarray:
    """RGB to luma and colour differences.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _image("ConvertRgbToYuv", image, out)


def yuv_to_rgb(image: np.ndarray, *, out: Optional[np.ndarray] = None) -> np.ndarray:
    """Luma and colour differences back to RGB.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _image("ConvertYuvToRgb", image, out)


def _pixel(name, pixel, out):
    check_array(pixel, np.uint8, 1, "pixel")
    if pixel.shape != (4,):
        raise ValueError(f"pixel must have shape (4,) (B, G, R, A), got {pixel.shape}")
    if out is None:
        out = pixel.copy()
    else:
        check_out(out, (4,), np.uint8)
        if out is not pixel:
            out[...] = pixel
    # The export reads every source byte before it writes, so one pixel serves as
    # both source and destination.
    call(name, address(out), address(out))
    return out


def rgb_pixel_to_hsi(pixel: np.ndarray, *, out: Optional[np.ndarray] = None) -> np.ndarray:
    """One (4,) uint8 pixel RGB to HSI; byte 3 is copied from the input.

    Takes one (4,) pixel in B, G, R, A order (an HSI pixel: S, I, H in the B, G, R slots)."""
    return _pixel("ConvertRgbPixelToHsi", pixel, out)


def hsi_pixel_to_rgb(pixel: np.ndarray, *, out: Optional[np.ndarray] = None) -> np.ndarray:
    """One (4,) uint8 pixel HSI to RGB; byte 3 is copied from the input.

    Takes one (4,) pixel in B, G, R, A order (an HSI pixel: S, I, H in the B, G, R slots)."""
    return _pixel("ConvertHsiPixelToRgb", pixel, out)
