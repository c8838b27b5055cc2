"""Pixel formats, channel extraction, BMP files and Bayer demosaicing.

Packed rows are 2-D uint8 arrays of shape (height, row bytes): for 1, 2, 4, 8 and
24 bits a row holds ceil(width x bits / 8) bytes padded to a multiple of 4, for 16
bits width x 2 bytes, for 32 bits width x 4 bytes. Palettes are (n,) uint32 arrays
or (n, 4) uint8 arrays of B, G, R, A entries with at least 2^bits entries. New
results start as zeros; ``out=`` supplies the destination instead.
"""

import ctypes
import os
from typing import Optional

import numpy as np

from ._arrays import (GRAY8, IMAGE32, PathLike, address, check_array, image_input, new_output,
                      side,
                      size_of)
from ._library import VelmoraError, call, call_raw, free

_DEPTHS = (1, 2, 4, 8, 16, 24, 32)


def row_bytes(width: int, bits: int) -> int:
    """Bytes per source row of `width` pixels of `bits` bits, as the converters
    read them."""
    if bits == 16:
        return width * 2
    if bits == 32:
        return width * 4
    return ((width * bits + 7) // 8 + 3) // 4 * 4


def _rows(rows, width, bits):
    width = side(width, "width")
    check_array(rows, np.uint8, 2, "rows")
    expected = row_bytes(width, bits)
    if rows.shape[1] != expected:
        raise ValueError(f"rows of {width} pixels of {bits} bits take {expected} bytes, "
                         f"got shape {rows.shape}")
    return np.ascontiguousarray(rows), width


def _palette(palette, bits):
    if palette is None:
        return None
    if isinstance(palette, np.ndarray) and palette.dtype == np.uint8:
        if palette.ndim != 2 or palette.shape[1] != 4:
            raise ValueError(f"a uint8 palette must have shape (n, 4), got {palette.shape}")
        entries = np.ascontiguousarray(palette).view("<u4").reshape(-1)
    else:
        check_array(palette, np.dtype("<u4"), 1, "palette")
        entries = np.ascontiguousarray(palette)
    if bits <= 8 and len(entries) < 1 << bits:
        raise ValueError(f"a {bits}-bit palette needs {1 << bits} entries, "
                         f"got {len(entries)}")
    return entries


def _expand(name, rows, width, bits, palette, out):
    """Runs one row converter: `name` takes (source, width, height, destination),
    with the palette after the source for the palette depths and, for
    ConvertDibTo32, the depth before the destination."""
    source, width = _rows(rows, width, bits)
    entries = _palette(palette, bits)
    height = source.shape[0]
    target = new_output(IMAGE32.shape(width, height), IMAGE32.dtype, out, (source,))
    palette_address = None if entries is None else address(entries)
    if name == "ConvertDibTo32":
        arguments = (palette_address, width, height, bits)
    elif name in ("Convert24To32", "Convert16To32"):
        arguments = (width, height)
    else:
        arguments = (palette_address, width, height)
    call(name, address(source), *arguments, address(target))
    return target


def convert_dib_to_32(rows: np.ndarray, width: int, bits: int,
                      palette: Optional[np.ndarray] = None, *,
                      out: Optional[np.ndarray] = None) -> np.ndarray:
    """Packed rows of 1, 2, 4, 8, 16, 24 or 32 bits to an Image32; the palette
    serves 1 to 8 bits (without one those depths fail).

    The result is an Image32 in B, G, R, A order."""
    if bits not in _DEPTHS:
        raise ValueError(f"bits must be one of {_DEPTHS}, got {bits!r}")
    return _expand("ConvertDibTo32", rows, width, bits, palette, out)


def convert_24_to_32(rows: np.ndarray, width: int, *,
                     out: Optional[np.ndarray] = None) -> np.ndarray:
    """24-bit rows (B, G, R) to an Image32; alpha 0.

    The result is an Image32 in B, G, R, A order."""
    return _expand("Convert24To32", rows, width, 24, None, out)


def convert_16_to_32(rows: np.ndarray, width: int, *,
                     out: Optional[np.ndarray] = None) -> np.ndarray:
    """16-bit little-endian rows to an Image32: bits 15-11 to blue, 10-5 to green,
    4-0 to red, unscaled; alpha 255.

    The result is an Image32 in B, G, R, A order."""
    return _expand("Convert16To32", rows, width, 16, None, out)


def convert_8_to_32(rows: np.ndarray, width: int, palette: np.ndarray, *,
                    out: Optional[np.ndarray] = None) -> np.ndarray:
    """8-bit palette indices to an Image32 of palette entries.

    The result is an Image32 in B, G, R, A order."""
    return _expand("Convert8To32", rows, width, 8, palette, out)


def convert_4_to_32(rows: np.ndarray, width: int, palette: np.ndarray, *,
                    out: Optional[np.ndarray] = None) -> np.ndarray:
    """4-bit palette indices, high nibble first.

    The result is an Image32 in B, G, R, A order."""
    return _expand("Convert4To32", rows, width, 4, palette, out)


def convert_2_to_32(rows: np.ndarray, width: int, palette: np.ndarray, *,
                    out: Optional[np.ndarray] = None) -> np.ndarray:
    """2-bit palette indices, most significant pair first.

    The result is an Image32 in B, G, R, A order."""
    return _expand("Convert2To32", rows, width, 2, palette, out)


def convert_1_to_32(rows: np.ndarray, width: int, palette: np.ndarray, *,
                    out: Optional[np.ndarray] = None) -> np.ndarray:
    """1-bit palette indices, bit 7 first.

    The result is an Image32 in B, G, R, A order."""
    return _expand("Convert1To32", rows, width, 1, palette, out)


def convert_32_to_24(image: np.ndarray, *, out: Optional[np.ndarray] = None) -> np.ndarray:
    """An Image32 to 24-bit rows of shape (height, row bytes); padding stays 0.

    Takes an Image32: bytes B, G, R, A; rows hold B, G, R."""
    source = image_input(image, IMAGE32)
    width, height = size_of(source)
    target = new_output((height, row_bytes(width, 24)), np.uint8, out, (source,))
    call("Convert32To24", address(source), width, height, address(target))
    return target


def extract_channel(image: np.ndarray, channel: int = 0, *,
                    out: Optional[np.ndarray] = None) -> np.ndarray:
    """One byte lane of an Image32 as a Gray8: 0 red, 1 green, 2 blue, 3 alpha.

    Takes an Image32: bytes B, G, R, A (convert RGB or RGBA arrays with ``from_rgb``)."""
    source = image_input(image, IMAGE32)
    target = new_output(GRAY8.shape(*size_of(source)), GRAY8.dtype, out, (source,))
    call("ExtractChannel", address(source), *size_of(source), channel, address(target))
    return target


def demosaic_bayer(mosaic: np.ndarray, *, out: Optional[np.ndarray] = None) -> np.ndarray:
    """A green-red / blue-green Bayer mosaic (Gray8, even sides) to an Image32; the
    alpha bytes are not written (0 in a new result).

    Takes a Gray8 mosaic; the result is an Image32 in B, G, R, A order."""
    source = image_input(mosaic, GRAY8, "mosaic")
    target = new_output(IMAGE32.shape(*size_of(source)), IMAGE32.dtype, out, (source,))
    call("DemosaicBayer", address(source), *size_of(source), address(target))
    return target


def _path(path):
    """A file name as the NUL-terminated UTF-16 the file exports take."""
    name = os.fsdecode(os.fspath(path))
    if "\0" in name:
        raise ValueError("path must not contain a NUL character")
    return name.encode("utf-16-le") + b"\0\0"


def save_bitmap(path: PathLike, image: np.ndarray) -> None:
    """Writes an Image32 as a 32-bit BMP file (row 0 first, as in memory).

    Takes an Image32: bytes B, G, R, A, written as they stand."""
    source = image_input(image, IMAGE32)
    call("SaveBitmap32", _path(path), address(source), *size_of(source))


def load_bitmap(path: PathLike) -> np.ndarray:
    """Reads a 32-bit BMP file into a new Image32 array. The library's buffer is
    copied and released with the C runtime's free, on failure too.

    The result is an Image32 in B, G, R, A order, rows in the file's (bottom-up)
    order, exactly as the export gives them; ``imread`` reads them right side up."""
    pixels = ctypes.c_void_p()
    width, height = ctypes.c_int32(), ctypes.c_int32()
    result = call_raw("LoadBitmap32", _path(path), ctypes.byref(pixels), ctypes.byref(width),
                      ctypes.byref(height))
    try:
        if result != 1:
            raise VelmoraError("LoadBitmap32", os.fsdecode(os.fspath(path)))
        image = np.empty(IMAGE32.shape(width.value, height.value), np.uint8)
        ctypes.memmove(address(image), pixels.value, image.nbytes)
        return image
    finally:
        # A short file fails after the buffer was handed out; it is released too.
        if pixels.value:
            free(pixels.value)
