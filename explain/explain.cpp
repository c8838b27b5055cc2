// The reasons of the exports' argument checks, in the order each export makes them
// (its source file under src/ is the reference; tests/explain_test.cpp compares the
// two over tables of arguments). Every reason is computed from the arguments alone,
// with the arithmetic the export uses, so a reason is given exactly when the export
// fails that check.
#include "explain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "format/utf16_path.h"
#include "tharnic.h"

namespace velmora::explain {
namespace {

// Held as int64 so that pixel counts can be compared with it before they are narrowed.
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// The reason of this thread's last explainer call, kept in a fixed buffer of the
// thread (no destructor to run at thread exit); the longest reason is far shorter.
const char *Give(const std::string &reason) {
    // The returned pointer belongs to this buffer: callers must not free it, and the thread's next
    // call that yields a reason overwrites the text. A caller that needs it longer has to copy it.
    thread_local char kept[256];
    // An empty reason means that the checks passed, which the explainers report as a null pointer.
    if (reason.empty()) return nullptr;
    // Text beyond 255 bytes is cut, leaving room for the terminator.
    const size_t length = std::min(reason.size(), sizeof kept - 1);
    std::memcpy(kept, reason.data(), length);
    kept[length] = '\0';
    return kept;
}

std::string Number(double value) {
    char text[32];
    // %g prints at most six significant digits, so even a text such as -1.23457e-308 fits the 32
    // bytes easily.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string Int(int64_t value) { return std::to_string(value); }

// The int64 parameters let both int32 and uint32 sides print with their true values.
std::string Size(int64_t width, int64_t height) { return Int(width) + "x" + Int(height); }

// Like the other check helpers, this returns an empty string when the check passes, which lets
// First chain them.
std::string IsNull(const void *pointer, const char *what) {
    return pointer == nullptr ? std::string(what) + " is null" : "";
}

// Width and height of at least 1.
std::string Sides(int64_t width, int64_t height, const char *what = "the image") {
    if (width >= 1 && height >= 1) return "";
    return std::string(what) + " is " + Size(width, height) + "; its sides must be at least 1";
}

// Exports that hand the pixel count on as an int32 (to the support library, OpenCV
// or another export) fail when it does not fit.
std::string CountFitsInt32(int64_t width, int64_t height, int64_t limit = kInt32Max) {
    // The product of two int32 sides fits int64, so it cannot wrap here. 46340x46340 is
    // 2,147,395,600 and passes; 46341x46341 is 2,147,488,281 and exceeds the default limit.
    if (width * height <= limit) return "";
    return "the image's " + Size(width, height) + " pixels are more than " + Int(limit);
}

// The first non-empty reason.
std::string First(std::initializer_list<std::string> reasons) {
    // All strings in the list are computed before the first one is looked at. A check placed in
    // such a list must therefore be harmless even when an earlier one fails; one that reads
    // through a pointer belongs after a separate return.
    for (const std::string &reason : reasons)
        if (!reason.empty()) return reason;
    return "";
}

std::string NullOrSides(const void *image, int64_t width, int64_t height) {
    return First({IsNull(image, "the image"), Sides(width, height)});
}

std::string Region(const void *source, int32_t sourceWidth, int32_t sourceHeight,
                   const void *destination, int32_t left, int32_t top, int32_t width,
                   int32_t height) {
    // The order decides which reason is given when several checks fail: source pointer, source
    // sides, destination pointer, then the region itself.
    if (std::string why = First({IsNull(source, "the source"), Sides(sourceWidth, sourceHeight),
                                 IsNull(destination, "the destination")});
        !why.empty())
        return why;
    if (left < 0 || top < 0) return "the region's left and top must not be negative";
    if (width < 1 || height < 1)
        return "the region is " + Size(width, height) + "; its sides must be at least 1";
    // Widened before adding, since left + width may exceed int32: 2147483647 + 1 would overflow
    // there.
    const int64_t right = int64_t{left} + width, bottom = int64_t{top} + height;
    const std::string image = " leave the " + Size(sourceWidth, sourceHeight) + " image";
    // right is exclusive, so a region that ends exactly at the image's edge passes. With an image
    // 100 wide, left 90 and width 20 give right = 110, and the reason names columns 90..109.
    if (right > sourceWidth)
        return "the region's columns " + Int(left) + ".." + Int(right - 1) + image;
    if (bottom > sourceHeight)
        return "the region's rows " + Int(top) + ".." + Int(bottom - 1) + image;
    return "";
}

std::string Window(const void *image, int32_t width, int32_t height, int32_t windowWidth,
                   int32_t windowHeight) {
    if (std::string why = NullOrSides(image, width, height); !why.empty()) return why;
    if (windowWidth <= 0 || windowHeight <= 0)
        return "the window is " + Size(windowWidth, windowHeight) +
               "; its sides must be at least 1";
    // The comparison is strict on purpose: a window as wide as the image is refused. Even the
    // smallest window, 1x1, thus needs an image of at least 2x2.
    if (windowWidth >= width)
        return "the window width " + Int(windowWidth) + " is not less than the image width " +
               Int(width);
    if (windowHeight >= height)
        return "the window height " + Int(windowHeight) + " is not less than the image height " +
               Int(height);
    // Evenness is tested last, so a window 4 wide on an image 4 wide is reported for its size, not
    // for being even.
    if (windowWidth % 2 == 0) return "the window width " + Int(windowWidth) + " is even";
    if (windowHeight % 2 == 0) return "the window height " + Int(windowHeight) + " is even";
    return "";
}

// ResizeBilinearRegion's sides: 2..8192.
constexpr uint32_t kResampleMin = 2, kResampleMax = 8192;
bool ResampleSide(uint32_t side) { return side >= kResampleMin && side <= kResampleMax; }

std::string ResampleSides(uint32_t width, uint32_t height, const char *what) {
    // One bad side is enough for a reason, and the text shows both. The limits themselves are
    // allowed: 2 and 8192 pass, 1 and 8193 do not.
    if (ResampleSide(width) && ResampleSide(height)) return "";
    return std::string(what) + " is " + Size(width, height) + "; its sides must be 2..8192";
}

std::string Resample(const void *source, uint32_t sourceWidth, uint32_t sourceHeight,
                     const void *destination, uint32_t width, uint32_t height) {
    // The destination pointer comes last here, after both sets of sides, unlike in Region, where
    // it precedes the region's checks.
    return First(
        {IsNull(source, "the source"), ResampleSides(sourceWidth, sourceHeight, "the source"),
         ResampleSides(width, height, "the destination"), IsNull(destination, "the destination")});
}

std::string Rows(const void *source, const void *destination, int32_t width, int32_t height) {
    // Both pointers come before the sides, so a null destination is reported even when the width
    // is 0.
    return First({IsNull(source, "the source"), IsNull(destination, "the destination"),
                  Sides(width, height)});
}

std::string PaletteRows(const void *source, const void *palette, const void *destination,
                        int32_t width, int32_t height) {
    // The palette is checked after both buffers but before the sides.
    return First({IsNull(source, "the source"), IsNull(destination, "the destination"),
                  IsNull(palette, "the palette"), Sides(width, height)});
}

std::string Path(const VelmoraPathChar *path) {
    // Must come first, as the next check is handed the pointer as a string.
    if (path == nullptr) return "the path is null";
    // The path is judged as text alone. Whether the file exists or can be opened is not examined,
    // so a null result does not promise that the file operation will succeed.
    if (!IsWellFormedUtf16(reinterpret_cast<const char16_t *>(path)))
        return "the path is not well-formed UTF-16 (a lone surrogate)";
    return "";
}

// BuildGaussianKernel's refusals: sigma not above 0 (NaN too), a kernel size beyond
// int32, and weights whose sum is not finite (sigma so small that sigma * sigma is 0
// or the centre weight overflows). Beyond 2^20 weights sigma is above 10^5, where
// every weight is finite and the sum is about 1.
std::string Sigma(double sigma) {
    // NaN would also satisfy the negated comparison below; testing it first gives it a reason of
    // its own.
    if (std::isnan(sigma)) return "sigma is NaN";
    if (!(sigma > 0.0)) return "sigma " + Number(sigma) + " is not above 0";
    // The kernel reaches ceil(3 * sigma) weights to either side of the centre, which makes its
    // size odd: sigma 1.5 gives 5 * 2 + 1 = 11. The size stays a double until it is known to fit.
    const double size = std::ceil(sigma * 3.0) * 2.0 + 1.0;
    // Written as a negated <= so that it refuses whatever is not known to fit; an infinite sigma
    // gives an infinite size and ends here. The cast below would be undefined for such a value.
    if (!(size <= static_cast<double>(kInt32Max)))
        return "sigma " + Number(sigma) + " needs a kernel of more than " + Int(kInt32Max) +
               " weights";
    const auto n = static_cast<int32_t>(size);
    // Returning here also caps the loop below at about a million steps instead of up to two
    // billion.
    if (n > (1 << 20)) return "";
    const int32_t half = n / 2;
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const double a = static_cast<double>(i - half);
        // The grouping of the factors is part of the check, because another order could round,
        // underflow or overflow differently. For sigma 1 there are 7 weights, a runs from -3 to 3,
        // the centre weight is about 0.399 and the sum about 0.9997.
        sum += std::exp(((a * -0.5) * a) / (sigma * sigma)) / (std::sqrt(TharnicPi * 2.0) * sigma);
    }
    // With sigma 1e-200 the square underflows to 0, the centre term becomes 0 / 0 and the sum is
    // NaN, which this test catches.
    if (!std::isfinite(sum) || !(sum > 0.0))
        return "sigma " + Number(sigma) + " is too small for finite kernel weights";
    return "";
}

}  // namespace
}  // namespace velmora::explain

