"""HSI and luma conversions against the C exports."""

import numpy as np
import pytest

import velmora
from conftest import P, check_in_place, scene

CASES = [
    (velmora.rgb_to_hsi, "ConvertRgbToHsi"),
    (velmora.hsi_to_rgb, "ConvertHsiToRgb"),
    (velmora.rgb_to_yuv, "ConvertRgbToYuv"),
    (velmora.yuv_to_rgb, "ConvertYuvToRgb"),
]


@pytest.mark.parametrize("function, export", CASES, ids=[case[1] for case in CASES])
def test_images_match_the_c_export(c, function, export):
    check_in_place(c, function, {}, export, (), scene())


@pytest.mark.parametrize("function, export", [
    (velmora.rgb_pixel_to_hsi, "ConvertRgbPixelToHsi"),
    (velmora.hsi_pixel_to_rgb, "ConvertHsiPixelToRgb"),
])
def test_pixels_match_the_c_export(c, function, export):
    for pixel in scene(4, 4).reshape(-1, 4):
        expected = pixel.copy()
        assert getattr(c, export)(P(pixel), P(expected)) == 1
        assert np.array_equal(function(pixel), expected)  # alpha copied from the input
        target = np.full(4, 9, np.uint8)
        assert function(pixel, out=target) is target and np.array_equal(target, expected)
        view = pixel.copy()
        function(view, out=view)
        assert np.array_equal(view, expected)
