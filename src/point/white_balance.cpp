// ComputeChannelMeans, AutoWhiteBalance: mean R, G and B of the brighter part of an
// image, and the white balance that scales each channel towards their common mean.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "frame/channel_table.h"
#include "frame/constants.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"
#include "frame/tharnic_imports.h"

namespace velmora {
namespace {

// Per-channel levels in red, green, blue order; after a pass each holds the mean of
// the values at or above it, or stays as it was when its channel counted none.
using ChannelLevels = std::array<int32_t, 3>;
constexpr std::array<size_t, 3> kMeasuredChannels = {kRed, kGreen, kBlue};

// Pixels per block of the loops below: short enough for 32-bit partial sums
// (255 * 65536 < 2^32) and for an early stop, long enough to run vectorised.
constexpr size_t kBlockPixels = 65536;

// Marker mode: when any pixel has alpha exactly 1, only such pixels are measured.
// Each block is scanned whole without an exit, which the compiler vectorises.
bool HasSelectionMarker(const uint8_t *pixels, size_t count) {
    for (size_t start = 0; start < count; start += kBlockPixels) {
        const size_t end = std::min(count, start + kBlockPixels);
        uint8_t found = 0;
        for (size_t i = start; i < end; ++i) found |= pixels[i * kBytesPerPixel + kAlpha] == 1;
        if (found != 0) return true;
    }
    return false;
}

// Adds the values at or above each level (of marked pixels only, in marker mode) to
// the sums and counts, with no branch in the pixel loop. Block sums are 32-bit, the
// totals 64-bit: a 32-bit total of up to 255 per value wraps once a channel counts
// more than 16,843,009 values, and the mean would be wrong.
template <bool markerMode>
void AccumulateLevels(const uint8_t *pixels, size_t count, const ChannelLevels &levels,
                      std::array<uint64_t, 3> &sums, std::array<uint64_t, 3> &counts) {
    for (size_t start = 0; start < count; start += kBlockPixels) {
        const size_t end = std::min(count, start + kBlockPixels);
        uint32_t blockSums[3] = {0, 0, 0};
        uint32_t blockCounts[3] = {0, 0, 0};
        for (size_t i = start; i < end; ++i) {
            const uint8_t *p = pixels + i * kBytesPerPixel;
            const bool marked = !markerMode || p[kAlpha] == 1;
            for (size_t c = 0; c < 3; ++c) {
                const int32_t value = p[kMeasuredChannels[c]];
                const uint32_t taken = marked && value >= levels[c] ? 1 : 0;
                blockSums[c] += taken * static_cast<uint32_t>(value);
                blockCounts[c] += taken;
            }
        }
        for (size_t c = 0; c < 3; ++c) {
            sums[c] += blockSums[c];
            counts[c] += blockCounts[c];
        }
    }
}

// One measuring pass.
void MeasurePass(const uint8_t *pixels, size_t count, bool markerMode, ChannelLevels &levels) {
    std::array<uint64_t, 3> sums{};
    std::array<uint64_t, 3> counts{};
    if (markerMode)
        AccumulateLevels<true>(pixels, count, levels, sums, counts);
    else
        AccumulateLevels<false>(pixels, count, levels, sums, counts);
    for (size_t c = 0; c < 3; ++c)
        if (counts[c] > 0) levels[c] = static_cast<int32_t>(sums[c] / counts[c]);
}

// The automatic first level: the support library's level of (B + G + R + A) / 4 over
// all pixels. False when the pixel count does not fit the int32 count it takes.
bool AutomaticLevel(const uint8_t *pixels, int32_t width, int32_t height, int32_t *level) {
    int32_t count = 0;
    if (!PixelCountAsInt32(width, height, &count)) return false;
    const auto values = std::make_unique_for_overwrite<int32_t[]>(static_cast<size_t>(count));
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        const uint8_t *p = pixels + i * kBytesPerPixel;
        values[i] = (p[kBlue] + p[kGreen] + p[kRed] + p[kAlpha]) / 4;
    }
    *level = TharnicThresholdInts(values.get(), count);
    return true;
}

// v / k in double, limited to 255.0, truncated: the scaling of one channel.
ChannelTable ScaleTable(double k) {
    return MakeChannelTable([k](int32_t v) {
        double scaled = static_cast<double>(v) / k;
        if (scaled > 255.0) scaled = 255.0;
        return static_cast<uint8_t>(TruncToInt(scaled));
    });
}

constexpr size_t kChannelSums = 3 * 255 + 1;

// The scaling tables, and whether a pixel is scaled, indexed by R + G + B: the integer
// brightness (B + G + R) / 3 is a function of that sum, so the division is done once
// per possible sum instead of once per pixel. The choice is a mask of all ones
// (scaled) or zeros (kept), so that the pixel loop selects without a branch: whether
// a pixel is scaled follows the image, and mispredicted branches cost more than the
// lookups they would skip.
struct WhiteBalance {
    WordTables tables;
    std::array<uint32_t, kChannelSums> scaleMask;
};

WhiteBalance WhiteBalanceFor(const int32_t means[3]) {
    const int32_t overall = (means[1] + means[2] + means[0]) / 3;
    const double f = static_cast<double>(overall);
    WhiteBalance balance{ToWordTables(ScaleTable(means[0] / f), ScaleTable(means[1] / f),
                                      ScaleTable(means[2] / f)),
                         {}};
    for (size_t sum = 0; sum < kChannelSums; ++sum) {
        const size_t brightness = sum / 3;
        const bool scaled = !(static_cast<double>(brightness) / f < kWhiteBalanceMinBrightness);
        balance.scaleMask[sum] = scaled ? ~uint32_t{0} : 0;
    }
    return balance;
}

// One word read and written per pixel; a pixel below the brightness limit is written
// back as it was.
void BalanceRun(uint8_t *pixels, size_t count, const WhiteBalance &balance) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * kBytesPerPixel;
        const uint32_t word = ScalarWord(LoadWord(p));
        const uint32_t scaled = MapWord(word, balance.tables);
        const uint32_t mask = balance.scaleMask[ChannelSum(word)];
        StoreWord(p, (scaled & mask) | (word & ~mask));
    }
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result ComputeChannelMeans(const Image32 *pixels, int32_t width,
                                                  int32_t height, int32_t *means,
                                                  int32_t simple) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || means == nullptr || height < 1 || width < 1) return 0;
        ChannelLevels levels = {1, 1, 1};
        int passes = 1;
        if (simple == 0) {
            int32_t level = 0;
            if (!AutomaticLevel(pixels, width, height, &level)) return 0;
            levels = {level, level, level};
            passes = 2;
        }
        const size_t count = PixelCount(width, height);
        // The pixels are only read, so every pass would find the same marker state.
        const bool markerMode = HasSelectionMarker(pixels, count);
        for (int pass = 0; pass < passes; ++pass) MeasurePass(pixels, count, markerMode, levels);
        means[0] = levels[0];
        means[1] = levels[1];
        means[2] = levels[2];
        return 1;
    });
}

extern "C" VELMORA_API Result AutoWhiteBalance(Image32 *pixels, int32_t width, int32_t height) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr) return 0;
        if (width <= 0 || height <= 0) return 1;
        int32_t means[3] = {};
        if (ComputeChannelMeans(pixels, width, height, means, 1) == 0) return 0;
        BalanceRun(pixels, PixelCount(width, height), WhiteBalanceFor(means));
        return 1;
    });
}
