"""Image files read and written as the ``velmora`` tool reads and writes them.

``imread`` and ``imwrite`` call the tool's own decoder and encoder (the small C
library ``libvelmora_imageio`` built with it), so a file gives the same pixels here
as in ``velmora run``: right side up, turned by its EXIF orientation as viewers show
it (unless ``keep_orientation``), TIFF alpha as stored (premultiplied alpha divided
out), BMP alpha only where the header declares a mask, 16-bit samples rounded to 8
bits, and the same size cap checked before anything is decoded.

``load_bitmap`` and ``save_bitmap`` are the library's own ``LoadBitmap32`` and
``SaveBitmap32``: they keep a BMP's rows in the file's order (bottom-up), exactly as
the exports do. Use them for the library's behaviour, ``imread``/``imwrite`` for
pictures.
"""

import ctypes
import os
from pathlib import Path
from typing import Optional, Union

import numpy as np

from ._arrays import GRAY8, IMAGE32, address, check_array, image_input, integer
from ._library import load_imageio
from .formats import extract_channel, save_bitmap
from .point import convert_to_gray

PathLike = Union[str, "os.PathLike[str]"]

MAX_PIXELS = (1 << 26) - 1  # the tool's default cap
HIGHEST_MAX_PIXELS = 1 << 28  # the most the tool's --max-pixels allows
_HAS_ALPHA, _IS_GRAY = 1, 2


class ImageFile(np.ndarray):
    """An Image32 (B, G, R, A) read by ``imread``, with what the file said:
    ``has_alpha`` (its alpha bytes mean something; 255 otherwise) and ``is_gray``
    (a gray file: B = G = R are its own levels)."""

    has_alpha: bool = False
    is_gray: bool = False

    def __array_finalize__(self, obj):
        self.has_alpha = getattr(obj, "has_alpha", False)
        self.is_gray = getattr(obj, "is_gray", False)


def _reason(buffer: ctypes.Array) -> str:
    return buffer.value.decode("utf-8", "replace")


def imread(path: PathLike, *, keep_orientation: bool = False,
           max_pixels: int = MAX_PIXELS) -> ImageFile:
    """Reads any file the tool reads (BMP, PNG, JPEG, TIFF, PBM/PGM/PPM/PAM, WebP) into
    an Image32: a (height, width, 4) uint8 array in B, G, R, A order, row 0 at the top
    of the picture, alpha 255 where the file has none. A file of more than
    `max_pixels` pixels (at most 2^28) is refused from its header. Raises OSError for
    a file that cannot be read, ValueError for one that cannot be decoded."""
    cap = integer(max_pixels, "max_pixels")
    if not 1 <= cap <= HIGHEST_MAX_PIXELS:
        raise ValueError(f"max_pixels must lie in 1..{HIGHEST_MAX_PIXELS}, got {cap}")
    data = Path(os.fspath(path)).read_bytes()
    io = load_imageio()
    pixels = ctypes.c_void_p()
    width, height, flags = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int32()
    why = ctypes.create_string_buffer(512)
    if not io.VelmoraImageDecode(data, len(data), cap, 1 if keep_orientation else 0,
                                 ctypes.byref(pixels), ctypes.byref(width),
                                 ctypes.byref(height), ctypes.byref(flags), why, len(why)):
        raise ValueError(f"cannot read '{os.fspath(path)}': {_reason(why)}")
    try:
        image = np.empty(IMAGE32.shape(width.value, height.value), np.uint8).view(ImageFile)
        ctypes.memmove(address(image), pixels.value, image.nbytes)
    finally:
        io.VelmoraImageFree(pixels)
    image.has_alpha = bool(flags.value & _HAS_ALPHA)
    image.is_gray = bool(flags.value & _IS_GRAY)
    return image


def imread_gray(path: PathLike, *, keep_orientation: bool = False,
                max_pixels: int = MAX_PIXELS) -> np.ndarray:
    """The Gray8 plane a gray operation of the tool works on: a gray file's own levels
    (gray PNG, TIFF, JPEG, PGM, a BMP with a gray palette), a colour file's through
    ``convert_to_gray`` and its red channel."""
    image = imread(path, keep_orientation=keep_orientation, max_pixels=max_pixels)
    if image.is_gray:
        return np.ascontiguousarray(image[..., 2]).view(np.ndarray)
    return extract_channel(convert_to_gray(image.view(np.ndarray)), 0)


def imwrite(path: PathLike, image: np.ndarray, *, alpha: Optional[bool] = None,
            quality: Optional[int] = None, compression: Optional[int] = None) -> None:
    """Writes an Image32 (B, G, R, A, row 0 at the top) or a Gray8 image in the format
    its extension names, as the tool writes its outputs: .bmp (an opaque one is the
    library's SaveBitmap32 file; with alpha a V4 header declares the alpha mask), .png,
    .jpg/.jpeg, .tif/.tiff, .pgm (gray images only), .ppm, .pnm, .pam, .webp.

    `alpha`: write the alpha channel (True), leave it out (False), or, by default,
    write it when an alpha byte is not 255 (an ``imread`` result: when the file had
    alpha). JPEG, PPM and PNM never hold alpha. `quality` (1..100) sets JPEG and WebP
    quality (default JPEG 95, WebP lossless), `compression` (0..9) the PNG level. The
    file is written where its name (or a symbolic link) points; a read-only file
    raises PermissionError."""
    if isinstance(image, np.ndarray) and image.ndim == 2:
        check_array(image, GRAY8.dtype, 2, "image")
        gray = np.ascontiguousarray(image)
        pixels = np.empty(gray.shape + (4,), np.uint8)
        pixels[..., :3] = gray[..., None]
        pixels[..., 3] = 255
    else:
        pixels = image_input(image, IMAGE32).view(np.ndarray)
    if alpha is None:
        alpha = getattr(image, "has_alpha", False) or bool((pixels[..., 3] != 255).any())
    quality = -1 if quality is None else integer(quality, "quality")
    compression = -1 if compression is None else integer(compression, "compression")
    if quality != -1 and not 1 <= quality <= 100:
        raise ValueError(f"quality must lie in 1..100, got {quality}")
    if compression != -1 and not 0 <= compression <= 9:
        raise ValueError(f"compression must lie in 0..9, got {compression}")
    extension = Path(os.fspath(path)).suffix.lower()
    if extension == ".bmp" and not alpha:
        # The library's own writer, rows bottom-up as BMP files keep them.
        opaque = pixels[::-1].copy()
        opaque[..., 3] = 255
        save_bitmap(path, opaque)
        return
    io = load_imageio()
    data, size = ctypes.c_void_p(), ctypes.c_size_t()
    why = ctypes.create_string_buffer(512)
    height, width = pixels.shape[:2]
    if not io.VelmoraImageEncode(extension.encode(), address(pixels), width, height,
                                 1 if alpha else 0, quality, compression, ctypes.byref(data),
                                 ctypes.byref(size), why, len(why)):
        raise ValueError(f"cannot write '{os.fspath(path)}': {_reason(why)}")
    try:
        encoded = ctypes.string_at(data.value, size.value)
    finally:
        io.VelmoraImageFree(data)
    with open(path, "wb") as file:
        file.write(encoded)
