// EqualizeHistogramRgb: red, green and blue each equalised through a look-up table
// built from that channel's cumulative distribution in single precision.
#include <cstddef>
#include <cstdint>

#include "frame/channel_table.h"
#include "frame/cpu.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"
#include "point/channel_map.h"

namespace velmora {
namespace {

constexpr size_t kLevels = 256;
constexpr size_t kChannels = 3;
constexpr size_t kChannelOffsets[kChannels] = {kRed, kGreen, kBlue};

// Tables of one channel, on the stack: the counts are replaced by the look-up levels
// once the probabilities exist.
struct ChannelTables {
    int32_t countThenLookup[kLevels] = {};
    float probability[kLevels] = {};
    float cumulative[kLevels] = {};
};

using LevelCounts = int32_t[kChannels][kLevels];

inline void CountPixel(LevelCounts &counts, uint32_t word) {
    for (size_t c = 0; c < kChannels; ++c) ++counts[c][WordChannel(word, kChannelOffsets[c])];
}

// The literal first pass: one count per channel per pixel, row by row.
void CountLevelsPlain(const uint8_t *pixels, size_t count, ChannelTables (&tables)[kChannels]) {
    for (size_t i = 0; i < count; ++i)
        for (size_t c = 0; c < kChannels; ++c)
            ++tables[c].countThenLookup[pixels[i * kBytesPerPixel + kChannelOffsets[c]]];
}

// Even and odd pixels count into separate sets, added up at the end: neighbouring
// pixels often share their levels, and two increments of one counter in a row would
// each wait for the other's store.
void CountLevels(const uint8_t *pixels, size_t count, ChannelTables (&tables)[kChannels]) {
    LevelCounts even = {}, odd = {};
    size_t n = 0;
    for (; n + 2 <= count; n += 2) {
        CountPixel(even, LoadWord(pixels + n * kBytesPerPixel));
        CountPixel(odd, LoadWord(pixels + (n + 1) * kBytesPerPixel));
    }
    if (n < count) CountPixel(even, LoadWord(pixels + n * kBytesPerPixel));
    // At most width * height, which fits int32, in any sum of counts.
    for (size_t c = 0; c < kChannels; ++c)
        for (size_t k = 0; k < kLevels; ++k) tables[c].countThenLookup[k] = even[c][k] + odd[c][k];
}

// Every step rounds to float: the sums run from level 0 upward with no wider
// accumulator, and the scale and the rounding term are separate float operations
// (the build forbids contracting them into a fused multiply-add).
void BuildLookup(ChannelTables &t, float pixelCount) {
    for (size_t k = 0; k < kLevels; ++k)
        t.probability[k] = static_cast<float>(t.countThenLookup[k]) / pixelCount;
    t.cumulative[0] = t.probability[0];
    for (size_t k = 1; k < kLevels; ++k) t.cumulative[k] = t.cumulative[k - 1] + t.probability[k];
    for (size_t k = 0; k < kLevels; ++k) {
        const float scaled = t.cumulative[k] * 255.0f;
        const float shifted = scaled + 0.5f;
        t.countThenLookup[k] = static_cast<int32_t>(shifted);
    }
}

// The literal second pass: each channel byte replaced by the low byte of its
// look-up level.
void MapLevelsPlain(uint8_t *pixels, size_t count, const ChannelTables (&tables)[kChannels]) {
    for (size_t i = 0; i < count; ++i)
        for (size_t c = 0; c < kChannels; ++c) {
            uint8_t &value = pixels[i * kBytesPerPixel + kChannelOffsets[c]];
            value = LowByte(tables[c].countThenLookup[value]);
        }
}

// The low bytes of the look-up levels are what is stored, so the pixels are mapped
// through byte tables of them.
void MapLevels(uint8_t *pixels, size_t count, const ChannelTables (&tables)[kChannels]) {
    ChannelTable lowBytes[kChannels];
    for (size_t c = 0; c < kChannels; ++c)
        for (size_t k = 0; k < kLevels; ++k) lowBytes[c][k] = LowByte(tables[c].countThenLookup[k]);
    static_assert(kChannelOffsets[0] == kRed && kChannelOffsets[1] == kGreen &&
                  kChannelOffsets[2] == kBlue);
    FastChannelMap()(pixels, count, lowBytes[0], lowBytes[1], lowBytes[2], 0);
}

// Both passes with the look-up levels between them, the passes plain or fast.
template <auto countLevels, auto mapLevels>
void EqualizeChannels(uint8_t *pixels, size_t count, float pixelCount) {
    ChannelTables tables[kChannels];
    countLevels(pixels, count, tables);
    for (ChannelTables &t : tables) BuildLookup(t, pixelCount);
    mapLevels(pixels, count, tables);
}

using EqualizePath = void (*)(uint8_t *pixels, size_t count, float pixelCount);

const KernelTable<EqualizePath> kEqualizePaths = {
    .plain = EqualizeChannels<CountLevelsPlain, MapLevelsPlain>,
    .portable = EqualizeChannels<CountLevels, MapLevels>,
};

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result EqualizeHistogramRgb(Image32 *image, int32_t width, int32_t height) {
    return Guarded([&]() -> Result {
        if (image == nullptr) return 0;
        if (width <= 0 || height <= 0) return 1;  // nothing to read or write
        // The pixel count is carried as an int32: an image too large for it fails
        // before any pixel is touched rather than divide by a wrapped count.
        int32_t pixelCount = 0;
        if (!PixelCountAsInt32(width, height, &pixelCount)) return 0;
        SelectKernel(kEqualizePaths)(image, static_cast<size_t>(pixelCount),
                                     static_cast<float>(pixelCount));
        return 1;
    });
}
