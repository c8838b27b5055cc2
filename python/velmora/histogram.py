"""Histograms and equalisation."""

import numpy as np

from ._arrays import IMAGE32, address, image_input, in_place, size_of
from ._library import call

def histogram(image, channel=0):
    """256-bin histogram of the weighted gray (0), red (1), green (2) or blue (3)
    levels, as a (256,) int32 array."""
    source = image_input(image, IMAGE32)
    bins = np.zeros(256, np.int32)
    call("ComputeHistogram", address(source), *size_of(source), address(bins), channel)
    return bins


def _image(name, image, out):
    target = in_place(image, IMAGE32, out)
    call(name, address(target), *size_of(target))
    return target


def equalize_histogram_rgb(image, *, out=None):
    """Equalises the histograms of R, G and B separately."""
    return _image("EqualizeHistogramRgb", image, out)


def equalize_luminance(image, *, out=None):
    """Equalises the luma plane (through OpenCV); every alpha becomes 255."""
    return _image("EqualizeLuminance", image, out)


def sharpen_unsharp_mask(image, *, out=None):
    """Unsharp mask against a 3 x 3 Gaussian blur (through OpenCV); alpha kept."""
    return _image("SharpenUnsharpMask", image, out)
