// ComputeHistogram: 256-bin histogram of weighted gray, red, green or blue.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "frame/constants.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"

namespace velmora {
namespace {

constexpr int32_t kHistogramBins = 256;

enum HistogramChannel : int32_t { kGrayChannel = 0, kRedChannel, kGreenChannel, kBlueChannel };

// Red and green products are added first, then blue; with these inexact weights a
// neutral gray sometimes lands one bin low (white in 254), and bin 255 is never hit.
int32_t WeightedGrayLevel(const uint8_t *p) {
    const double gray = (static_cast<double>(p[kRed]) * kGrayWeightRed +
                         static_cast<double>(p[kGreen]) * kGrayWeightGreen) +
                        static_cast<double>(p[kBlue]) * kGrayWeightBlue;
    return TruncToInt(gray);
}

void CountGray(const uint8_t *pixels, size_t count, int32_t *histogram) {
    for (size_t n = 0; n < count; ++n) ++histogram[WeightedGrayLevel(pixels + n * kBytesPerPixel)];
}

void CountByte(const uint8_t *pixels, size_t count, size_t offset, int32_t *histogram) {
    for (size_t n = 0; n < count; ++n) ++histogram[pixels[n * kBytesPerPixel + offset]];
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result ComputeHistogram(const Image32 *image, int32_t width,
                                               int32_t height, int32_t *histogram,
                                               int32_t channel) {
    return Guarded([&]() -> Result {
        if (image == nullptr || width <= 0 || height <= 0) return 0;
        // Nothing to write into without a histogram. Each bin is an int32 counter, so an
        // image of more pixels than int32 holds could wrap a bin: refuse it up front.
        int32_t pixelCount = 0;
        if (histogram == nullptr || !PixelCountAsInt32(width, height, &pixelCount)) return 0;
        std::fill(histogram, histogram + kHistogramBins, 0);
        const auto count = static_cast<size_t>(pixelCount);
        switch (channel) {
        case kGrayChannel: CountGray(image, count, histogram); return 1;
        case kRedChannel: CountByte(image, count, kRed, histogram); return 1;
        case kGreenChannel: CountByte(image, count, kGreen, histogram); return 1;
        case kBlueChannel: CountByte(image, count, kBlue, histogram); return 1;
        default: return 0;  // unknown selector: the histogram stays cleared
        }
    });
}
