// ComputeHistogram: 256-bin histogram of weighted gray, red, green or blue.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "frame/byte_histogram.h"
#include "frame/constants.h"
#include "frame/cpu.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"
#include "histogram/histogram_kernels.h"

namespace velmora {
namespace {

constexpr size_t kHistogramBins = 256;

enum HistogramChannel : int32_t { kGrayChannel = 0, kRedChannel, kGreenChannel, kBlueChannel };

// Red and green products are added first, then blue; with these inexact weights a
// neutral gray sometimes lands one bin low (white in 254), and bin 255 is never hit.
uint8_t WeightedGrayLevel(const uint8_t *p) {
    const double gray = (static_cast<double>(p[kRed]) * kGrayWeightRed +
                         static_cast<double>(p[kGreen]) * kGrayWeightGreen) +
                        static_cast<double>(p[kBlue]) * kGrayWeightBlue;
    return static_cast<uint8_t>(TruncToInt(gray));
}

// The literal count: one bin incremented per pixel, in memory order.
template <class Level>
void CountPlain(const uint8_t *pixels, size_t count, int32_t *histogram, Level level) {
    for (size_t i = 0; i < count; ++i) ++histogram[level(pixels + i * kBytesPerPixel)];
}

}  // namespace

void GrayLevelsPlain(const uint8_t *pixels, size_t count, uint8_t *levels) {
    for (size_t n = 0; n < count; ++n) levels[n] = WeightedGrayLevel(pixels + n * kBytesPerPixel);
}

namespace {

const KernelTable<GrayLevelRun> kGrayLevelRuns = {
    .plain = GrayLevelsPlain,
    .avx2 = VELMORA_AVX2_KERNEL(GrayLevelsAvx2),
};

// The fast count: the levels of a block of pixels are formed first, in a loop of their
// own, and then counted in separate sets.
void CountGrayFast(const uint8_t *pixels, size_t count, ByteHistogram &counted) {
    constexpr size_t kBlockPixels = 1024;
    uint8_t levels[kBlockPixels];
    const GrayLevelRun levelRun = SelectKernel(kGrayLevelRuns);
    for (size_t start = 0; start < count; start += kBlockPixels) {
        const size_t length = std::min(kBlockPixels, count - start);
        levelRun(pixels + start * kBytesPerPixel, length, levels);
        counted.Count(levels, length, 1);
    }
}

// The byte of a pixel that holds `channel` (1..3).
size_t ChannelSlot(int32_t channel) {
    return channel == kRedChannel ? kRed : channel == kGreenChannel ? kGreen : kBlue;
}

// Counts the levels of `channel` (0..3) into the cleared histogram, pixel by pixel.
void CountLevelsPlain(const uint8_t *pixels, size_t count, int32_t channel, int32_t *histogram) {
    const size_t slot = ChannelSlot(channel);
    if (channel == kGrayChannel)
        CountPlain(pixels, count, histogram, WeightedGrayLevel);
    else
        CountPlain(pixels, count, histogram, [slot](const uint8_t *p) { return p[slot]; });
}

// The same counts in separate sets, gray levels formed a block at a time.
void CountLevelsFast(const uint8_t *pixels, size_t count, int32_t channel, int32_t *histogram) {
    const size_t slot = ChannelSlot(channel);
    ByteHistogram counted;
    if (channel == kGrayChannel)
        CountGrayFast(pixels, count, counted);
    else
        counted.Count(pixels + slot, count, kBytesPerPixel);
    // No bin exceeds the pixel count, which fits int32.
    counted.CopyTo(histogram);
}

using LevelCount = void (*)(const uint8_t *pixels, size_t count, int32_t channel,
                            int32_t *histogram);

const KernelTable<LevelCount> kLevelCounts = {
    .plain = CountLevelsPlain,
    .portable = CountLevelsFast,
};

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result ComputeHistogram(const Image32 *image, int32_t width, int32_t height,
                                               int32_t *histogram, int32_t channel) {
    return Guarded([&]() -> Result {
        if (image == nullptr || width <= 0 || height <= 0) return 0;
        // Nothing to write into without a histogram. Each bin is an int32 counter, so an
        // image of more pixels than int32 holds could wrap a bin: refuse it up front.
        int32_t pixelCount = 0;
        if (histogram == nullptr || !PixelCountAsInt32(width, height, &pixelCount)) return 0;
        std::fill(histogram, histogram + kHistogramBins, 0);
        // An unknown selector leaves the histogram cleared.
        if (channel < kGrayChannel || channel > kBlueChannel) return 0;
        SelectKernel(kLevelCounts)(image, static_cast<size_t>(pixelCount), channel, histogram);
        return 1;
    });
}
