"""Velmora on Dask: many images, and images too large for one call.

Many images. ``map_arrays(function, arrays)`` and ``map_files(function, paths,
output_dir)`` make a ``dask.bag`` whose tasks call ``function`` (any callable on
arrays: one export, ``chain(...)`` of several, or your own) on one image each; compute
the bag on any scheduler, a ``distributed.Client`` included. Results are those of
serial calls.

One huge image. ``tiled(operation, image, *args, **kwargs)`` runs an export tile by
tile over a ``dask.array`` with ``map_overlap``, for every export whose output at a
pixel depends only on a bounded window of its input. Each tile is cut with a halo
around it that is as wide as the export's reach and never narrower than its border
band, so a tile edge inside the image never acts as an image edge, while a tile
touching the image's edge gets the export's own border behaviour there; the result
equals the whole-image call byte for byte, whatever the chunks. Exports whose result
depends on the whole image are refused with the reason (``REFUSED``).

The library starts no threads; the parallelism is Dask's, over distinct buffers.
"""

import math
import os
from functools import partial
from typing import Callable, NamedTuple, Tuple

try:
    import dask
    import dask.array as da
    import dask.bag as db
    from dask.array.overlap import overlap
except ImportError as error:  # pragma: no cover - depends on the installation
    raise ImportError(
        "velmora.dask needs Dask (Debian: python3-dask, and python3-distributed for a "
        "cluster); the rest of velmora works without it") from error

import numpy as np

from . import analysis, color, files, filters, formats, point
from .histogram import sharpen_unsharp_mask
from ._arrays import window_size
from ._exports import BY_NAME, EXPORTS

__all__ = ["chain", "map_arrays", "map_files", "tiled", "halo", "TILED", "REFUSED"]


# --- many images ----------------------------------------------------------------------

def chain(*functions):
    """One callable that applies the functions in order: chain(f, g)(x) is g(f(x)).
    Give arguments with functools.partial or a lambda."""
    if not functions or not all(callable(f) for f in functions):
        raise TypeError("chain needs one or more callables")

    def chained(image):
        for function in functions:
            image = function(image)
        return image

    return chained


def map_arrays(function, arrays, *, npartitions=None):
    """A dask.bag of function(array) for each array, in order."""
    arrays = list(arrays)
    return db.from_sequence(arrays, npartitions=npartitions or max(1, min(len(arrays), 64))
                            ).map(function)


def _default_read(path):
    return files.imread(path)


def _default_write(path, image):
    files.imwrite(path, image)


def _run_file(source, target, function, read, write):
    """Reads source, applies function and writes target whole or not at all: the data
    goes to a temporary name beside it, renamed into place when complete."""
    result = function(read(source))
    folder, name = os.path.split(target)
    stem, ext = os.path.splitext(name)
    partial_name = os.path.join(folder, f".{stem}.velmora-partial-{os.getpid()}{ext}")
    try:
        write(partial_name, result)
        os.replace(partial_name, target)
    finally:
        if os.path.exists(partial_name):
            os.remove(partial_name)
    return target


def map_files(function, paths, output_dir, *, suffix=None, read=None, write=None,
              npartitions=None):
    """A dask.bag that, when computed, reads each file, applies function and writes
    output_dir/NAME+suffix (suffix: the input's own extension unless given); its
    elements are the output paths. read(path) -> array and write(path, array) default
    to velmora.imread and velmora.imwrite (the formats the velmora tool reads and
    writes). An output that would replace an input (by
    file identity, whatever name reaches it), or two inputs with one output name, are
    refused with ValueError before any task runs."""
    paths = [os.fspath(p) for p in paths]
    os.makedirs(output_dir, exist_ok=True)
    inputs = {}
    for path in paths:
        if os.path.exists(path):
            status = os.stat(path)
            inputs[(status.st_dev, status.st_ino)] = path
    jobs, targets = [], {}
    for path in paths:
        stem, ext = os.path.splitext(os.path.basename(path))
        target = os.path.join(output_dir, stem + (ext if suffix is None else suffix))
        if target in targets:
            raise ValueError(f"{path} and {targets[target]} would both write {target}")
        targets[target] = path
        if os.path.exists(target):
            status = os.stat(target)
            if (status.st_dev, status.st_ino) in inputs:
                raise ValueError(f"the output {target} is the input "
                                 f"{inputs[(status.st_dev, status.st_ino)]}; not written over")
        jobs.append((path, target))
    run = partial(_run_file, function=function, read=read or _default_read,
                  write=write or _default_write)
    return db.from_sequence(jobs, npartitions=npartitions or max(1, min(len(jobs), 64))
                            ).starmap(run)