using namespace velmora::explain;

extern "C" {

// The level and the two colours are left unnamed because no value of theirs gives a reason.
const char *ExplainBinarizeByBrightness(Image32 *pixels, int32_t width, int32_t height, int32_t,
                                        PackedColor, PackedColor) {
    return Give(NullOrSides(pixels, width, height));
}

// Sides below 1 give no reason here; only the pointer is judged, unlike in
// ExplainBinarizeByBrightness.
const char *ExplainAddRandomNoise(Image32 *pixels, int32_t, int32_t, int32_t) {
    return Give(IsNull(pixels, "the image"));
}

const char *ExplainAddRandomColorDots(Image32 *pixels, int32_t, int32_t, int32_t) {
    return Give(IsNull(pixels, "the image"));
}

const char *ExplainConvertToGrayWeighted(Image32 *pixels, int32_t, int32_t, double weightRed,
                                         double weightGreen, double weightBlue) {
    // The pointer outranks the weights, so a null image is reported even if the weights are bad as
    // well.
    if (pixels == nullptr) return Give("the image is null");
    // Negative weights count as 0; the rest are normalised by their sum.
    const double red = weightRed < 0.0 ? 0.0 : weightRed;
    // A comparison with NaN is false, so a NaN weight is not replaced by 0 but passes on into the
    // sum, where it is found.
    const double green = weightGreen < 0.0 ? 0.0 : weightGreen;
    const double blue = weightBlue < 0.0 ? 0.0 : weightBlue;
    const double sum = (red + green) + blue;
    // Has to precede the next test, which is also true for NaN and would report a sum of 0.
    if (std::isnan(sum)) return Give("a weight is NaN or the weights are infinite of both signs");
    if (!(sum > 0.0)) return Give("the weights, negative ones counted as 0, sum to 0");
    // Weights 1, 1 and 2 give k = 0.25 and shares of 0.25, 0.25 and 0.5. An infinite weight gives
    // k = 0 and infinity * 0 = NaN. A sum of 1e-310 makes k infinite. Both fail the test below.
    // Finite weights whose sum overflows to infinity give k = 0 and shares of 0, which pass.
    const double k = 1.0 / sum;
    if (!std::isfinite(red * k) || !std::isfinite(green * k) || !std::isfinite(blue * k))
        return Give(std::isinf(sum)
                        ? "a weight is infinite"
                        : "the weights' sum " + Number(sum) + " is too small to normalise by");
    return nullptr;
}

const char *ExplainConvertToGray(Image32 *pixels, int32_t, int32_t) {
    return Give(IsNull(pixels, "the image"));
}

const char *ExplainApplyPseudoColor(Image32 *pixels, int32_t, int32_t) {
    return Give(IsNull(pixels, "the image"));
}

// Offsets of any size pass, negative ones included.
const char *ExplainAdjustChannelOffsets(Image32 *pixels, int32_t, int32_t, int32_t, int32_t,
                                        int32_t) {
    return Give(IsNull(pixels, "the image"));
}

const char *ExplainAdjustContrast(Image32 *pixels, int32_t, int32_t, int32_t) {
    return Give(IsNull(pixels, "the image"));
}

const char *ExplainInvertColors(Image32 *pixels, int32_t, int32_t) {
    return Give(IsNull(pixels, "the image"));
}

const char *ExplainApplyGamma(Image32 *pixels, int32_t, int32_t, double power) {
    if (pixels == nullptr) return Give("the image is null");
    // A NaN power passes, because its comparison with 0 is false; Sigma, by contrast, refuses NaN.
    if (power <= 0.0) return Give("the power " + Number(power) + " is not above 0");
    return nullptr;
}

// Besides the pointer, this one does judge the sides: a width or height of 0 gives a reason.
const char *ExplainKeepDominantChannel(Image32 *pixels, int32_t width, int32_t height) {
    return Give(NullOrSides(pixels, width, height));
}

const char *ExplainAutoWhiteBalance(Image32 *pixels, int32_t, int32_t) {
    return Give(IsNull(pixels, "the image"));
}

// The two directions differ: this one wants sides of at least 1, while ExplainConvertHsiToRgb
// looks at the pointer alone.
const char *ExplainConvertRgbToHsi(Image32 *pixels, int32_t width, int32_t height) {
    return Give(NullOrSides(pixels, width, height));
}

const char *ExplainConvertHsiToRgb(Image32 *pixels, int32_t, int32_t) {
    return Give(IsNull(pixels, "the image"));
}

const char *ExplainConvertRgbToYuv(Image32 *pixels, int32_t, int32_t) {
    return Give(IsNull(pixels, "the image"));
}

const char *ExplainConvertYuvToRgb(Image32 *pixels, int32_t, int32_t) {
    return Give(IsNull(pixels, "the image"));
}

const char *ExplainComputeChannelMeans(const Image32 *pixels, int32_t width, int32_t height,
                                       int32_t *means, int32_t simple) {
    // The pixel count is limited only when simple is 0. An image of 65536x32768 has 2^31 pixels,
    // one more than the limit, so it gets a reason with simple = 0 and none otherwise. The count
    // may be computed even for bad sides, since the product cannot overflow int64.
    return Give(First({IsNull(pixels, "the image"), IsNull(means, "the means"),
                       Sides(width, height), simple == 0 ? CountFitsInt32(width, height) : ""}));
}

const char *ExplainCopyRegion32(const Image32 *source, int32_t sourceWidth, int32_t sourceHeight,
                                Image32 *destination, int32_t left, int32_t top,
                                int32_t regionWidth, int32_t regionHeight) {
    // The checks do not depend on the pixel size, so the 32-bit and 8-bit copies share Region.
    return Give(Region(source, sourceWidth, sourceHeight, destination, left, top, regionWidth,
                       regionHeight));
}

const char *ExplainConvolveKernel(Image32 *image, int32_t width, int32_t height,
                                  const double *kernel, int32_t kernelRows, int32_t kernelColumns,
                                  double divisor) {
    if (std::string why = First({NullOrSides(image, width, height), IsNull(kernel, "the kernel")});
        !why.empty())
        return Give(why);
    // The test uses the support library's comparison instead of ==, so a divisor that is merely
    // close to 0 is refused too; the reason quotes the tolerance.
    if (TharnicIsEqual(divisor, 0.0) != 0)
        return Give("the divisor " + Number(divisor) + " counts as zero (within " +
                    Number(THARNIC_EQUAL_TOLERANCE) + ")");
    // The minimum is tested before evenness, so 2 rows are reported as too few and 4 as even.
    // Negative counts end here as well. Rows are dealt with completely before columns.
    if (kernelRows < 3)
        return Give("the kernel has " + Int(kernelRows) + " rows; it needs at least 3");
    if (kernelRows % 2 == 0) return Give("the kernel's row count " + Int(kernelRows) + " is even");
    if (kernelColumns < 3)
        return Give("the kernel has " + Int(kernelColumns) + " columns; it needs at least 3");
    if (kernelColumns % 2 == 0)
        return Give("the kernel's column count " + Int(kernelColumns) + " is even");
    return nullptr;
}

const char *ExplainResizeBilinear(const Image32 *source, int32_t sourceWidth, int32_t sourceHeight,
                                  Image32 *destination, int32_t destinationWidth,
                                  int32_t destinationHeight) {
    // Both pointers come before either pair of sides, and the source's sides before the
    // destination's.
    if (std::string why =
            First({IsNull(source, "the source"), IsNull(destination, "the destination"),
                   Sides(sourceWidth, sourceHeight, "the source"),
                   Sides(destinationWidth, destinationHeight, "the destination")});
        !why.empty())
        return Give(why);
    // Sides of 1 are raised to 2; an equal size is a copy. Beyond that the weights'
    // total (width - 1) * (height - 1) * 256 must fit in int64.
    const int64_t width = destinationWidth == 1 ? 2 : destinationWidth;
    const int64_t height = destinationHeight == 1 ? 2 : destinationHeight;
    // The raised sides are compared, not the given ones: a 2x2 source with a 1x1 destination
    // counts as an equal size and gets no reason.
    if (width == sourceWidth && height == sourceHeight) return nullptr;
    // The limit is divided by 256 instead of multiplying the product, which could itself overflow:
    // two sides near 2^31 already give almost 2^62. A destination of 2^28 x 2^28 has a product
    // just under 2^56 and is refused, the limit being 2^55 - 1.
    if ((width - 1) * (height - 1) > std::numeric_limits<int64_t>::max() / 256)
        return Give("the destination " + Size(width, height) + " is too large to resample into");
    return nullptr;
}

const char *ExplainResizeBilinearRegion(const Image32 *source, uint32_t sourceWidth,
                                        uint32_t sourceHeight, Image32 *destination,
                                        uint32_t destinationWidth, uint32_t destinationHeight,
                                        const ResizeRect *) {
    // The rectangle takes no part in the checks, so nothing about it gives a reason.
    return Give(Resample(source, sourceWidth, sourceHeight, destination, destinationWidth,
                         destinationHeight));
}

const char *ExplainResizeToFit(const Image32 *source, uint32_t sourceWidth, uint32_t sourceHeight,
                               Image32 *frame, uint32_t frameWidth, uint32_t frameHeight) {
    if (frame == nullptr) return Give("the frame is null");
    // The size the source is scaled to, as ResizeToFit computes it, then resampled
    // with ResizeBilinearRegion's checks.
    uint32_t width = frameWidth, height = frameHeight;
    // The longer source side takes the frame's full side and the other is scaled and rounded. A
    // 400x300 source in a 200x200 frame gives 0.75 * 200 + 0.5 = 150.5, so a height of 150. The
    // divisor is the larger of two unequal unsigned sides and so cannot be 0; equal sides, 0x0
    // included, skip the division and keep the frame's size.
    if (sourceWidth > sourceHeight)
        height = static_cast<uint32_t>(
            static_cast<double>(sourceHeight) / sourceWidth * frameHeight + 0.5);
    else if (sourceHeight > sourceWidth)
        width = static_cast<uint32_t>(static_cast<double>(sourceWidth) / sourceHeight * frameWidth +
                                      0.5);
    // The scaled size is judged before the source. A long, thin source can fail here although its
    // own sides are allowed: 8000x10 in a 100x100 frame is scaled to 100x0.
    return Give(
        First({ResampleSides(width, height, "the scaled image"), IsNull(source, "the source"),
               ResampleSides(sourceWidth, sourceHeight, "the source")}));
}

const char *ExplainComputeHistogram(const Image32 *image, int32_t width, int32_t height,
                                    int32_t *histogram, int32_t channel) {
    // The pixel count limit comes before the channel, so an oversized image is reported ahead of a
    // bad channel number.
    if (std::string why =
            First({NullOrSides(image, width, height), IsNull(histogram, "the histogram"),
                   CountFitsInt32(width, height)});
        !why.empty())
        return Give(why);
    if (channel < 0 || channel > 3) return Give("the channel " + Int(channel) + " is not 0..3");
    return nullptr;
}

const char *ExplainDetectEdgesCanny(Gray8 *image, int32_t width, int32_t height, int32_t,
                                    double highRatio, double lowRatio) {
    // The shared argument checks come first. In the ratio test that follows, equal ratios pass,
    // and so does a NaN ratio, because the comparison is then false.
    if (std::string why = First({NullOrSides(image, width, height), CountFitsInt32(width, height)});
        !why.empty())
        return Give(why);
    // Checked after the candidate map is made, which is then left in the image.
    if (lowRatio > highRatio)
        return Give("the low ratio " + Number(lowRatio) + " is above the high ratio " +
                    Number(highRatio));
    return nullptr;
}

const char *ExplainMedianFilter32(Image32 *image, int32_t width, int32_t height,
                                  int32_t windowWidth, int32_t windowHeight) {
    // The median and mean filters, the gray median included, share Window and so give the same
    // reasons for the same arguments.
    return Give(Window(image, width, height, windowWidth, windowHeight));
}

const char *ExplainMeanFilter32(Image32 *image, int32_t width, int32_t height, int32_t windowWidth,
                                int32_t windowHeight) {
    return Give(Window(image, width, height, windowWidth, windowHeight));
}

const char *ExplainGaussianBlurGray(Gray8 *image, int32_t width, int32_t height, double sigma) {
    // Returning here ensures that both sides are at least 1 before they are cast to uint64_t; a
    // negative side would turn into a huge number. Sigma is evaluated even if the image is null,
    // which is harmless as it works on the number alone. Where size_t has 32 bits, the limit below
    // is 536,870,911 pixels.
    if (std::string why = First({NullOrSides(image, width, height), Sigma(sigma)}); !why.empty())
        return Give(why);
    // The working plane of doubles.
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) >
        std::numeric_limits<size_t>::max() / sizeof(double))
        return Give("the image's " + Size(width, height) + " pixels do not fit in memory");
    return nullptr;
}

