"""Wrong input raises before the library is called; a 0 from it raises VelmoraError,
with the reason the explainer of argument checks gives (the tool's own words)."""

import subprocess

import numpy as np
import pytest

import velmora
from conftest import located, scene

IMAGE = scene()
GRAY = np.ascontiguousarray(IMAGE[..., 0])
HUGE = np.lib.stride_tricks.as_strided(np.zeros(4, np.uint8), (1, 1 << 31, 4), (0, 0, 1))
PALETTE = np.zeros(256, np.uint32)

# What is called, the exception, a part of its message.
CHECKS = [
    (lambda: velmora.invert_colors(IMAGE.astype(np.float32)), TypeError, "dtype uint8"),
    (lambda: velmora.invert_colors(IMAGE.tolist()), TypeError, "numpy array"),
    (lambda: velmora.invert_colors(GRAY), ValueError, "3 dimensions"),
    (lambda: velmora.invert_colors(IMAGE[..., :3]), ValueError, "Image32 of shape"),
    (lambda: velmora.convert_to_gray(IMAGE[..., :3]), ValueError, "velmora.from_rgb"),
    (lambda: velmora.gaussian_blur(IMAGE), ValueError, "2 dimensions"),
    (lambda: velmora.hough_lines(GRAY), TypeError, "dtype int32"),
    (lambda: velmora.hough_lines(GRAY.astype(">i4")), TypeError, "dtype int32"),
    (lambda: velmora.invert_colors(HUGE), OverflowError, "does not fit int32"),
    (lambda: velmora.invert_colors(IMAGE, out=np.zeros((23, 74, 4), np.uint8)[:, ::2]),
     ValueError, "C-contiguous"),
    (lambda: velmora.invert_colors(IMAGE, out=np.zeros((23, 36, 4), np.uint8)), ValueError,
     "shape"),
    (lambda: velmora.invert_colors(IMAGE, out=np.zeros((23, 37, 4), np.int8)), TypeError,
     "dtype uint8"),
    (lambda: velmora.invert_colors(IMAGE, out=np.broadcast_to(IMAGE, IMAGE.shape)), ValueError,
     "writeable"),
    (lambda: velmora.copy_region(IMAGE, 0, 0, 37, 1, out=IMAGE[:1]), ValueError, "overlap"),
    (lambda: velmora.copy_region(IMAGE, 0, 0, -1, 3), ValueError, "negative"),
    (lambda: velmora.resize_bilinear(IMAGE, 1, 1, out=np.zeros((1, 1, 4), np.uint8)),
     ValueError, r"shape \(2, 2, 4\)"),
    (lambda: velmora.adjust_contrast(IMAGE, 1 << 31), OverflowError, "level = 2147483648"),
    (lambda: velmora.adjust_contrast(IMAGE, 1.5), TypeError, "level must be an integer"),
    (lambda: velmora.apply_gamma(IMAGE, "2"), TypeError, "power must be a real number"),
    (lambda: velmora.apply_gamma(IMAGE, float("nan")), ValueError, "power must be finite"),
    (lambda: velmora.gaussian_blur(GRAY, float("inf")), ValueError, "sigma must be finite"),
    (lambda: velmora.convolve(IMAGE, np.ones((3, 3)), divisor=float("nan")), ValueError,
     "divisor must be finite"),
    (lambda: velmora.convolve(IMAGE, np.full((3, 3), np.inf)), ValueError, "finite"),
    (lambda: velmora.resize_bilinear(IMAGE, True, 4), TypeError, "width must be an integer"),
    (lambda: velmora.adjust_contrast(IMAGE, np.True_), TypeError, "level must be an integer"),
    (lambda: velmora.median_filter(IMAGE, window=(True, 3)), TypeError, "must be an integer"),
    (lambda: velmora.binarize_by_brightness(IMAGE, below=(0, True, 0)), TypeError,
     "below must be an integer"),
    (lambda: velmora.binarize_by_brightness(IMAGE, below=-1), OverflowError, "uint32"),
    (lambda: velmora.binarize_by_brightness(IMAGE, below=(0, 256, 0)), ValueError, "0..255"),
    (lambda: velmora.convolve(IMAGE, [1, 2, 1]), ValueError, "2-D"),
    (lambda: velmora.convert_8_to_32(np.zeros((2, 4), np.uint8), 4, PALETTE[:255]), ValueError,
     "needs 256 entries"),
    (lambda: velmora.convert_24_to_32(np.zeros((2, 12), np.uint8), 5), ValueError,
     "take 16 bytes"),
    (lambda: velmora.convert_dib_to_32(np.zeros((2, 4), np.uint8), 4, 3), ValueError, "bits"),
    (lambda: velmora.save_bitmap("a\0b.bmp", IMAGE), ValueError, "NUL"),
    (lambda: velmora.rgb_pixel_to_hsi(IMAGE[0, 0, :2]), ValueError, r"shape \(4,\)"),
    (lambda: velmora.trace_contour(IMAGE, capacity=-1), ValueError, "capacity"),
    # Checks of the library itself.
    (lambda: velmora.median_filter(IMAGE, window=(4, 3)), velmora.VelmoraError,
     "MedianFilter32 returned 0: the window width 4 is even"),
    (lambda: velmora.median_filter_gray(GRAY, window=(3, 23)), velmora.VelmoraError,
     "the window height 23 is not less than the image height 23"),
    (lambda: velmora.apply_gamma(IMAGE, 0.0), velmora.VelmoraError,
     "ApplyGamma returned 0: the power 0 is not above 0"),
    (lambda: velmora.canny(GRAY, high=0.3, low=0.6), velmora.VelmoraError, "DetectEdgesCanny"),
    (lambda: velmora.histogram(IMAGE, 4), velmora.VelmoraError, "ComputeHistogram"),
    (lambda: velmora.copy_region(IMAGE, 30, 0, 8, 1), velmora.VelmoraError,
     "CopyRegion32 returned 0: the region's columns 30..37 leave the 37x23 image"),
    (lambda: velmora.demosaic_bayer(GRAY), velmora.VelmoraError, "DemosaicBayer"),
    (lambda: velmora.resize_bilinear_region(IMAGE, 9000, 2), velmora.VelmoraError,
     "ResizeBilinearRegion"),
    (lambda: velmora.convert_8_to_32(np.zeros((2, 4), np.uint8), 4, None), velmora.VelmoraError,
     "Convert8To32"),
    (lambda: velmora.load_bitmap("/nonexistent/a.bmp"), velmora.VelmoraError,
     "LoadBitmap32 returned 0: /nonexistent/a.bmp"),
]


