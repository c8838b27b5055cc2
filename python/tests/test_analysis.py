"""Edges, lines, shapes and morphology against the C exports."""

import ctypes
import math

import numpy as np
import pytest

import velmora
from conftest import D, P, check_in_place, gray_scene, scene


def edge_scene():
    """A Gray8 square outline with a diagonal, and its edge plane."""
    gray = np.zeros((40, 48), np.uint8)
    gray[8:32, 10] = gray[8:32, 37] = gray[8, 10:38] = gray[31, 10:38] = 255
    for i in range(24):
        gray[8 + i, 12 + i] = 255
    return gray, gray.astype(np.int32)


CASES = [
    (velmora.canny, dict(high=0.8, low=0.3, high_floor=5), "DetectEdgesCanny",
     (5, D(0.8), D(0.3)), "gray"),
    (velmora.morph_binary, dict(key=200, fill=9, mode=velmora.ERODE), "MorphBinary",
     (200, 9, 0), "binary"),
    (velmora.morph_binary, dict(key=200, mode=velmora.DILATE), "MorphBinary", (200, 0, 1),
     "binary"),
    (velmora.morph_channels, dict(keys=(200, 0, 200), fills=0x030201, mode=0),
     "MorphChannels", (0xC800C8, 0x030201, 0), "image"),
]


@pytest.mark.parametrize("function, keywords, export, options, kind", CASES,
                         ids=[case[2] for case in CASES])
def test_in_place_analysis_matches_the_c_export(c, function, keywords, export, options,
                                                kind):
    if kind == "binary":
        source = np.where(gray_scene() > 120, 200, 0).astype(np.uint8)
    elif kind == "image":
        source = np.where(scene() > 120, 200, 0).astype(np.uint8)
    else:
        source = gray_scene()
    check_in_place(c, function, keywords, export, options, source)


def test_sobel_matches_the_c_export(c, gray):
    expected = [np.full((23, 37), 77, np.int32) for _ in range(3)]
    assert c.ComputeSobelGradients(P(gray), 37, 23, *map(P, expected)) == 1
    planes = velmora.sobel(gray)
    assert all(np.array_equal(p, e) for p, e in zip(planes, expected))
    assert np.array_equal(planes.magnitude, expected[2])
    targets = tuple(np.zeros((23, 37), np.int32) for _ in range(3))
    assert velmora.sobel(gray, out=targets) == targets


def test_hough_lines_match_the_c_export(c):
    _, edges = edge_scene()
    expected_plane = edges.copy()
    records = np.zeros(8, velmora.HOUGH_LINE)
    count = ctypes.c_int32(8)
    assert c.DetectHoughLines(P(expected_plane), 48, 40, P(records), ctypes.byref(count),
                              D(0), D(2), D(0), D(math.pi), 180, D(0), D(0), 0, 12) == 1
    assert 0 < count.value < 8

    lines = velmora.hough_lines(edges, 8, 12, angle_count=180)
    assert lines.dtype == velmora.HOUGH_LINE and len(lines) == count.value
    for field in ("theta", "rho", "votes"):
        assert np.array_equal(lines[field], records[field][:count.value])
    plane = edges.copy()
    velmora.hough_lines(edges, 8, 12, angle_count=180, out=plane)
    assert np.array_equal(plane, expected_plane) and (plane == -1).any()


def test_radial_edges_match_the_c_export(c):
    gray, _ = edge_scene()
    gray[9:31, 11:37] = 180  # a filled blob inside the outline
    for count, region in [(16, (5, 42, 3, 36)), (3, (0, 47, 0, 39))]:
        xs, ys = np.zeros(count, np.int32), np.zeros(count, np.int32)
        assert c.FindRadialEdges(P(gray), 48, 40, P(xs), P(ys), count, *region) == 1
        points = velmora.find_radial_edges(gray, count, region)
        assert points.shape == (count, 2)
        assert np.array_equal(points, np.stack((xs, ys), axis=1))
    assert np.array_equal(velmora.find_radial_edges(gray, 3), points)


class Point(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int32), ("y", ctypes.c_int32)]


def c_trace(c, image, key, outside, capacity, direction=0, start=None):
    points = np.zeros((capacity, 2), np.int32)
    count = ctypes.c_uint64(capacity)
    first = None if start is None else ctypes.byref(Point(*start))
    result = c.TraceContour(P(image), image.shape[1], image.shape[0], key, outside, P(points),
                            ctypes.byref(count), direction, first)
    return result, points[:count.value]


def test_contours_match_the_c_export(c):
    image = np.zeros((30, 40, 4), np.uint8)
    image[5:25, 8:33, 3] = 255
    image[12:18, 15:20, 3] = 0  # a hole
    # Key, outside value, start point and direction.
    for key, outside, start, direction in [(255, 0, None, 0), (0, 0, None, 0),
                                           (255, 0, (8, 5), 3), (0, 0, (15, 12), 1)]:
        result, expected = c_trace(c, image, key, outside, 5000, direction, start)
        assert result == 1
        points = velmora.trace_contour(image, key, outside, start=start, direction=direction)
        assert points.dtype == np.int32 and np.array_equal(points, expected)


def test_contour_capacity_grows_until_the_trace_closes(c):
    # A serpentine line one pixel thin: its border, twice its length, is far longer
    # than the first capacity tried, 4 (w + h) + 16.
    image = np.zeros((60, 80, 4), np.uint8)
    for y in range(2, 57, 2):
        image[y, 2:78, 3] = 255
        image[y + 1, 77 if y % 4 else 2, 3] = 255
    result, expected = c_trace(c, image, 255, 0, 1 << 16)
    assert result == 1 and len(expected) > 8 * (80 + 60)
    assert np.array_equal(velmora.trace_contour(image), expected)
    with pytest.raises(velmora.VelmoraError, match="TraceContour"):
        velmora.trace_contour(image, capacity=100)