const char *ExplainComputeSobelGradients(const Gray8 *pixels, int32_t width, int32_t height,
                                         IntPlane *dx, IntPlane *dy, IntPlane *magnitude) {
    // The three output planes are checked before the input image, so a null dx is the reason given
    // even if the pixels are null too.
    return Give(First({IsNull(dx, "dx"), IsNull(dy, "dy"), IsNull(magnitude, "the magnitude"),
                       NullOrSides(pixels, width, height)}));
}

const char *ExplainDetectHoughLines(IntPlane *edges, int32_t width, int32_t height,
                                    HoughLine *lines, int32_t *lineCount, double reserved,
                                    double rhoTolerance, double angleStart, double angleEnd,
                                    int32_t angleCount, double rhoMinimum, double rhoMaximum,
                                    int32_t rhoBinCount, int32_t) {
    // These checks return on their own instead of joining one long list, because the next line
    // reads through lineCount and must not run when it is null.
    if (std::string why = First({IsNull(edges, "the edges"), IsNull(lines, "the lines"),
                                 IsNull(lineCount, "the line count")});
        !why.empty())
        return Give(why);
    // On entry the count holds the capacity of the lines array, so the caller has to set it before
    // the call.
    if (*lineCount < 1) return Give("the line capacity " + Int(*lineCount) + " is below 1");
    if (width < 2 || height < 2)
        return Give("the image is " + Size(width, height) + "; its sides must be at least 2");
    // NaN passes this test and the angle test below, since each comparison with it is false.
    if (reserved < 0 || rhoTolerance < 0)
        return Give("the reserved value and the rho tolerance must not be negative");
    if (angleStart < 0 || angleEnd < 0) return Give("the angles must not be negative");
    // An angle count of 0 passes; only negative counts are refused.
    if (angleCount < 0) return Give("the angle count " + Int(angleCount) + " is negative");
    // Equal rho limits matter only when at least one bin is requested; with a bin count of 0 or
    // less they pass. A reversed range, minimum above maximum, gives no reason.
    if (rhoBinCount >= 1 && rhoMaximum == rhoMinimum)
        return Give("the rho range " + Number(rhoMinimum) + ".." + Number(rhoMaximum) +
                    " is empty");
    return nullptr;
}

