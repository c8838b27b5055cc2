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

constexpr size_t kHistogramBins = 256;

enum HistogramChannel : int32_t { kGrayChannel = 0, kRedChannel, kGreenChannel, kBlueChannel };

// Bins counted in separate sets for neighbouring pixels, added into the caller's
// histogram at the end: neighbouring pixels often share a level, and two increments
// of one counter in a row would each wait for the other's store.
constexpr size_t kCountSets = 4;
using CountSets = int32_t[kCountSets][kHistogramBins];

// Counts the levels at levels[0], levels[stride], ... (count of them), each set
// taking every fourth.
void CountInto(CountSets &sets, const uint8_t *levels, size_t count, size_t stride) {
    size_t n = 0;
    for (; n + kCountSets <= count; n += kCountSets)
        for (size_t s = 0; s < kCountSets; ++s) ++sets[s][levels[(n + s) * stride]];
    for (; n < count; ++n) ++sets[0][levels[n * stride]];
}

// The caller's histogram is all zero here. No sum exceeds the pixel count, which
// fits int32.
void AddSets(const CountSets &sets, int32_t *histogram) {
    for (size_t s = 0; s < kCountSets; ++s)
        for (size_t bin = 0; bin < kHistogramBins; ++bin) histogram[bin] += sets[s][bin];
}

// Red and green products are added first, then blue; with these inexact weights a
// neutral gray sometimes lands one bin low (white in 254), and bin 255 is never hit.
uint8_t WeightedGrayLevel(const uint8_t *p) {
    const double gray = (static_cast<double>(p[kRed]) * kGrayWeightRed +
                         static_cast<double>(p[kGreen]) * kGrayWeightGreen) +
                        static_cast<double>(p[kBlue]) * kGrayWeightBlue;
    return static_cast<uint8_t>(TruncToInt(gray));
}

// The levels of a block of pixels are formed first, in a loop of their own that
// vectorises the double arithmetic, and then counted.
void CountGray(const uint8_t *pixels, size_t count, int32_t *histogram) {
    constexpr size_t kBlockPixels = 256;
    uint8_t levels[kBlockPixels];
    CountSets sets = {};
    for (size_t start = 0; start < count; start += kBlockPixels) {
        const size_t length = std::min(kBlockPixels, count - start);
        const uint8_t *block = pixels + start * kBytesPerPixel;
        for (size_t n = 0; n < length; ++n)
            levels[n] = WeightedGrayLevel(block + n * kBytesPerPixel);
        CountInto(sets, levels, length, 1);
    }
    AddSets(sets, histogram);
}

void CountByte(const uint8_t *pixels, size_t count, size_t offset, int32_t *histogram) {
    CountSets sets = {};
    CountInto(sets, pixels + offset, count, kBytesPerPixel);
    AddSets(sets, histogram);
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
