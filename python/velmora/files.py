"""Image files read and written as the ``velmora`` tool reads and writes them.

``imread`` and ``imwrite`` call the tool's own decoder and encoder (the small C
library ``libvelmora_imageio`` built with it), so a file gives the same pixels here
as in ``velmora run``: right side up, turned by its EXIF orientation as viewers show
it (unless ``keep_orientation``), TIFF alpha as stored (premultiplied alpha divided
out), BMP alpha only where the header declares a mask, 16-bit samples rounded to 8
bits, and the same size cap: a file larger than any image within it is refused before
it is read, a size past it from the header, before anything is decoded. ``imwrite``
writes through the tool's own output code, all or nothing: the data goes to a
temporary file in the target's folder, which takes the target's name only once it is
complete, so a failed write leaves no partial file and the old one, if any, intact.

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


def _name(path: PathLike) -> bytes:
    """A file name as the bytes the system takes (the tool's own, on Linux)."""
    name = os.fsencode(os.fspath(path))
    if b"\0" in name:
        raise ValueError("path must not contain a NUL character")
    return name


def _system_error(errnum: ctypes.c_int, why: ctypes.Array) -> OSError:
    # OSError(errno, text) is the matching subclass: PermissionError for EACCES, ...
    if errnum.value:
        return OSError(errnum.value, _reason(why))
    return OSError(_reason(why))


class _Output:
    """The tool's output in the making (its PendingFile): symbolic links followed, a
    read-only target refused, nothing under the target's name before ``commit``."""

    def __init__(self, io: ctypes.CDLL, path: PathLike):
        self._io = io
        self._errnum = ctypes.c_int(0)
        self._why = ctypes.create_string_buffer(512)
        self._handle = io.VelmoraOutputOpen(_name(path), ctypes.byref(self._errnum),
                                            self._why, len(self._why))
        if not self._handle:
            raise _system_error(self._errnum, self._why)

    def __enter__(self) -> "_Output":
        return self

    def __exit__(self, *exception) -> None:
        self._io.VelmoraOutputClose(self._handle)

    def _check(self, result: int) -> None:
        if result != 1:
            raise _system_error(self._errnum, self._why)

    def write_path(self) -> str:
        return os.fsdecode(self._io.VelmoraOutputWritePath(self._handle))

    def write(self, data: bytes) -> None:
        self._check(self._io.VelmoraOutputWrite(self._handle, data, len(data),
                                                ctypes.byref(self._errnum), self._why,
                                                len(self._why)))

    def has_room_for(self, size: int) -> None:
        self._check(self._io.VelmoraOutputHasRoomFor(self._handle, size,
                                                     ctypes.byref(self._errnum), self._why,
                                                     len(self._why)))

    def size(self) -> int:
        return self._io.VelmoraOutputSize(self._handle)

    def commit(self) -> None:
        self._check(self._io.VelmoraOutputCommit(self._handle, ctypes.byref(self._errnum),
                                                 self._why, len(self._why)))


def imread(path: PathLike, *, keep_orientation: bool = False,
           max_pixels: int = MAX_PIXELS) -> ImageFile:
    """Reads any file the tool reads (BMP, PNG, JPEG, TIFF, PBM/PGM/PPM/PAM, WebP) into
    an Image32: a (height, width, 4) uint8 array in B, G, R, A order, row 0 at the top
    of the picture, alpha 255 where the file has none.

    `max_pixels` is the tool's size cap (``--max-pixels``: 1..2^28, default 2^26 - 1):
    a file larger than any image within it needs is refused before it is read, and a
    size past it from the header, before anything is decoded, with the tool's reasons.
    Raises OSError (its subclass for the system's reason, FileNotFoundError, ...) for a
    file the system does not let it read, ValueError for one refused or that cannot be
    decoded."""
    cap = integer(max_pixels, "max_pixels")
    if not 1 <= cap <= HIGHEST_MAX_PIXELS:
        raise ValueError(f"max_pixels needs a count of 1..{HIGHEST_MAX_PIXELS}, got {cap}")
    io = load_imageio()
    pixels = ctypes.c_void_p()
    width, height, flags = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int32()
    errnum = ctypes.c_int(0)
    why = ctypes.create_string_buffer(512)
    result = io.VelmoraImageRead(_name(path), cap, 1 if keep_orientation else 0,
                                 ctypes.byref(pixels), ctypes.byref(width),
                                 ctypes.byref(height), ctypes.byref(flags),
                                 ctypes.byref(errnum), why, len(why))
    if result < 0:
        raise _system_error(errnum, why)
    if result == 0:
        raise ValueError(_reason(why))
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
    quality (default JPEG 95, WebP lossless), `compression` (0..9) the PNG level.

    The file is written as the tool writes its outputs, all or nothing: to a temporary
    file in the target's folder that takes the target's name once complete (a failure
    leaves no partial file and an existing one as it was). A symbolic link's target is
    written and the link stays; a read-only target raises PermissionError with the
    system's reason, as cp refuses it; other refusals by the system raise OSError."""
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
    io = load_imageio()
    if extension == ".bmp" and not alpha:
        # The library's own writer, rows bottom-up as BMP files keep them.
        opaque = pixels[::-1].copy()
        opaque[..., 3] = 255
        size = 54 + opaque.nbytes
        with _Output(io, path) as output:
            output.has_room_for(size)
            save_bitmap(output.write_path(), opaque)
            # SaveBitmap32 does not check its writes; the file's size does.
            if output.size() != size:
                raise OSError(f"cannot write '{os.fspath(path)}': only {output.size()} of "
                              f"{size} bytes were written (is the file system full?)")
            output.commit()
        return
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
    with _Output(io, path) as output:
        output.write(encoded)
        output.commit()