const char *ExplainConvertDibTo32(const uint8_t *source, const uint32_t *palette, int32_t width,
                                  int32_t height, int32_t bitsPerPixel, Image32 *destination) {
    // Buffers and sides are judged before the depth, so an unsupported depth is reported only when
    // the rest is in order.
    if (std::string why = Rows(source, destination, width, height); !why.empty()) return Give(why);
    switch (bitsPerPixel) {
        case 1:
        case 2:
        case 4:
        // Depths up to 8 bits hold palette indices, so they need the palette. It is checked after
        // the sides here, whereas the single-depth explainers below check it before them: with a
        // null palette and width 0, this one reports the sides and ExplainConvert8To32 the
        // palette.
        case 8: return Give(IsNull(palette, "the palette"));
        // These depths carry their colours in the pixels, so a null palette is fine.
        case 16:
        case 24:
        case 32: return nullptr;
        default:
            return Give("bitsPerPixel " + Int(bitsPerPixel) + " is not 1, 2, 4, 8, 16, 24 or 32");
    }
}

const char *ExplainConvert24To32(const uint8_t *source, int32_t width, int32_t height,
                                 Image32 *destination) {
    return Give(Rows(source, destination, width, height));
}

const char *ExplainConvert16To32(const uint8_t *source, int32_t width, int32_t height,
                                 Image32 *destination) {
    return Give(Rows(source, destination, width, height));
}

