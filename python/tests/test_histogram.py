"""Histograms and equalisation against the C exports."""

import numpy as np
import pytest

import velmora
from conftest import P, check_in_place, scene


@pytest.mark.parametrize("channel", [0, 1, 2, 3])
def test_histogram_matches_the_c_export(c, image, channel):
    expected = np.full(256, -1, np.int32)
    assert c.ComputeHistogram(P(image), 37, 23, P(expected), channel) == 1
    bins = velmora.histogram(image, channel)
    assert bins.dtype == np.int32 and bins.shape == (256,)
    assert np.array_equal(bins, expected) and bins.sum() == 37 * 23


CASES = [
    (velmora.equalize_histogram_rgb, "EqualizeHistogramRgb"),
    (velmora.equalize_luminance, "EqualizeLuminance"),
    (velmora.sharpen_unsharp_mask, "SharpenUnsharpMask"),
]


@pytest.mark.parametrize("function, export", CASES, ids=[case[1] for case in CASES])
def test_equalisation_matches_the_c_export(c, function, export):
    check_in_place(c, function, {}, export, (), scene())
