"""The 55 exports: ordinal, C name, Python name and C parameters.

This one table drives the ctypes prototypes and the argument range checks. Each
parameter is written ``name:code`` with the codes

    p  a pointer (a buffer, an out value or an optional record)
    i  int32_t
    u  uint32_t (also PackedColor)
    d  double

Every export returns an int32_t Result: 1 on success, 0 on failure.
"""

from typing import NamedTuple, Tuple


class Export(NamedTuple):
    ordinal: int
    name: str
    python_name: str
    parameters: Tuple[Tuple[str, str], ...]


def _parse(signature: str) -> Tuple[Tuple[str, str], ...]:
    return tuple(tuple(item.split(":")) for item in signature.split())


_IMAGE = "pixels:p width:i height:i"

_ROWS = (
    (1, "BinarizeByBrightness", "binarize_by_brightness", _IMAGE + " level:i below:u atOrAbove:u"),
    (2, "AddRandomNoise", "add_random_noise", _IMAGE + " level:i"),
    (3, "AddRandomColorDots", "add_random_color_dots", _IMAGE + " level:i"),
    (4, "ConvertToGrayWeighted", "convert_to_gray_weighted",
     _IMAGE + " weightRed:d weightGreen:d weightBlue:d"),
    (5, "ConvertToGray", "convert_to_gray", _IMAGE),
    (6, "ApplyPseudoColor", "apply_pseudo_color", _IMAGE),
    (7, "AdjustChannelOffsets", "adjust_channel_offsets",
     _IMAGE + " offsetRed:i offsetGreen:i offsetBlue:i"),
    (8, "AdjustContrast", "adjust_contrast", _IMAGE + " level:i"),
    (9, "InvertColors", "invert_colors", _IMAGE),
    (10, "ApplyGamma", "apply_gamma", _IMAGE + " power:d"),
    (11, "KeepDominantChannel", "keep_dominant_channel", _IMAGE),
    (12, "AutoWhiteBalance", "auto_white_balance", _IMAGE),
    (13, "ConvertRgbToHsi", "rgb_to_hsi", _IMAGE),
    (14, "ConvertHsiToRgb", "hsi_to_rgb", _IMAGE),
    (15, "ConvertRgbToYuv", "rgb_to_yuv", _IMAGE),
    (16, "ConvertYuvToRgb", "yuv_to_rgb", _IMAGE),
    (17, "ComputeChannelMeans", "channel_means", _IMAGE + " means:p simple:i"),
    (18, "CopyRegion32", "copy_region",
     "source:p sourceWidth:i sourceHeight:i destination:p left:i top:i"
     " regionWidth:i regionHeight:i"),
    (19, "ConvolveKernel", "convolve",
     "image:p width:i height:i kernel:p kernelRows:i kernelColumns:i divisor:d"),
    (20, "ResizeBilinear", "resize_bilinear",
     "source:p sourceWidth:i sourceHeight:i destination:p destinationWidth:i"
     " destinationHeight:i"),
    (21, "ResizeBilinearRegion", "resize_bilinear_region",
     "source:p sourceWidth:u sourceHeight:u destination:p destinationWidth:u"
     " destinationHeight:u rect:p"),
    (22, "ResizeToFit", "resize_to_fit",
     "source:p sourceWidth:u sourceHeight:u frame:p frameWidth:u frameHeight:u"),
    (23, "ComputeHistogram", "histogram", "image:p width:i height:i histogram:p channel:i"),
    (24, "DetectEdgesCanny", "canny",
     "image:p width:i height:i highFloor:i highRatio:d lowRatio:d"),
    (25, "MedianFilter32", "median_filter",
     "image:p width:i height:i windowWidth:i windowHeight:i"),
    (26, "MeanFilter32", "mean_filter",
     "image:p width:i height:i windowWidth:i windowHeight:i"),
    (27, "GaussianBlurGray", "gaussian_blur", "image:p width:i height:i sigma:d"),
    (28, "ComputeSobelGradients", "sobel", _IMAGE + " dx:p dy:p magnitude:p"),
    (29, "DetectHoughLines", "hough_lines",
     "edges:p width:i height:i lines:p lineCount:p reserved:d rhoTolerance:d"
     " angleStart:d angleEnd:d angleCount:i rhoMinimum:d rhoMaximum:d rhoBinCount:i"
     " voteThreshold:i"),
    (30, "ConvertDibTo32", "convert_dib_to_32",
     "source:p palette:p width:i height:i bitsPerPixel:i destination:p"),
    (31, "Convert24To32", "convert_24_to_32", "source:p width:i height:i destination:p"),
    (32, "Convert16To32", "convert_16_to_32", "source:p width:i height:i destination:p"),
    (33, "Convert8To32", "convert_8_to_32",
     "source:p palette:p width:i height:i destination:p"),
    (34, "Convert4To32", "convert_4_to_32",
     "source:p palette:p width:i height:i destination:p"),
    (35, "Convert2To32", "convert_2_to_32",
     "source:p palette:p width:i height:i destination:p"),
    (36, "Convert1To32", "convert_1_to_32",
     "source:p palette:p width:i height:i destination:p"),
    (37, "Convert32To24", "convert_32_to_24", "source:p width:i height:i destination:p"),
    (38, "BinarizeAuto", "binarize_auto", _IMAGE + " below:u atOrAbove:u"),
    (39, "ExtractChannel", "extract_channel",
     "source:p width:i height:i channelType:i destination:p"),
    (40, "MorphBinary", "morph_binary", _IMAGE + " key:i fill:i mode:i"),
    (41, "MorphChannels", "morph_channels", _IMAGE + " keys:u fills:u mode:i"),
    (42, "ThresholdGray", "threshold_gray", _IMAGE + " level:i below:i atOrAbove:i"),
    (43, "ThresholdGrayAuto", "threshold_gray_auto", _IMAGE + " below:i atOrAbove:i"),
    (44, "FindRadialEdges", "find_radial_edges",
     _IMAGE + " xs:p ys:p count:i xStart:i xEnd:i yFirst:i yLast:i"),
    (45, "MedianFilterGray", "median_filter_gray",
     "image:p width:i height:i windowWidth:i windowHeight:i"),
    (46, "ConvertHsiPixelToRgb", "hsi_pixel_to_rgb", "source:p destination:p"),
    (47, "ConvertRgbPixelToHsi", "rgb_pixel_to_hsi", "source:p destination:p"),
    (48, "TraceContour", "trace_contour",
     _IMAGE + " key:i outsideValue:i points:p count:p startDirection:i start:p"),
    (49, "SaveBitmap32", "save_bitmap", "path:p pixels:p width:i height:i"),
    (50, "CopyRegion8", "copy_region_gray",
     "source:p sourceWidth:i sourceHeight:i destination:p left:i top:i"
     " regionWidth:i regionHeight:i"),
    (51, "EqualizeHistogramRgb", "equalize_histogram_rgb", "image:p width:i height:i"),
    (52, "LoadBitmap32", "load_bitmap", "path:p pixels:p width:p height:p"),
    (53, "DemosaicBayer", "demosaic_bayer", "mosaic:p width:i height:i destination:p"),
    (54, "SharpenUnsharpMask", "sharpen_unsharp_mask", "image:p width:i height:i"),
    (55, "EqualizeLuminance", "equalize_luminance", "image:p width:i height:i"),
)

EXPORTS = tuple(Export(o, n, p, _parse(s)) for o, n, p, s in _ROWS)
BY_NAME = {export.name: export for export in EXPORTS}