// The explainers for 8, 4, 2 and 1 bits make the same checks. Palette entries and index values are
// not inspected.
const char *ExplainConvert8To32(const uint8_t *source, const uint32_t *palette, int32_t width,
                                int32_t height, Image32 *destination) {
    return Give(PaletteRows(source, palette, destination, width, height));
}

const char *ExplainConvert4To32(const uint8_t *source, const uint32_t *palette, int32_t width,
                                int32_t height, Image32 *destination) {
    return Give(PaletteRows(source, palette, destination, width, height));
}

const char *ExplainConvert2To32(const uint8_t *source, const uint32_t *palette, int32_t width,
                                int32_t height, Image32 *destination) {
    return Give(PaletteRows(source, palette, destination, width, height));
}

const char *ExplainConvert1To32(const uint8_t *source, const uint32_t *palette, int32_t width,
                                int32_t height, Image32 *destination) {
    return Give(PaletteRows(source, palette, destination, width, height));
}

const char *ExplainConvert32To24(const Image32 *source, int32_t width, int32_t height,
                                 uint8_t *destination) {
    return Give(Rows(source, destination, width, height));
}

const char *ExplainBinarizeAuto(Image32 *pixels, int32_t width, int32_t height, PackedColor,
                                PackedColor) {
    // Unlike the fixed-level ExplainBinarizeByBrightness, the automatic one also limits the pixel
    // count to int32.
    return Give(First({NullOrSides(pixels, width, height), CountFitsInt32(width, height)}));
}