@pytest.mark.parametrize("call, error, message", CHECKS,
                         ids=[str(i) for i in range(len(CHECKS))])
def test_wrong_input_raises(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_a_failed_call_names_the_export_and_changes_nothing():
    image = IMAGE.copy()
    with pytest.raises(velmora.VelmoraError) as caught:
        velmora.mean_filter(image, window=2, out=image)
    assert caught.value.export == "MeanFilter32"
    assert np.array_equal(image, IMAGE)


def test_the_error_survives_pickling():
    import pickle

    with pytest.raises(velmora.VelmoraError) as caught:
        velmora.median_filter(IMAGE, window=(4, 3))
    caught.value.full = False
    copy = pickle.loads(pickle.dumps(caught.value))
    assert type(copy) is velmora.VelmoraError
    assert str(copy) == str(caught.value)
    assert (copy.export, copy.detail, copy.full) == ("MedianFilter32", caught.value.detail, False)


# (export, C arguments with None for the buffer, which the explainer gets as the
# buffer's address, and the reason, or None for arguments that pass every check).
REASONS = [
    ("GaussianBlurGray", (GRAY, 37, 23, float("nan")), "sigma is NaN"),
    ("GaussianBlurGray", (GRAY, 37, 23, 1e10), "sigma 1e+10 needs a kernel of more than"),
    ("GaussianBlurGray", (GRAY, 37, 23, 1.5), None),
    ("MedianFilter32", (IMAGE, 37, 23, 3, 3), None),
    ("MedianFilter32", (IMAGE, 37, 0, 3, 3), "the image is 37x0; its sides must be at least 1"),
    ("ConvolveKernel", (IMAGE, 37, 23, IMAGE, 3, 4, 1.0), "the kernel's column count 4 is even"),
    ("DemosaicBayer", (GRAY, 37, 23, IMAGE), "the mosaic is 37x23; its sides must be even"),
]


@pytest.mark.parametrize("name, arguments, reason", REASONS,
                         ids=[str(i) for i in range(len(REASONS))])
def test_explain_names_the_failed_check(name, arguments, reason):
    passed = [a.ctypes.data if isinstance(a, np.ndarray) else a for a in arguments]
    said = velmora.explain(name, *passed)
    assert said == reason if reason is None else said.startswith(reason)


def test_explain_takes_arguments_by_name():
    assert velmora.explain("ApplyGamma", None, width=1, height=1, power=2.0) == "the image is null"
    with pytest.raises(TypeError, match="missing argument power"):
        velmora.explain("ApplyGamma", None, width=1, height=1)


def test_the_reason_is_the_tools(tmp_path):
    tool = located("VELMORA_TOOL", "build/release/tools/velmora")
    source = tmp_path / "in.bmp"
    velmora.save_bitmap(str(source), IMAGE)
    run = subprocess.run([str(tool), "run", "MedianFilter32", str(source), str(tmp_path / "o.bmp"),
                          "--window-width", "37"], capture_output=True, text=True)
    with pytest.raises(velmora.VelmoraError) as caught:
        velmora.median_filter(IMAGE, window=(37, 3))
    reason = str(caught.value).split(": ", 1)[1]
    assert reason == "the window width 37 is not less than the image width 37"
    assert run.returncode == 1 and run.stderr.strip().endswith(": " + reason)
