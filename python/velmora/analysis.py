"""Edges, lines, shapes and binary morphology.

Points come back as (n, 2) int32 arrays of (x, y): x the column, y the row.
"""

import ctypes
import math
import operator
from typing import NamedTuple, Optional, Sequence, Tuple

import numpy as np

from ._arrays import (GRAY8, IMAGE32, INT_PLANE, Color, address, check_out, image_input,
                      in_place,
                      int32, packed_color, size_of)
from ._library import VelmoraError, call

ERODE, DILATE = 0, 1

# HoughLine as the C compiler lays it out: two doubles, an int32, padding to 24.
HOUGH_LINE = np.dtype([("theta", "<f8"), ("rho", "<f8"), ("votes", "<i4")], align=True)


class Gradients(NamedTuple):
    dx: np.ndarray
    dy: np.ndarray
    magnitude: np.ndarray


def sobel(gray: np.ndarray, *, out: Optional[Sequence[np.ndarray]] = None) -> Gradients:
    """Sobel dx, dy and rounded magnitude IntPlanes of a Gray8 image (frame 0).
    `out` may be a (dx, dy, magnitude) triple of arrays to fill.

    Takes a Gray8: one byte a pixel, (height, width) uint8."""
    source = image_input(gray, GRAY8)
    shape = INT_PLANE.shape(*size_of(source))
    if out is None:
        planes = Gradients(*(np.zeros(shape, np.int32) for _ in range(3)))
    else:
        planes = Gradients(*(check_out(plane, shape, np.int32, f"out[{i}]")
                             for i, plane in enumerate(out)))
        arrays = (source, *planes)
        for i, first in enumerate(arrays):
            if any(np.may_share_memory(first, other) for other in arrays[i + 1:]):
                raise ValueError("the gray image and the three planes must not overlap")
    call("ComputeSobelGradients", address(source), *size_of(source), address(planes.dx),
         address(planes.dy), address(planes.magnitude))
    return planes


def canny(gray: np.ndarray, high: float = 0.7, low: float = 0.4, high_floor: int = 0, *,
          out: Optional[np.ndarray] = None) -> np.ndarray:
    """Canny edges of a Gray8 image: 255 on edges, 0 elsewhere; a 5-pixel border is
    never an edge. `high` is the share of candidates at or below the high threshold,
    `low` the factor from the high to the low threshold, `high_floor` the smallest
    high threshold.

    Takes a Gray8: one byte a pixel, (height, width) uint8."""
    target = in_place(gray, GRAY8, out)
    call("DetectEdgesCanny", address(target), *size_of(target), high_floor, high, low)
    return target


def hough_lines(edges: np.ndarray, max_lines: int = 10, threshold: int = 10, *,
                rho_tolerance: float = 2.0, angle_start: float = 0.0,
                angle_end: float = math.pi, angle_count: int = 0, rho_min: float = 0.0,
                rho_max: float = 0.0, rho_bins: int = 0, reserved: float = 0.0,
                out: Optional[np.ndarray] = None) -> np.ndarray:
    """Lines of an IntPlane edge map (nonzero = edge), at most `max_lines` of at
    least `threshold` votes, as a structured array of (theta, rho, votes) with
    rho = y cos(theta) - x sin(theta). angle_count 0 and rho_bins below 1 select
    the library's default ranges. The edge plane is copied unless given as `out`,
    which receives it with the found lines' pixels set to -1.

    Takes an IntPlane: (height, width) int32."""
    plane = in_place(edges, INT_PLANE, out, "edges")
    lines = np.zeros(max(int32(max_lines, "max_lines"), 0), HOUGH_LINE)
    count = ctypes.c_int32(max_lines)
    call("DetectHoughLines", address(plane), *size_of(plane), address(lines),
         ctypes.addressof(count), reserved, rho_tolerance, angle_start, angle_end,
         angle_count, rho_min, rho_max, rho_bins, threshold)
    return lines[:count.value].copy()


def line_ends(line: Sequence[float],
              length: int = 10000) -> Tuple[Tuple[int, int], Tuple[int, int]]:
    """Two integer (x, y) points `length` apart on a line of hough_lines (or a
    (theta, rho) pair), either side of its point nearest the origin: the ends of
    a segment to draw, for example with cv2.line."""
    theta, rho = float(line[0]), float(line[1])
    # rho = y cos(theta) - x sin(theta): the normal is (-sin, cos), the direction
    # along the line (cos, sin).
    x, y = -rho * math.sin(theta), rho * math.cos(theta)
    dx, dy = length / 2 * math.cos(theta), length / 2 * math.sin(theta)
    return (round(x - dx), round(y - dy)), (round(x + dx), round(y + dy))