const char *ExplainExtractChannel(const Image32 *source, int32_t width, int32_t height,
                                  int32_t channelType, Gray8 *destination) {
    if (std::string why = First({IsNull(source, "the source"), Sides(width, height),
                                 IsNull(destination, "the destination")});
        !why.empty())
        return Give(why);
    // Both ends count: 0 and 3 are valid channels.
    if (channelType < 0 || channelType > 3)
        return Give("the channel " + Int(channelType) + " is not 0..3");
    return nullptr;
}

// The last three arguments accept any value; the image pointer and its sides alone decide.
const char *ExplainMorphBinary(Gray8 *pixels, int32_t width, int32_t height, int32_t, int32_t,
                               int32_t) {
    return Give(NullOrSides(pixels, width, height));
}

const char *ExplainMorphChannels(Image32 *pixels, int32_t width, int32_t height, PackedColor,
                                 PackedColor, int32_t) {
    return Give(NullOrSides(pixels, width, height));
}

const char *ExplainThresholdGray(Gray8 *pixels, int32_t width, int32_t height, int32_t, int32_t,
                                 int32_t) {
    return Give(NullOrSides(pixels, width, height));
}

const char *ExplainThresholdGrayAuto(Gray8 *pixels, int32_t width, int32_t height, int32_t,
                                     int32_t) {
    // The extra count limit separates this from ExplainThresholdGray, which accepts images of more
    // than 2^31 - 1 pixels.
    return Give(First({NullOrSides(pixels, width, height), CountFitsInt32(width, height)}));
}

