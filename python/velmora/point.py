"""Point operations: gray conversion, binarisation, thresholds, tone, colour effects,
noise, channel means and white balance.

Every function that rewrites an image returns a new array by default and leaves its
input alone; with ``out=`` it writes into that array instead (``out=image`` works in
place) and returns it.
"""

from typing import NamedTuple, Optional

import numpy as np

from ._arrays import (GRAY8, IMAGE32, Color, address, image_input, in_place, packed_color,
                      size_of)
from ._library import call


def _run(name, image, kind, out, *options):
    target = in_place(image, kind, out)
    call(name, address(target), *size_of(target), *options)
    return target


def convert_to_gray_weighted(image: np.ndarray, red: float, green: float, blue: float, *,
                             out: Optional[np.ndarray] = None) -> np.ndarray:
    """Gray from R, G, B with the given weights (normalised to sum 1), written to
    all three channels.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _run("ConvertToGrayWeighted", image, IMAGE32, out, red, green, blue)


def convert_to_gray(image: np.ndarray, *, out: Optional[np.ndarray] = None) -> np.ndarray:
    """Gray with the weights 0.301, 0.586, 0.113.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _run("ConvertToGray", image, IMAGE32, out)


def binarize_by_brightness(image: np.ndarray, level: int = 128, below: Color = 0x000000,
                           above: Color = 0xFFFFFF, *,
                           out: Optional[np.ndarray] = None) -> np.ndarray:
    """Pixels whose (B + G + R) / 3 is below `level` become `below`, the others
    `above`. Colours are ints 0xBBGGRR or (red, green, blue) triples.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _run("BinarizeByBrightness", image, IMAGE32, out, level,
                packed_color(below, "below"), packed_color(above, "above"))


def binarize_auto(image: np.ndarray, below: Color = 0x000000, above: Color = 0xFFFFFF, *,
                  out: Optional[np.ndarray] = None) -> np.ndarray:
    """Gray conversion, an automatic (Otsu) level, then two colours.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _run("BinarizeAuto", image, IMAGE32, out,
                packed_color(below, "below"), packed_color(above, "above"))


def threshold_gray(gray: np.ndarray, level: int = 128, below: int = 0, above: int = 255, *,
                   out: Optional[np.ndarray] = None) -> np.ndarray:
    """Bytes below `level` become `below`, the others `above` (low 8 bits used).

    Takes a Gray8: one byte a pixel, (height, width) uint8."""
    return _run("ThresholdGray", gray, GRAY8, out, level, below, above)


def threshold_gray_auto(gray: np.ndarray, below: int = 0, above: int = 255, *,
                        out: Optional[np.ndarray] = None) -> np.ndarray:
    """threshold_gray at an automatic (Otsu) level.

    Takes a Gray8: one byte a pixel, (height, width) uint8."""
    return _run("ThresholdGrayAuto", gray, GRAY8, out, below, above)


def adjust_channel_offsets(image: np.ndarray, red: int = 0, green: int = 0, blue: int = 0, *,
                           out: Optional[np.ndarray] = None) -> np.ndarray:
    """Adds the offsets to R, G, B, clamped to 0..255.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _run("AdjustChannelOffsets", image, IMAGE32, out, red, green, blue)


def adjust_contrast(image: np.ndarray, level: int, *,
                    out: Optional[np.ndarray] = None) -> np.ndarray:
    """Raises (level > 0) or lowers (level < 0) contrast; levels beyond +-127 are
    clamped.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _run("AdjustContrast", image, IMAGE32, out, level)


def invert_colors(image: np.ndarray, *, out: Optional[np.ndarray] = None) -> np.ndarray:
    """R, G, B := 255 - value.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _run("InvertColors", image, IMAGE32, out)


def apply_gamma(image: np.ndarray, power: float, *,
                out: Optional[np.ndarray] = None) -> np.ndarray:
    """Power-law mapping of R, G, B; `power` must be positive.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _run("ApplyGamma", image, IMAGE32, out, power)


def apply_pseudo_color(image: np.ndarray, *, out: Optional[np.ndarray] = None) -> np.ndarray:
    """Maps each pixel's brightness onto the ramp cyan, blue, green, yellow, red.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _run("ApplyPseudoColor", image, IMAGE32, out)


def keep_dominant_channel(image: np.ndarray, *,
                          out: Optional[np.ndarray] = None) -> np.ndarray:
    """The largest of R, G, B becomes 255 and the others 0.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _run("KeepDominantChannel", image, IMAGE32, out)


def add_random_noise(image: np.ndarray, level: int, *,
                     out: Optional[np.ndarray] = None) -> np.ndarray:
    """Adds rand() % level - level / 2 to R, G, B (the C generator, seeded from the
    clock on every call).

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _run("AddRandomNoise", image, IMAGE32, out, level)


def add_random_color_dots(image: np.ndarray, level: int, *,
                          out: Optional[np.ndarray] = None) -> np.ndarray:
    """Replaces pixels by random colours with a probability set by `level`.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _run("AddRandomColorDots", image, IMAGE32, out, level)


def auto_white_balance(image: np.ndarray, *, out: Optional[np.ndarray] = None) -> np.ndarray:
    """White balance from the channel means.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    return _run("AutoWhiteBalance", image, IMAGE32, out)


class ChannelMeans(NamedTuple):
    red: int
    green: int
    blue: int


def channel_means(image: np.ndarray, simple: bool = False) -> ChannelMeans:
    """Means of R, G, B over the values at or above per-channel levels: level 1 when
    `simple`, else an automatic two-pass measurement.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    source = image_input(image, IMAGE32)
    means = np.zeros(3, np.int32)
    call("ComputeChannelMeans", address(source), *size_of(source), address(means),
         1 if simple else 0)
    return ChannelMeans(*(int(v) for v in means))
