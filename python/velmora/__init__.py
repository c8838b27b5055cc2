"""Velmora on numpy arrays: one function for each of the library's exports.

Images: Image32 is a (height, width, 4) uint8 array in B, G, R, A order, Gray8 a
(height, width) uint8 array, IntPlane a (height, width) int32 array. Every function
reads a 4-channel array as B, G, R, A: convert Pillow's, scikit-image's or imageio's
R, G, B(, A) arrays with ``from_rgb`` (and back with ``to_rgb``/``to_rgba``).
``imread`` and ``imwrite`` read and write image files as the ``velmora`` tool does.

The same convention holds everywhere: a function returns its result in a new array
and leaves its inputs unchanged; ``out=`` names the array to write instead (for the
exports that work in place, ``out=image`` rewrites the input itself). A call that
the library fails raises VelmoraError naming the export and, where the explainer of
argument checks knows it, the check that failed (``explain`` gives it on its own).
"""

from ._explain import explain
from ._exports import EXPORTS
from ._library import VelmoraError, library_path, load_library
from .channels import from_bgr, from_gray, from_rgb, to_bgr, to_rgb, to_rgba
from .analysis import (DILATE, ERODE, HOUGH_LINE, Gradients, canny, find_radial_edges,
                       hough_lines, line_ends, morph_binary, morph_channels, sobel,
                       trace_contour)
from .color import (hsi_pixel_to_rgb, hsi_to_rgb, rgb_pixel_to_hsi, rgb_to_hsi, rgb_to_yuv,
                    yuv_to_rgb)
from .filters import (convolve, copy_region, copy_region_gray, gaussian_blur, mean_filter,
                      median_filter, median_filter_gray)
from .formats import (convert_1_to_32, convert_2_to_32, convert_4_to_32, convert_8_to_32,
                      convert_16_to_32, convert_24_to_32, convert_32_to_24, convert_dib_to_32,
                      demosaic_bayer, extract_channel, load_bitmap, row_bytes, save_bitmap)
from .files import ImageFile, imread, imread_gray, imwrite
from .geometry import resize_bilinear, resize_bilinear_region, resize_to_fit
from .histogram import equalize_histogram_rgb, equalize_luminance, histogram, sharpen_unsharp_mask
from .point import (ChannelMeans, add_random_color_dots, add_random_noise,
                    adjust_channel_offsets, adjust_contrast, apply_gamma, apply_pseudo_color,
                    auto_white_balance, binarize_auto, binarize_by_brightness, channel_means,
                    convert_to_gray, convert_to_gray_weighted, invert_colors,
                    keep_dominant_channel, threshold_gray, threshold_gray_auto)

__version__ = "1.0.0"

__all__ = sorted(
    [export.python_name for export in EXPORTS]
    + ["EXPORTS", "VelmoraError", "explain", "load_library", "library_path", "row_bytes",
       "line_ends", "ERODE", "DILATE", "HOUGH_LINE", "ChannelMeans", "Gradients", "from_rgb",
       "from_bgr", "from_gray", "to_rgb", "to_rgba", "to_bgr", "imread", "imread_gray",
       "imwrite", "ImageFile"])