const char *ExplainFindRadialEdges(const Gray8 *pixels, int32_t width, int32_t height, int32_t *xs,
                                   int32_t *ys, int32_t count, int32_t xStart, int32_t xEnd,
                                   int32_t yFirst, int32_t yLast) {
    if (std::string why =
            First({NullOrSides(pixels, width, height), IsNull(xs, "xs"), IsNull(ys, "ys")});
        !why.empty())
        return Give(why);
    // Tested before the region, so too few rays are reported even when the region is wrong as
    // well.
    if (count < 3) return Give("the ray count " + Int(count) + " is below 3");
    // Columns are inclusive indices, so the largest valid one is width - 1.
    if (xStart < 0 || xStart >= width || xEnd < 0 || xEnd >= width)
        return Give("a region column is outside 0.." + Int(int64_t{width} - 1));
    // yFirst is not compared with the height here. A yFirst beyond the image is still refused,
    // because yLast is below the height and the order test further down then fails: with height
    // 100, yFirst 120 and yLast 50 the reason is that 120 is not less than 50.
    if (yLast < 0 || yLast >= height || yFirst < 0)
        return Give("a region row is outside 0.." + Int(int64_t{height} - 1));
    // Equal columns are refused too, so the region spans at least two columns; the rows below
    // follow the same rule.
    if (xStart >= xEnd)
        return Give("xStart " + Int(xStart) + " is not less than xEnd " + Int(xEnd));
    if (yFirst >= yLast)
        return Give("yFirst " + Int(yFirst) + " is not less than yLast " + Int(yLast));
    // Its copy is thresholded with ThresholdGrayAuto, which takes an int32 count.
    return Give(CountFitsInt32(width, height));
}

