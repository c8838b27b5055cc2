// ComputeChannelMeans, AutoWhiteBalance: mean R, G and B of the brighter part of an
// image, and the white balance that scales each channel towards their common mean.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    size_t done = 0;
#if defined(__SSE2__)
    // Four pixels per vector: a 32-bit lane is all ones where the alpha byte is 1.
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int32_t>(kAlphaWordMask));
    const __m128i marker = _mm_set1_epi32(static_cast<int32_t>(ChannelWord(1, kAlpha)));
    const size_t vectors = count / 4;
    for (size_t start = 0; start < vectors; start += kBlockPixels / 4) {
        const size_t end = std::min(vectors, start + kBlockPixels / 4);
        __m128i found = _mm_setzero_si128();
        for (size_t v = start; v < end; ++v) {
            const __m128i px =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + v * 4 * kBytesPerPixel));
            found = _mm_or_si128(found, _mm_cmpeq_epi32(_mm_and_si128(px, alphaMask), marker));
        }
        if (_mm_movemask_epi8(found) != 0) return true;
    }
    done = vectors * 4;
#endif
    for (size_t start = done; start < count; start += kBlockPixels) {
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

#if defined(__SSE2__)
// AccumulateLevels for four pixels per vector, on whole bytes. A value v is at or
// above level L when max(v, L) == v; a level of 0 or less takes every value, and a
// level above 255 takes none, so that channel is left out of the taken mask. The
// taken values and ones go into 16-bit lanes (blue and red in the even and odd lanes
// of one vector, green in the even lanes of another), which are emptied into the
// 64-bit totals every kRunVectors vectors, before 255 * kRunVectors can exceed
// 65535. Returns the number of pixels done, a multiple of 4.
constexpr size_t kRunVectors = 256;

size_t AccumulateLevelsVector(const uint8_t *pixels, size_t count, const ChannelLevels &levels,
                              bool markerMode, std::array<uint64_t, 3> &sums,
                              std::array<uint64_t, 3> &counts) {
    uint32_t levelWord = 0;
    uint32_t enabledWord = 0;
    for (size_t c = 0; c < 3; ++c) {
        if (levels[c] > 255) continue;
        levelWord |= ChannelWord(static_cast<uint32_t>(std::max(levels[c], 0)),
                                 kMeasuredChannels[c]);
        enabledWord |= ChannelWord(0xFF, kMeasuredChannels[c]);
    }
    const __m128i level = _mm_set1_epi32(static_cast<int32_t>(levelWord));
    const __m128i enabled = _mm_set1_epi32(static_cast<int32_t>(enabledWord));
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int32_t>(kAlphaWordMask));
    const __m128i marker = _mm_set1_epi32(static_cast<int32_t>(ChannelWord(1, kAlpha)));
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i ones = _mm_set1_epi16(1);
    const size_t vectors = count / 4;
    for (size_t start = 0; start < vectors; start += kRunVectors) {
        const size_t end = std::min(vectors, start + kRunVectors);
        __m128i blueRed = _mm_setzero_si128(), green = _mm_setzero_si128();
        __m128i blueRedCount = _mm_setzero_si128(), greenCount = _mm_setzero_si128();
        for (size_t v = start; v < end; ++v) {
            const __m128i px =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + v * 4 * kBytesPerPixel));
            __m128i taken = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(px, level), px), enabled);
            if (markerMode)
                taken = _mm_and_si128(taken,
                                      _mm_cmpeq_epi32(_mm_and_si128(px, alphaMask), marker));
            const __m128i values = _mm_and_si128(px, taken);
            blueRed = _mm_add_epi16(blueRed, _mm_and_si128(values, lowBytes));
            green = _mm_add_epi16(green, _mm_srli_epi16(values, 8));
            blueRedCount = _mm_add_epi16(blueRedCount, _mm_and_si128(taken, ones));
            greenCount = _mm_add_epi16(greenCount, _mm_srli_epi16(taken, 15));
        }
        alignas(16) uint16_t lanes[4][8];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes[0]), blueRed);
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes[1]), green);
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes[2]), blueRedCount);
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes[3]), greenCount);
        // Sums and counts are in red, green, blue order; blue is in the even lanes.
        static_assert(kBlue == 0 && kGreen == 1 && kRed == 2);
        for (size_t lane = 0; lane < 8; lane += 2) {
            sums[0] += lanes[0][lane + 1];
            sums[1] += lanes[1][lane];
            sums[2] += lanes[0][lane];
            counts[0] += lanes[2][lane + 1];
            counts[1] += lanes[3][lane];
            counts[2] += lanes[2][lane];
        }
    }
    return vectors * 4;
}
#endif

// One measuring pass.
void MeasurePass(const uint8_t *pixels, size_t count, bool markerMode, ChannelLevels &levels) {
    std::array<uint64_t, 3> sums{};
    std::array<uint64_t, 3> counts{};
    size_t done = 0;
#if defined(__SSE2__)
    done = AccumulateLevelsVector(pixels, count, levels, markerMode, sums, counts);
#endif
    if (markerMode)
        AccumulateLevels<true>(pixels + done * kBytesPerPixel, count - done, levels, sums, counts);
    else
        AccumulateLevels<false>(pixels + done * kBytesPerPixel, count - done, levels, sums, counts);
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
