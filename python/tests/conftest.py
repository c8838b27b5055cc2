"""Shared fixtures: the library loaded a second time with no prototypes, so that
each test calls the C export directly, and small deterministic images."""

import ctypes
import os
from pathlib import Path

import numpy as np
import pytest

import velmora

REPOSITORY = Path(__file__).resolve().parents[2]


def located(variable, default):
    """A file named by an environment variable, else the build tree's copy."""
    path = Path(os.environ.get(variable) or REPOSITORY / default)
    if not path.exists():
        pytest.skip(f"{path} not found (set {variable})")
    return path


@pytest.fixture(scope="session")
def c():
    return ctypes.CDLL(velmora.library_path())


def P(array):
    return ctypes.c_void_p(array.ctypes.data)


def D(value):
    return ctypes.c_double(value)


def check_in_place(c, function, keywords, export, options, source):
    """The export run by C on a copy of `source` gives the bytes of the Python call,
    which leaves `source` alone by default and rewrites it with out=source."""
    expected = source.copy()
    assert getattr(c, export)(P(expected), source.shape[1], source.shape[0], *options) == 1
    untouched = source.copy()

    result = function(source, **keywords)
    assert result.dtype == source.dtype and np.array_equal(result, expected)
    assert np.array_equal(source, untouched)

    assert function(source, **keywords, out=source) is source
    assert np.array_equal(source, expected)


def scene(height=23, width=37, seed=7):
    """An Image32 with a bright disc on a gradient, noise and varied alpha."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    base = (x * 5 + y * 3) % 256
    disc = ((x - width / 2) ** 2 + (y - height / 2) ** 2) < (min(width, height) / 3) ** 2
    image = np.empty((height, width, 4), np.uint8)
    for lane, scale in enumerate((1, 2, 3)):
        image[..., lane] = np.where(disc, 230, base * scale % 200) + rng.integers(0, 20, x.shape)
    image[..., 3] = rng.integers(0, 256, x.shape)
    return image


def gray_scene(height=23, width=37, seed=7):
    return np.ascontiguousarray(scene(height, width, seed)[..., 1])


@pytest.fixture
def image():
    return scene()


@pytest.fixture
def gray():
    return gray_scene()
