// EqualizeHistogramRgb: red, green and blue each equalised through a look-up table
// built from that channel's cumulative distribution in single precision.
#include <cstddef>
#include <cstdint>

#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"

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

void CountLevels(const uint8_t *pixels, size_t count, ChannelTables (&tables)[kChannels]) {
    for (size_t n = 0; n < count; ++n) {
        const uint8_t *p = pixels + n * kBytesPerPixel;
        for (size_t c = 0; c < kChannels; ++c) ++tables[c].countThenLookup[p[kChannelOffsets[c]]];
    }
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

void MapLevels(uint8_t *pixels, size_t count, const ChannelTables (&tables)[kChannels]) {
    for (size_t n = 0; n < count; ++n) {
        uint8_t *p = pixels + n * kBytesPerPixel;
        for (size_t c = 0; c < kChannels; ++c) {
            uint8_t &level = p[kChannelOffsets[c]];
            level = LowByte(tables[c].countThenLookup[level]);
        }
    }
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result EqualizeHistogramRgb(Image32 *image, int32_t width,
                                                   int32_t height) {
    return Guarded([&]() -> Result {
        if (image == nullptr) return 0;
        if (width <= 0 || height <= 0) return 1;  // nothing to read or write
        // The pixel count is carried as an int32: an image too large for it fails
        // before any pixel is touched rather than divide by a wrapped count.
        int32_t pixelCount = 0;
        if (!PixelCountAsInt32(width, height, &pixelCount)) return 0;
        const auto count = static_cast<size_t>(pixelCount);
        ChannelTables tables[kChannels];
        CountLevels(image, count, tables);
        for (ChannelTables &t : tables) BuildLookup(t, static_cast<float>(pixelCount));
        MapLevels(image, count, tables);
        return 1;
    });
}
