"""Channel order: between the library's Image32 (B, G, R, A) and the arrays of other
libraries.

Pillow (``np.asarray(pil_image)``), scikit-image and imageio give R, G, B (and A)
arrays; OpenCV gives B, G, R (and A). Every function of this package that takes an
Image32 reads its bytes as B, G, R, A, whatever produced them, so an RGB(A) array must
be converted first. Three-channel arrays get an alpha byte: `alpha`, 255 (opaque) by
default.
"""

import numpy as np

from ._arrays import GRAY8, IMAGE32, check_array, image_input, integer

_RGB_TO_BGR = [2, 1, 0]


def _colour_array(array, name="array"):
    check_array(array, np.uint8, 3, name)
    if array.shape[2] not in (3, 4):
        raise ValueError(f"{name} must have shape (height, width, 3) or (height, width, 4), "
                         f"got {array.shape}")
    return array


def _alpha(value):
    number = integer(value, "alpha")
    if not 0 <= number <= 255:
        raise ValueError(f"alpha must lie in 0..255, got {number}")
    return number


def _image32(bgr, alpha_plane, alpha):
    out = np.empty(bgr.shape[:2] + (4,), np.uint8)
    out[..., :3] = bgr
    out[..., 3] = alpha if alpha_plane is None else alpha_plane
    return out


def from_rgb(array: np.ndarray, alpha: int = 255) -> np.ndarray:
    """An Image32 (B, G, R, A) from an R, G, B (h, w, 3) or R, G, B, A (h, w, 4) uint8
    array (Pillow, scikit-image, imageio). A 3-channel array gets alpha `alpha`; a
    4-channel one keeps its own."""
    source = _colour_array(array)
    fill = _alpha(alpha)
    return _image32(source[..., _RGB_TO_BGR],
                    source[..., 3] if source.shape[2] == 4 else None, fill)


def from_bgr(array: np.ndarray, alpha: int = 255) -> np.ndarray:
    """An Image32 (B, G, R, A) from an OpenCV B, G, R (h, w, 3) or B, G, R, A (h, w, 4)
    uint8 array. A 3-channel array gets alpha `alpha`; a 4-channel one is copied."""
    source = _colour_array(array)
    fill = _alpha(alpha)
    return _image32(source[..., :3], source[..., 3] if source.shape[2] == 4 else None, fill)


def from_gray(gray: np.ndarray, alpha: int = 255) -> np.ndarray:
    """An Image32 (B, G, R, A) whose B, G and R are the Gray8 (h, w) levels, alpha
    `alpha`."""
    source = image_input(gray, GRAY8, "gray")
    return _image32(np.repeat(source[..., None], 3, axis=2), None, _alpha(alpha))


def to_rgb(image: np.ndarray) -> np.ndarray:
    """The R, G, B (h, w, 3) array of an Image32 (B, G, R, A); alpha is dropped."""
    source = image_input(image, IMAGE32)
    return np.ascontiguousarray(source[..., _RGB_TO_BGR])


def to_rgba(image: np.ndarray) -> np.ndarray:
    """The R, G, B, A (h, w, 4) array of an Image32 (B, G, R, A), for
    ``PIL.Image.fromarray(array, "RGBA")``."""
    source = image_input(image, IMAGE32)
    return np.ascontiguousarray(source[..., [2, 1, 0, 3]])


def to_bgr(image: np.ndarray) -> np.ndarray:
    """The B, G, R (h, w, 3) array of an Image32, for OpenCV; alpha is dropped (an
    Image32 is already OpenCV's B, G, R, A)."""
    source = image_input(image, IMAGE32)
    return np.ascontiguousarray(source[..., :3])
