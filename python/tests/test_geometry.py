"""Resampling against the C exports."""

import ctypes

import numpy as np
import pytest

import velmora
from conftest import P, scene


class Rect(ctypes.Structure):
    _fields_ = [(side, ctypes.c_int32) for side in ("left", "top", "right", "bottom")]


def c_resize(c, export, source, width, height, stored, rect=None, start=None):
    target = np.zeros((stored[1], stored[0], 4), np.uint8) if start is None else start.copy()
    arguments = [P(source), source.shape[1], source.shape[0], P(target), width, height]
    if export == "ResizeBilinearRegion":
        arguments.append(None if rect is None else ctypes.byref(Rect(*rect)))
    assert getattr(c, export)(*arguments) == 1
    return target


# Export, requested (width, height), stored (width, height), rectangle.
CASES = [
    ("ResizeBilinear", (50, 31), (50, 31), None),
    ("ResizeBilinear", (1, 9), (2, 9), None),  # a side of 1 is raised to 2
    ("ResizeBilinear", (37, 23), (37, 23), None),
    ("ResizeBilinearRegion", (64, 40), (64, 40), None),
    ("ResizeBilinearRegion", (64, 40), (64, 40), (5, 6, 30, 20)),
    ("ResizeToFit", (60, 60), (60, 60), None),
]


@pytest.mark.parametrize("export, size, stored, rect", CASES)
def test_resampling_matches_the_c_export(c, export, size, stored, rect):
    source = scene()
    function = {"ResizeBilinear": velmora.resize_bilinear,
                "ResizeBilinearRegion": velmora.resize_bilinear_region,
                "ResizeToFit": velmora.resize_to_fit}[export]
    extra = {} if rect is None else {"rect": rect}
    expected = c_resize(c, export, source, *size, stored, rect)
    assert np.array_equal(function(source, *size, **extra), expected)
    if rect is not None:
        # A rectangle updates part of an existing destination, passed as out.
        start = scene(stored[1], stored[0], seed=3)
        expected = c_resize(c, export, source, *size, stored, rect, start)
        target = start.copy()
        assert function(source, *size, **extra, out=target) is target
        assert np.array_equal(target, expected)