def find_radial_edges(gray: np.ndarray, count: int = 32,
                      region: Optional[Tuple[int, int, int, int]] = None) -> np.ndarray:
    """The strongest-gradient point on each of `count` rays from the centroid of the
    blob in `region` = (x_start, x_end, y_first, y_last), by default the whole
    image (0, width - 1, 0, height - 1). Returns a (count, 2) int32 array.

    Takes a Gray8: one byte a pixel, (height, width) uint8."""
    source = image_input(gray, GRAY8)
    width, height = size_of(source)
    if region is None:
        region = (0, width - 1, 0, height - 1)
    if len(region) != 4:
        raise ValueError(f"region must be (x_start, x_end, y_first, y_last), got {region!r}")
    xs = np.zeros(max(int32(count, "count"), 0), np.int32)
    ys = np.zeros_like(xs)
    call("FindRadialEdges", address(source), width, height, address(xs), address(ys), count,
         *region)
    return np.stack((xs, ys), axis=1)


class _Point(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int32), ("y", ctypes.c_int32)]


_UNWRITTEN = np.iinfo(np.int32).min


def trace_contour(image: np.ndarray, key: int = 255, outside: int = 0, *,
                  start: Optional[Tuple[int, int]] = None, direction: int = 0,
                  capacity: Optional[int] = None) -> np.ndarray:
    """The border of the region whose alpha equals `key` (positions outside the
    image count as `outside`), in tracing order, ending at the start point, as an
    (n, 2) int32 array. `start` = (x, y) with a start `direction` 0..7 replaces the
    automatic start. With no `capacity` the array grows until the trace closes.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    source = image_input(image, IMAGE32)
    width, height = size_of(source)
    first = None if start is None else _Point(*(int32(v, "start") for v in start))
    if capacity is not None:
        capacity = operator.index(capacity)
        if not 0 <= capacity < 1 << 63:
            raise ValueError(f"capacity must lie in 0..2^63 - 1, got {capacity}")
        return _trace(source, key, outside, direction, first, capacity)
    # Each step's (position, direction) fixes the next, so a trace that repeats one
    # before it closes never closes. Its positions lie in the image or within two
    # steps of it (further out every neighbour matches the outside value and the
    # trace turns in a closed square); the bound below counts those states with a
    # margin: a trace still open after it never closes.
    limit = 8 * (width + 8) * (height + 8) + 1
    capacity = min(4 * (width + height) + 16, limit)
    while True:
        try:
            return _trace(source, key, outside, direction, first, capacity)
        except VelmoraError as error:
            if not getattr(error, "full", False) or capacity >= limit:
                raise
            capacity = min(capacity * 2, limit)


def _trace(source, key, outside, direction, first, capacity):
    points = np.zeros((max(capacity, 1), 2), np.int32)
    points[-1] = _UNWRITTEN
    count = ctypes.c_uint64(capacity)
    try:
        call("TraceContour", address(source), *size_of(source), key, outside, address(points),
             ctypes.addressof(count), direction, None if first is None else ctypes.byref(first))
    except VelmoraError as error:
        # Every entry written means the array was full before the contour closed.
        error.full = capacity > 0 and points[-1, 0] != _UNWRITTEN
        raise
    return points[:count.value].copy()


def morph_binary(gray: np.ndarray, key: int = 255, fill: int = 0, mode: int = ERODE, *,
                 out: Optional[np.ndarray] = None) -> np.ndarray:
    """Binary erosion (mode ERODE: `key` pixels next to a non-key pixel become
    `fill`) or dilation (any other mode: pixels next to a key pixel become `key`).

    Takes a Gray8: one byte a pixel, (height, width) uint8."""
    target = in_place(gray, GRAY8, out)
    call("MorphBinary", address(target), *size_of(target), key, fill, mode)
    return target


def morph_channels(image: np.ndarray, keys: Color, fills: Color, mode: int = ERODE, *,
                   out: Optional[np.ndarray] = None) -> np.ndarray:
    """morph_binary on R, G and B with per-channel keys and fills (ints 0xBBGGRR or
    (red, green, blue) triples).

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    target = in_place(image, IMAGE32, out)
    call("MorphChannels", address(target), *size_of(target), packed_color(keys, "keys"),
         packed_color(fills, "fills"), mode)
    return target
