// MedianFilter32, MeanFilter32, MedianFilterGray: odd-window filters that rewrite an
// image in place. Every window is cut from an untouched copy of the image with a
// region copy; only elements whose whole window lies inside the image change. On
// Image32 images each byte lane (alpha included) is filtered on its own.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "filter/window_scan.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"

namespace velmora {
namespace {

// From this many values on, a median is read off a histogram (linear in the count)
// instead of by partial selection sort (quadratic, but quicker for small windows).
// Both give the value at position count / 2 of the sorted values.
constexpr size_t kHistogramMedianMinCount = 49;

using Histogram = size_t[256];

// Partial selection sort in place: passes 0 .. count / 2 each bring the smallest
// remaining value to the front, so the value at count / 2 ends up being the median.
uint8_t SelectionMedian(uint8_t *values, size_t count, size_t stride) {
    const size_t middle = count / 2;
    for (size_t k = 0; k <= middle; ++k) {
        uint8_t &front = values[k * stride];
        for (size_t m = k + 1; m < count; ++m) {
            uint8_t &candidate = values[m * stride];
            if (candidate < front) {
                const uint8_t smaller = candidate;
                candidate = front;
                front = smaller;
            }
        }
    }
    return values[middle * stride];
}

// The smallest value with more than count / 2 values at or below it. The histogram
// is all zero on entry and is left all zero again.
uint8_t HistogramMedian(const uint8_t *values, size_t count, size_t stride,
                        Histogram &histogram) {
    for (size_t i = 0; i < count; ++i) ++histogram[values[i * stride]];
    const size_t middle = count / 2;
    size_t atOrBelow = 0;
    size_t median = 0;
    while ((atOrBelow += histogram[median]) <= middle) ++median;
    for (size_t i = 0; i < count; ++i) histogram[values[i * stride]] = 0;
    return static_cast<uint8_t>(median);
}

uint8_t LaneMedian(uint8_t *values, size_t count, size_t stride, Histogram &histogram) {
    return count < kHistogramMedianMinCount ? SelectionMedian(values, count, stride)
                                            : HistogramMedian(values, count, stride, histogram);
}

// Median of each byte lane of a window of 4-byte pixels.
void MedianPixel(uint8_t *window, size_t count, uint8_t *out, Histogram &histogram) {
    for (size_t lane : {kRed, kGreen, kBlue, kAlpha})
        out[lane] = LaneMedian(window + lane, count, kBytesPerPixel, histogram);
}

// Truncated integer mean of each byte lane, at most 255.
void MeanPixel(const uint8_t *window, size_t count, uint8_t *out) {
    uint64_t sum[kBytesPerPixel] = {0, 0, 0, 0};
    for (size_t i = 0; i < count; ++i)
        for (size_t c = 0; c < kBytesPerPixel; ++c) sum[c] += window[i * kBytesPerPixel + c];
    for (size_t c = 0; c < kBytesPerPixel; ++c) {
        const uint64_t mean = sum[c] / count;
        out[c] = static_cast<uint8_t>(mean > 255 ? 255 : mean);
    }
}

// The checks shared by the three filters, in their order.
bool WindowArgumentsValid(const uint8_t *image, int32_t width, int32_t height,
                          int32_t windowWidth, int32_t windowHeight) {
    if (image == nullptr || width <= 0 || height <= 0) return false;
    if (windowWidth <= 0 || windowHeight <= 0) return false;
    if (windowWidth >= width || windowHeight >= height) return false;
    if (windowWidth % 2 == 0 || windowHeight % 2 == 0) return false;
    return true;
}

// Checks, the 1 x 1 shortcut, the two scratch buffers (image copy, then window), and
// the scan; filter(window, count, out) writes one output element from its window.
template <class Filter>
Result FilterWindows(uint8_t *image, int32_t width, int32_t height, int32_t windowWidth,
                     int32_t windowHeight, size_t elementBytes, RegionCopy cut,
                     Filter &&filter) {
    if (!WindowArgumentsValid(image, width, height, windowWidth, windowHeight)) return 0;
    if (windowWidth == 1 && windowHeight == 1) return 1;

    const size_t count = PixelCount(windowWidth, windowHeight);
    size_t imageBytes = 0;
    size_t windowBytes = 0;
    if (!CheckedBytes(PixelCount(width, height), elementBytes, &imageBytes)) return 0;
    if (!CheckedBytes(count, elementBytes, &windowBytes)) return 0;
    // A failed allocation throws, becomes 0 in the guard and releases what was
    // already allocated; the image is not yet touched.
    const auto copy = std::make_unique_for_overwrite<uint8_t[]>(imageBytes);
    const auto window = std::make_unique_for_overwrite<uint8_t[]>(windowBytes);
    std::memcpy(copy.get(), image, imageBytes);

    const bool cutsSucceeded = ForEachInteriorWindow(
        cut, copy.get(), width, height, window.get(), windowWidth, windowHeight,
        [&](size_t index) { filter(window.get(), count, image + index * elementBytes); });
    return cutsSucceeded ? 1 : 0;
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result MedianFilter32(Image32 *image, int32_t width, int32_t height,
                                             int32_t windowWidth, int32_t windowHeight) {
    return Guarded([&]() -> Result {
        Histogram histogram = {};
        return FilterWindows(image, width, height, windowWidth, windowHeight, kBytesPerPixel,
                             CopyRegion32, [&](uint8_t *window, size_t count, uint8_t *out) {
                                 MedianPixel(window, count, out, histogram);
                             });
    });
}

extern "C" VELMORA_API Result MeanFilter32(Image32 *image, int32_t width, int32_t height,
                                           int32_t windowWidth, int32_t windowHeight) {
    return Guarded([&]() -> Result {
        return FilterWindows(image, width, height, windowWidth, windowHeight, kBytesPerPixel,
                             CopyRegion32, MeanPixel);
    });
}

extern "C" VELMORA_API Result MedianFilterGray(Gray8 *image, int32_t width, int32_t height,
                                               int32_t windowWidth, int32_t windowHeight) {
    return Guarded([&]() -> Result {
        Histogram histogram = {};
        return FilterWindows(image, width, height, windowWidth, windowHeight, 1, CopyRegion8,
                             [&](uint8_t *window, size_t count, uint8_t *out) {
                                 *out = LaneMedian(window, count, 1, histogram);
                             });
    });
}