const char *ExplainMedianFilterGray(Gray8 *image, int32_t width, int32_t height,
                                    int32_t windowWidth, int32_t windowHeight) {
    return Give(Window(image, width, height, windowWidth, windowHeight));
}

const char *ExplainConvertHsiPixelToRgb(const uint8_t *source, uint8_t *destination) {
    return Give(First({IsNull(source, "the source"), IsNull(destination, "the destination")}));
}

const char *ExplainConvertRgbPixelToHsi(const uint8_t *source, uint8_t *destination) {
    return Give(First({IsNull(source, "the source"), IsNull(destination, "the destination")}));
}

const char *ExplainTraceContour(const Image32 *pixels, int32_t width, int32_t height, int32_t,
                                int32_t, ContourPoint *points, uint64_t *count,
                                int32_t startDirection, const ContourPoint *start) {
    // The sides come first here, ahead of the pointers, contrary to most explainers in this file.
    if (std::string why = First({Sides(width, height), IsNull(points, "the points"),
                                 IsNull(pixels, "the image"), IsNull(count, "the count")});
        !why.empty())
        return Give(why);
    // The direction is judged only when a start point is given. With start null, even -1 passes.
    if (start != nullptr && (startDirection < 0 || startDirection > 7))
        return Give("the start direction " + Int(startDirection) + " is not 0..7");
    return nullptr;
}

const char *ExplainSaveBitmap32(const VelmoraPathChar *path, const Image32 *pixels, int32_t width,
                                int32_t height) {
    if (std::string why = NullOrSides(pixels, width, height); !why.empty()) return Give(why);
    // The bound itself is refused: 8192x8192 is exactly 2^26 pixels and fails, 8192x8191 passes.
    // Widening the width first keeps the product from overflowing int32.
    if (int64_t{width} * height >= (int64_t{1} << 26))
        return Give("the image's " + Size(width, height) + " pixels are 2^26 or more");
    // The path comes last, so a bad image is reported before a bad path.
    return Give(Path(path));
}

const char *ExplainCopyRegion8(const Gray8 *source, int32_t sourceWidth, int32_t sourceHeight,
                               Gray8 *destination, int32_t left, int32_t top, int32_t regionWidth,
                               int32_t regionHeight) {
    return Give(Region(source, sourceWidth, sourceHeight, destination, left, top, regionWidth,
                       regionHeight));
}

const char *ExplainEqualizeHistogramRgb(Image32 *image, int32_t width, int32_t height) {
    if (image == nullptr) return Give("the image is null");
    // Sides of 0 or less give no reason. The guard is needed because two negative sides have a
    // positive product: -50000 by -50000 would give 2.5 billion and be reported as too many
    // pixels.
    return Give(width > 0 && height > 0 ? CountFitsInt32(width, height) : "");
}

const char *ExplainLoadBitmap32(const VelmoraPathChar *path, Image32 **pixels, int32_t *width,
                                int32_t *height) {
    // The three output pointers are checked before the path. What they point to is not read, so
    // the caller need not initialise it.
    return Give(First({IsNull(pixels, "the pixels pointer"), IsNull(width, "the width pointer"),
                       IsNull(height, "the height pointer"), Path(path)}));
}

const char *ExplainDemosaicBayer(const uint8_t *mosaic, int32_t width, int32_t height,
                                 Image32 *destination) {
    if (std::string why =
            First({IsNull(mosaic, "the mosaic"), IsNull(destination, "the destination"),
                   Sides(width, height, "the mosaic")});
        !why.empty())
        return Give(why);
    // Together with the minimum of 1 checked above, evenness makes 2x2 the smallest mosaic that
    // passes.
    if (width % 2 != 0 || height % 2 != 0)
        return Give("the mosaic is " + Size(width, height) + "; its sides must be even");
    return nullptr;
}

// OpenCV images hold at most 2^31 - 1 bytes.
const char *ExplainSharpenUnsharpMask(Image32 *image, int32_t width, int32_t height) {
    // At four bytes per pixel the limit is 536,870,911 pixels: 23170x23170 has 536,848,900 and
    // passes, 23171x23171 has 536,895,241 and is refused.
    return Give(
        First({NullOrSides(image, width, height), CountFitsInt32(width, height, kInt32Max / 4)}));
}

const char *ExplainEqualizeLuminance(Image32 *image, int32_t width, int32_t height) {
    // This image also has four bytes per pixel, so the same quarter of the int32 range applies.
    return Give(
        First({NullOrSides(image, width, height), CountFitsInt32(width, height, kInt32Max / 4)}));
}

}  // extern "C"
