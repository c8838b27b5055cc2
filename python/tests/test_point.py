"""Point operations: each Python call against the C export on the same bytes."""

import time

import numpy as np
import pytest

import velmora
from conftest import D, P, check_in_place, gray_scene, scene

# Python function, its keyword arguments, the C export, the export's arguments after
# (pixels, width, height), the image kind.
CASES = [
    (velmora.convert_to_gray_weighted, dict(red=0.5, green=0.3, blue=0.2),
     "ConvertToGrayWeighted", (D(0.5), D(0.3), D(0.2)), "image"),
    (velmora.convert_to_gray, {}, "ConvertToGray", (), "image"),
    (velmora.binarize_by_brightness, dict(level=100, below=(10, 20, 30), above=0x405060),
     "BinarizeByBrightness", (100, 0x1E140A, 0x405060), "image"),
    (velmora.binarize_auto, dict(below=0x010203, above=(250, 251, 252)),
     "BinarizeAuto", (0x010203, 0xFCFBFA), "image"),
    (velmora.threshold_gray, dict(level=90, below=7, above=200), "ThresholdGray",
     (90, 7, 200), "gray"),
    (velmora.threshold_gray_auto, dict(below=3, above=250), "ThresholdGrayAuto", (3, 250),
     "gray"),
    (velmora.adjust_channel_offsets, dict(red=40, green=-30, blue=5), "AdjustChannelOffsets",
     (40, -30, 5), "image"),
    (velmora.adjust_contrast, dict(level=-60), "AdjustContrast", (-60,), "image"),
    (velmora.adjust_contrast, dict(level=90), "AdjustContrast", (90,), "image"),
    (velmora.invert_colors, {}, "InvertColors", (), "image"),
    (velmora.apply_gamma, dict(power=2.2), "ApplyGamma", (D(2.2),), "image"),
    (velmora.apply_pseudo_color, {}, "ApplyPseudoColor", (), "image"),
    (velmora.keep_dominant_channel, {}, "KeepDominantChannel", (), "image"),
    (velmora.auto_white_balance, {}, "AutoWhiteBalance", (), "image"),
    (velmora.add_random_noise, dict(level=0), "AddRandomNoise", (0,), "image"),
    (velmora.add_random_color_dots, dict(level=0), "AddRandomColorDots", (0,), "image"),
]


@pytest.mark.parametrize("function, keywords, export, options, kind", CASES,
                         ids=[case[2] for case in CASES])
def test_matches_the_c_export(c, function, keywords, export, options, kind):
    source = scene() if kind == "image" else gray_scene()
    check_in_place(c, function, keywords, export, options, source)


@pytest.mark.parametrize("function, export", [
    (velmora.add_random_noise, "AddRandomNoise"),
    (velmora.add_random_color_dots, "AddRandomColorDots"),
])
def test_random_exports_match_within_one_clock_second(c, image, function, export):
    # Both reseed the C generator from time() on every call.
    for _ in range(3):
        second = int(time.time())
        expected = image.copy()
        assert getattr(c, export)(P(expected), image.shape[1], image.shape[0], 60) == 1
        result = function(image, 60)
        if int(time.time()) == second:
            assert np.array_equal(result, expected)
            assert not np.array_equal(result, image)
            return
    pytest.fail("the clock second changed on every attempt")


def test_channel_means_match_the_c_export(c, image):
    for simple in (False, True):
        expected = np.zeros(3, np.int32)
        assert c.ComputeChannelMeans(P(image), 37, 23, P(expected), int(simple)) == 1
        assert velmora.channel_means(image, simple=simple) == tuple(expected)


def test_inputs_of_any_layout_are_copied_first(image):
    strided = image[:, ::2]
    assert np.array_equal(velmora.invert_colors(strided),
                          velmora.invert_colors(np.ascontiguousarray(strided)))
    fortran = np.asfortranarray(image)
    assert np.array_equal(velmora.invert_colors(fortran), velmora.invert_colors(image))
