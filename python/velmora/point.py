"""Point operations: gray conversion, binarisation, thresholds, tone, colour effects,
noise, channel means and white balance.

Every function that rewrites an image returns a new array by default and leaves its
input alone; with ``out=`` it writes into that array instead (``out=image`` works in
place) and returns it.
"""

from typing import NamedTuple

import numpy as np

from ._arrays import GRAY8, IMAGE32, address, image_input, in_place, packed_color, size_of
from ._library import call


def _run(name, image, kind, out, *options):
    target = in_place(image, kind, out)
    call(name, address(target), *size_of(target), *options)
    return target


def convert_to_gray_weighted(image, red, green, blue, *, out=None):
    """Gray from R, G, B with the given weights (normalised to sum 1), written to
    all three channels."""
    return _run("ConvertToGrayWeighted", image, IMAGE32, out, red, green, blue)


def convert_to_gray(image, *, out=None):
    """Gray with the weights 0.301, 0.586, 0.113."""
    return _run("ConvertToGray", image, IMAGE32, out)


def binarize_by_brightness(image, level=128, below=0x000000, above=0xFFFFFF, *, out=None):
    """Pixels whose (B + G + R) / 3 is below `level` become `below`, the others
    `above`. Colours are ints 0xBBGGRR or (red, green, blue) triples."""
    return _run("BinarizeByBrightness", image, IMAGE32, out, level,
                packed_color(below, "below"), packed_color(above, "above"))


def binarize_auto(image, below=0x000000, above=0xFFFFFF, *, out=None):
    """Gray conversion, an automatic (Otsu) level, then two colours."""
    return _run("BinarizeAuto", image, IMAGE32, out,
                packed_color(below, "below"), packed_color(above, "above"))


def threshold_gray(gray, level=128, below=0, above=255, *, out=None):
    """Bytes below `level` become `below`, the others `above` (low 8 bits used)."""
    return _run("ThresholdGray", gray, GRAY8, out, level, below, above)


def threshold_gray_auto(gray, below=0, above=255, *, out=None):
    """threshold_gray at an automatic (Otsu) level."""
    return _run("ThresholdGrayAuto", gray, GRAY8, out, below, above)


def adjust_channel_offsets(image, red=0, green=0, blue=0, *, out=None):
    """Adds the offsets to R, G, B, clamped to 0..255."""
    return _run("AdjustChannelOffsets", image, IMAGE32, out, red, green, blue)


def adjust_contrast(image, level, *, out=None):
    """Raises (level > 0) or lowers (level < 0) contrast; levels beyond +-127 are
    clamped."""
    return _run("AdjustContrast", image, IMAGE32, out, level)


def invert_colors(image, *, out=None):
    """R, G, B := 255 - value."""
    return _run("InvertColors", image, IMAGE32, out)


def apply_gamma(image, power, *, out=None):
    """Power-law mapping of R, G, B; `power` must be positive."""
    return _run("ApplyGamma", image, IMAGE32, out, power)


def apply_pseudo_color(image, *, out=None):
    """Maps each pixel's brightness onto the ramp cyan, blue, green, yellow, red."""
    return _run("ApplyPseudoColor", image, IMAGE32, out)


def keep_dominant_channel(image, *, out=None):
    """The largest of R, G, B becomes 255 and the others 0."""
    return _run("KeepDominantChannel", image, IMAGE32, out)


def add_random_noise(image, level, *, out=None):
    """Adds rand() % level - level / 2 to R, G, B (the C generator, seeded from the
    clock on every call)."""
    return _run("AddRandomNoise", image, IMAGE32, out, level)


def add_random_color_dots(image, level, *, out=None):
    """Replaces pixels by random colours with a probability set by `level`."""
    return _run("AddRandomColorDots", image, IMAGE32, out, level)


def auto_white_balance(image, *, out=None):
    """White balance from the channel means."""
    return _run("AutoWhiteBalance", image, IMAGE32, out)


class ChannelMeans(NamedTuple):
    red: int
    green: int
    blue: int


def channel_means(image, simple=False):
    """Means of R, G, B over the values at or above per-channel levels: level 1 when
    `simple`, else an automatic two-pass measurement."""
    source = image_input(image, IMAGE32)
    means = np.zeros(3, np.int32)
    call("ComputeChannelMeans", address(source), *size_of(source), address(means),
         1 if simple else 0)
    return ChannelMeans(*(int(v) for v in means))
