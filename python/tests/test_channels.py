"""Channel order: RGB(A) and BGR(A) arrays to Image32 and back."""

import numpy as np
import pytest
from PIL import Image

import velmora
from conftest import scene


def test_a_pillow_image_converts_to_the_libraries_order():
    bgra = scene()
    rgba = np.asarray(Image.fromarray(np.ascontiguousarray(bgra[..., [2, 1, 0, 3]]), "RGBA"))
    image = velmora.from_rgb(rgba)
    assert np.array_equal(image, bgra)
    assert np.array_equal(velmora.convert_to_gray(image), velmora.convert_to_gray(bgra))
    assert np.array_equal(velmora.to_rgba(image), rgba)
    assert np.array_equal(velmora.to_rgb(image), rgba[..., :3])
    assert np.array_equal(velmora.from_bgr(bgra), bgra)
    assert np.array_equal(velmora.to_bgr(image), bgra[..., :3])


@pytest.mark.parametrize("convert, order", [(velmora.from_rgb, [2, 1, 0]),
                                            (velmora.from_bgr, [0, 1, 2])])
def test_three_channels_get_the_stated_alpha(convert, order):
    colour = scene()[..., :3]
    for alpha, expected in ((255, 255), (0, 0), (7, 7)):
        image = convert(colour, alpha=alpha) if alpha != 255 else convert(colour)
        assert image.shape == colour.shape[:2] + (4,)
        assert np.array_equal(image[..., :3], colour[..., order])
        assert (image[..., 3] == expected).all()
    gray = np.ascontiguousarray(colour[..., 0])
    assert np.array_equal(velmora.from_gray(gray, alpha=9), np.dstack([gray] * 3 + [gray * 0 + 9]))


@pytest.mark.parametrize("call, error", [
    (lambda: velmora.from_rgb(np.zeros((2, 3, 2), np.uint8)), ValueError),
    (lambda: velmora.from_rgb(np.zeros((2, 3), np.uint8)), ValueError),
    (lambda: velmora.from_rgb(np.zeros((2, 3, 3), np.float32)), TypeError),
    (lambda: velmora.from_rgb(np.zeros((2, 3, 3), np.uint8), alpha=256), ValueError),
    (lambda: velmora.from_bgr(np.zeros((2, 3, 3), np.uint8), alpha=True), TypeError),
])
def test_wrong_arrays_are_refused(call, error):
    with pytest.raises(error):
        call()
