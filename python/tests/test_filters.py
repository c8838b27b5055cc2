"""Region copies and neighbourhood filters against the C exports."""

import numpy as np
import pytest

import velmora
from conftest import D, P, check_in_place, gray_scene, scene

SHARPEN = np.array([[0, -1, 0], [-1, 5, -1], [0, -1, 0]], np.float64)
WIDE = np.arange(15, dtype=np.float64).reshape(3, 5) - 7  # 3 rows, 5 columns

# Python function, keyword arguments, C export, its arguments after the image and
# its sizes, the image kind.
CASES = [
    (velmora.convolve, dict(kernel=SHARPEN), "ConvolveKernel", (P(SHARPEN), 3, 3, D(1.0)),
     "image"),
    (velmora.convolve, dict(kernel=WIDE.tolist(), divisor=4), "ConvolveKernel",
     (P(WIDE), 3, 5, D(4.0)), "image"),
    (velmora.median_filter, dict(window=(5, 3)), "MedianFilter32", (5, 3), "image"),
    (velmora.mean_filter, dict(window=3), "MeanFilter32", (3, 3), "image"),
    (velmora.median_filter_gray, dict(window=(3, 7)), "MedianFilterGray", (3, 7), "gray"),
    (velmora.gaussian_blur, dict(sigma=1.2), "GaussianBlurGray", (D(1.2),), "gray"),
]


@pytest.mark.parametrize("function, keywords, export, options, kind", CASES,
                         ids=[case[2] for case in CASES])
def test_filters_match_the_c_export(c, function, keywords, export, options, kind):
    check_in_place(c, function, keywords, export, options,
                   scene() if kind == "image" else gray_scene())


@pytest.mark.parametrize("function, export, source", [
    (velmora.copy_region, "CopyRegion32", scene()),
    (velmora.copy_region_gray, "CopyRegion8", gray_scene()),
])
def test_region_copies_match_the_c_export(c, function, export, source):
    # (left, top, width, height), the last one ending at both far edges.
    for left, top, width, height in [(3, 2, 10, 7), (0, 0, 1, 1), (20, 10, 17, 13)]:
        expected = np.zeros((height, width) + source.shape[2:], np.uint8)
        assert getattr(c, export)(P(source), 37, 23, P(expected), left, top, width,
                                  height) == 1
        assert np.array_equal(function(source, left, top, width, height), expected)
        target = np.zeros_like(expected)
        assert function(source, left, top, width, height, out=target) is target
        assert np.array_equal(target, expected)
