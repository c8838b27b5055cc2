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

// Counts of a window's values: by upper nibble, and by value. All zero between
// uses, so one per call serves every window.
struct MedianHistogram {
    size_t coarse[16];
    size_t fine[256];
};

// The value at position count / 2 of the sorted values, that is the smallest value
// with more than count / 2 values at or below it: found in the coarse counts first,
// then in the fine counts of that nibble, so at most 32 bins are read. This gives
// the same byte as a partial selection sort at a cost linear in the count.
uint8_t LaneMedian(const uint8_t *values, size_t count, size_t stride,
                   MedianHistogram &histogram) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t v = values[i * stride];
        ++histogram.coarse[v >> 4];
        ++histogram.fine[v];
    }
    const size_t middle = count / 2;
    size_t atOrBelow = 0;
    size_t bucket = 0;
    while (atOrBelow + histogram.coarse[bucket] <= middle) atOrBelow += histogram.coarse[bucket++];
    size_t median = bucket * 16;
    while ((atOrBelow += histogram.fine[median]) <= middle) ++median;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t v = values[i * stride];
        histogram.coarse[v >> 4] = 0;
        histogram.fine[v] = 0;
    }
    return static_cast<uint8_t>(median);
}

// Median of each byte lane of a window of 4-byte pixels.
void MedianPixel(const uint8_t *window, size_t count, uint8_t *out, MedianHistogram &histogram) {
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
        MedianHistogram histogram = {};
        return FilterWindows(image, width, height, windowWidth, windowHeight, kBytesPerPixel,
                             CopyRegion32, [&](const uint8_t *window, size_t count, uint8_t *out) {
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
        MedianHistogram histogram = {};
        return FilterWindows(image, width, height, windowWidth, windowHeight, 1, CopyRegion8,
                             [&](const uint8_t *window, size_t count, uint8_t *out) {
                                 *out = LaneMedian(window, count, 1, histogram);
                             });
    });
}