# --- one huge image ---------------------------------------------------------------------

class Tiling(NamedTuple):
    """How an export is run tile by tile.

    function: the package function; takes, gives: "Image32", "Gray8" or "Gradients"
    (three IntPlanes); reach(*args, **kwargs) -> (rows, columns): how far from a pixel
    the export reads its input, and how wide a band along the image's edges it treats
    apart (the halo is the larger of the two, per axis); step: tiles start at
    multiples of it (the Bayer pattern repeats every 2 pixels)."""
    function: Callable
    takes: str
    gives: str
    reach: Callable
    step: int = 1


def _none(*args, **kwargs):
    return (0, 0)


def _one(*args, **kwargs):
    return (1, 1)


def _window(image=None, window=(3, 3), **kwargs):
    width, height = window_size(window)
    return (max(0, height // 2), max(0, width // 2))


def _kernel(image=None, kernel=None, divisor=1.0, **kwargs):
    rows, columns = np.shape(kernel)[:2]
    return (rows // 2, columns // 2)


def _gaussian(image=None, sigma=1.4, **kwargs):
    # The kernel's half size, as the library's kernel builder computes it:
    # n = ceil(3 sigma) * 2 + 1 in double, truncated; k = n / 2.
    scaled = float(sigma) * 3.0
    if not math.isfinite(scaled):  # the function itself refuses it
        return (0, 0)
    half = max(0, int(math.ceil(scaled) * 2.0 + 1.0) // 2)
    return (half, half)


_IMAGE, _GRAY = "Image32", "Gray8"

# Every export whose output at a pixel depends on a bounded window of its input.
TILED = {
    "BinarizeByBrightness": Tiling(point.binarize_by_brightness, _IMAGE, _IMAGE, _none),
    "ConvertToGrayWeighted": Tiling(point.convert_to_gray_weighted, _IMAGE, _IMAGE, _none),
    "ConvertToGray": Tiling(point.convert_to_gray, _IMAGE, _IMAGE, _none),
    "ApplyPseudoColor": Tiling(point.apply_pseudo_color, _IMAGE, _IMAGE, _none),
    "AdjustChannelOffsets": Tiling(point.adjust_channel_offsets, _IMAGE, _IMAGE, _none),
    "AdjustContrast": Tiling(point.adjust_contrast, _IMAGE, _IMAGE, _none),
    "InvertColors": Tiling(point.invert_colors, _IMAGE, _IMAGE, _none),
    "ApplyGamma": Tiling(point.apply_gamma, _IMAGE, _IMAGE, _none),
    "KeepDominantChannel": Tiling(point.keep_dominant_channel, _IMAGE, _IMAGE, _none),
    "ThresholdGray": Tiling(point.threshold_gray, _GRAY, _GRAY, _none),
    "ConvertRgbToHsi": Tiling(color.rgb_to_hsi, _IMAGE, _IMAGE, _none),
    "ConvertHsiToRgb": Tiling(color.hsi_to_rgb, _IMAGE, _IMAGE, _none),
    "ConvertRgbToYuv": Tiling(color.rgb_to_yuv, _IMAGE, _IMAGE, _none),
    "ConvertYuvToRgb": Tiling(color.yuv_to_rgb, _IMAGE, _IMAGE, _none),
    "ExtractChannel": Tiling(formats.extract_channel, _IMAGE, _GRAY, _none),
    # Windows: pixels whose window leaves the image keep their values (a band of the
    # window's half sizes).
    "ConvolveKernel": Tiling(filters.convolve, _IMAGE, _IMAGE, _kernel),
    "MedianFilter32": Tiling(filters.median_filter, _IMAGE, _IMAGE, _window),
    "MeanFilter32": Tiling(filters.mean_filter, _IMAGE, _IMAGE, _window),
    "MedianFilterGray": Tiling(filters.median_filter_gray, _GRAY, _GRAY, _window),
    # Reads k = ceil(3 sigma) pixels each way; the top and bottom k rows keep their
    # values and the k columns at each side are blurred vertically only.
    "GaussianBlurGray": Tiling(filters.gaussian_blur, _GRAY, _GRAY, _gaussian),
    # 3 x 3 OpenCV Gaussian with a replicated border.
    "SharpenUnsharpMask": Tiling(sharpen_unsharp_mask, _IMAGE, _IMAGE, _one),
    # Eight neighbours; erosion sets the one-pixel frame to the fill value.
    "MorphBinary": Tiling(analysis.morph_binary, _GRAY, _GRAY, _one),
    "MorphChannels": Tiling(analysis.morph_channels, _IMAGE, _IMAGE, _one),
    # 3 x 3 window; the one-pixel frame of every plane is 0.
    "ComputeSobelGradients": Tiling(analysis.sobel, _GRAY, "Gradients", _one),
    # Reads one sample each way, works in 2 x 2 cells, and averages what lies inside
    # the image along the edges: tiles start on even rows and columns, halo 2.
    "DemosaicBayer": Tiling(formats.demosaic_bayer, _GRAY, _IMAGE, lambda *a, **k: (2, 2), 2),
}

_WHOLE_IMAGE = "its result depends on the whole image: "
_NOT_AN_IMAGE = "it does not map an image array to an image array: "

# Every other export, with why it cannot run tile by tile.
REFUSED = {
    "AddRandomNoise": "each call reseeds the runtime's generator from the clock and draws "
                      "along the whole image's pixel order, so tiles cannot repeat its noise",
    "AddRandomColorDots": "each call reseeds the runtime's generator from the clock and "
                          "draws along the whole image's pixel order, so tiles cannot "
                          "repeat its dots",
    "AutoWhiteBalance": _WHOLE_IMAGE + "it scales by the channel means of all pixels",
    "ComputeChannelMeans": _WHOLE_IMAGE + "it measures means over all pixels",
    "BinarizeAuto": _WHOLE_IMAGE + "its level comes from the histogram of all pixels",
    "ThresholdGrayAuto": _WHOLE_IMAGE + "its level comes from the histogram of all pixels",
    "ComputeHistogram": _WHOLE_IMAGE + "it counts all pixels",
    "EqualizeHistogramRgb": _WHOLE_IMAGE + "its mapping comes from the histograms of all "
                                           "pixels",
    "EqualizeLuminance": _WHOLE_IMAGE + "its mapping comes from the luma histogram of all "
                                        "pixels",
    "DetectEdgesCanny": _WHOLE_IMAGE + "its high threshold comes from the largest gradient "
                                       "magnitudes of the image, and hysteresis follows "
                                       "edges any distance",
    "DetectHoughLines": _WHOLE_IMAGE + "every edge pixel votes for lines across the image",
    "FindRadialEdges": _WHOLE_IMAGE + "its rays start at the centroid of the whole blob, "
                                      "after an automatic threshold of all pixels",
    "TraceContour": _WHOLE_IMAGE + "it follows a border any distance across the image",
    "ResizeBilinear": "resampling: the source position of each output pixel scales with "
                      "the whole image's size, and the output has another shape",
    "ResizeBilinearRegion": "resampling: the source position of each output pixel scales "
                            "with the whole image's size, and the output has another shape",
    "ResizeToFit": "resampling: the source position of each output pixel scales with the "
                   "whole image's size, and the output has another shape",
    "CopyRegion32": _NOT_AN_IMAGE + "it cuts one rectangle; slice the dask array instead "
                                    "(image[top:top + height, left:left + width])",
    "CopyRegion8": _NOT_AN_IMAGE + "it cuts one rectangle; slice the dask array instead "
                                   "(image[top:top + height, left:left + width])",
    "ConvertHsiPixelToRgb": _NOT_AN_IMAGE + "it converts one pixel; tile ConvertHsiToRgb, "
                                            "the same computation on every pixel",
    "ConvertRgbPixelToHsi": _NOT_AN_IMAGE + "it converts one pixel; tile ConvertRgbToHsi, "
                                            "the same computation on every pixel",
    "SaveBitmap32": _NOT_AN_IMAGE + "it writes one whole image to a file",
    "LoadBitmap32": _NOT_AN_IMAGE + "it reads one whole image from a file",
}
for _name in ("ConvertDibTo32", "Convert24To32", "Convert16To32", "Convert8To32",
              "Convert4To32", "Convert2To32", "Convert1To32", "Convert32To24"):
    REFUSED[_name] = (_NOT_AN_IMAGE + "it converts packed BMP rows (padded to 4 bytes); "
                      "convert the rows whole, then tile the Image32")

_BY_PYTHON_NAME = {export.python_name: export.name for export in EXPORTS}


def _export_name(operation):
    """The C name of an export given by C name, Python name or package function."""
    if callable(operation):
        for name, tiling in TILED.items():
            if tiling.function is operation:
                return name
        operation = getattr(operation, "__name__", repr(operation))
    name = _BY_PYTHON_NAME.get(operation, operation)
    if name not in BY_NAME:
        raise ValueError(f"{operation!r} is not a velmora export")
    return name


def halo(operation, *args, **kwargs):
    """(rows, columns) of the halo that tiled() gives the export with these arguments."""
    name = _export_name(operation)
    if name not in TILED:
        raise ValueError(f"{name} cannot run tile by tile: {REFUSED[name]}")
    return TILED[name].reach(None, *args, **kwargs)


def _merged_chunks(chunks, least, step):
    """Chunks along one axis, merged so that each is at least `least` long (unless the
    axis is shorter: then one chunk) and each starts at a multiple of `step`."""
    total = sum(chunks)
    bounds, at = [0], 0
    for size in chunks[:-1]:
        at += size
        cut = at - at % step
        if cut - bounds[-1] >= least and total - cut >= least:
            bounds.append(cut)
    bounds.append(total)
    return tuple(b - a for a, b in zip(bounds, bounds[1:]))


def _check_dask_image(image, kind):
    if not isinstance(image, da.Array):
        raise TypeError(f"image must be a dask.array, got {type(image).__name__}")
    if image.dtype != np.uint8:
        raise TypeError(f"image must have dtype uint8, got {image.dtype}")
    wanted = 3 if kind == _IMAGE else 2
    if image.ndim != wanted or (kind == _IMAGE and image.shape[2] != 4):
        shape = "(height, width, 4)" if kind == _IMAGE else "(height, width)"
        raise ValueError(f"image must be a {kind} of shape {shape}, got {image.shape}")


def _tile(block, function, args, kwargs, depth, block_info=None):
    """One tile: the export on the block with its halo, cut back to the block."""
    location = block_info[0]["chunk-location"]
    counts = block_info[0]["num-chunks"]
    result = function(np.ascontiguousarray(block), *args, **kwargs)
    planes = tuple(result) if isinstance(result, tuple) else (result,)
    cut = []
    for axis in (0, 1):
        before = depth[axis] if location[axis] > 0 else 0
        after = depth[axis] if location[axis] < counts[axis] - 1 else 0
        cut.append(slice(before, block.shape[axis] - after))
    planes = tuple(plane[cut[0], cut[1]] for plane in planes)
    return np.stack(planes, axis=-1) if len(planes) > 1 else planes[0]


def tiled(operation, image, *args, **kwargs):
    """The export `operation` (C name, Python name or package function) on a
    dask.array image, tile by tile, with the arguments of the package function.
    The result is a dask.array with the image's chunks (a Gradients of three for
    ComputeSobelGradients), equal byte for byte to the call on the whole image; a
    tile that the library fails raises VelmoraError when computed."""
    name = _export_name(operation)
    if name not in TILED:
        raise ValueError(f"{name} cannot run tile by tile: {REFUSED[name]}")
    tiling = TILED[name]
    _check_dask_image(image, tiling.takes)
    rows, columns = tiling.reach(None, *args, **kwargs)
    depth = (max(0, int(rows)), max(0, int(columns)))
    # Chunks of at least twice the halo and two more: a tile at one image edge then
    # spans more than a window with its halo, so every size check the export makes
    # passes on the tile exactly when it passes on the whole image; an axis shorter
    # than that is one chunk, the whole image's own extent.
    spatial = tuple(_merged_chunks(image.chunks[axis], 2 * depth[axis] + 2, tiling.step)
                    for axis in (0, 1))
    # An axis of one chunk has no neighbours to borrow from.
    depth = tuple(d if len(c) > 1 else 0 for d, c in zip(depth, spatial))
    work = image.rechunk(spatial + ((4,) if tiling.takes == _IMAGE else ()))
    extended = overlap(work, depth={0: depth[0], 1: depth[1], **({2: 0} if work.ndim == 3
                                                                   else {})},
                       boundary={0: "none", 1: "none", **({2: "none"} if work.ndim == 3
                                                          else {})})
    options = {"dtype": np.int32 if tiling.gives == "Gradients" else np.uint8}
    trailing = {"Image32": (4,), "Gradients": (3,), "Gray8": ()}[tiling.gives]
    options["chunks"] = spatial + trailing
    if tiling.takes == _IMAGE and not trailing:
        options["drop_axis"] = 2
    if tiling.takes == _GRAY and trailing:
        options["new_axis"] = 2
    result = extended.map_blocks(_tile, tiling.function, args, kwargs, depth, **options)
    result = result.rechunk(image.chunks[:2] + trailing)
    if tiling.gives == "Gradients":
        return analysis.Gradients(*(result[:, :, i] for i in range(3)))
    return result

