// AdjustChannelOffsets, AdjustContrast, InvertColors, ApplyGamma: per-channel tone
// curves of R, G and B. Each channel's new value depends only on its old one, so
// every curve is built once as a 256-entry table from its exact formula; the negative
// needs no table.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "frame/channel_table.h"
#include "frame/constants.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"
#include "point/pixel_run.h"

namespace velmora {
namespace {

// clamp(v + offset) to 0..255. The sum is formed in 64 bits so that an offset near
// the int32 maximum saturates to 255 instead of wrapping to a negative sum.
ChannelTable OffsetTable(int32_t offset) {
    return MakeChannelTable([offset](int32_t v) {
        const int64_t sum = int64_t{v} + offset;
        return static_cast<uint8_t>(sum < 0 ? 0 : (sum > 255 ? 255 : sum));
    });
}

// Stretch for level 1..127: values up to level go to 0, values from 255 - level go
// to 255, and the range between is spread over 1..254.
ChannelTable StretchTable(int32_t level) {
    const int32_t high = 255 - level;
    const double d = static_cast<double>(255 - 2 * level) / 255.0;
    return MakeChannelTable([level, high, d](int32_t v) -> uint8_t {
        if (v <= level) return 0;
        if (v >= high) return 255;
        return static_cast<uint8_t>(TruncToInt(static_cast<double>(v - level) / d));
    });
}

// Compression for level -127..-1: 0..255 shrinks into -level..255 + level.
ChannelTable CompressTable(int32_t level) {
    const double s = 255.0 / static_cast<double>(2 * level + 255);
    return MakeChannelTable([level, s](int32_t v) {
        return static_cast<uint8_t>(TruncToInt(static_cast<double>(v) / s) - level);
    });
}

// 255 - v is v with all eight bits flipped, so one XOR of the word inverts R, G and B
// at once and leaves alpha; the loop vectorises.
void InvertRun(uint8_t *pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * kBytesPerPixel;
        StoreWord(p, LoadWord(p) ^ kColorWordMask);
    }
}

// pow(v, power) / pow(255, power) * 255, truncated. For very large powers both pow
// terms overflow to infinity and their quotient is NaN, which has no int32 value:
// it is stored as 0, the low byte of the x64 conversion's out-of-range result.
ChannelTable GammaTable(double power) {
    const double a = std::pow(255.0, power);
    return MakeChannelTable([power, a](int32_t v) -> uint8_t {
        const double value = std::pow(static_cast<double>(v), power) / a * 255.0;
        if (std::isnan(value)) return 0;
        return static_cast<uint8_t>(TruncToInt(value));
    });
}

void MapAllChannels(uint8_t *pixels, int32_t width, int32_t height, const ChannelTable &table) {
    MapChannels(pixels, PixelsToVisit(width, height), table, table, table);
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result AdjustChannelOffsets(Image32 *pixels, int32_t width,
                                                   int32_t height, int32_t offsetRed,
                                                   int32_t offsetGreen, int32_t offsetBlue) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr) return 0;
        MapChannels(pixels, PixelsToVisit(width, height), OffsetTable(offsetRed),
                    OffsetTable(offsetGreen), OffsetTable(offsetBlue));
        return 1;
    });
}

extern "C" VELMORA_API Result AdjustContrast(Image32 *pixels, int32_t width, int32_t height,
                                             int32_t level) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr) return 0;
        const int32_t clamped = Clamp(level, -kContrastLevelLimit, kContrastLevelLimit);
        if (clamped == 0) return 1;
        MapAllChannels(pixels, width, height,
                       clamped > 0 ? StretchTable(clamped) : CompressTable(clamped));
        return 1;
    });
}

extern "C" VELMORA_API Result InvertColors(Image32 *pixels, int32_t width, int32_t height) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr) return 0;
        InvertRun(pixels, PixelsToVisit(width, height));
        return 1;
    });
}

extern "C" VELMORA_API Result ApplyGamma(Image32 *pixels, int32_t width, int32_t height,
                                         double power) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || power <= 0.0) return 0;
        if (power > kGammaIdentityLow && power < kGammaIdentityHigh) return 1;
        MapAllChannels(pixels, width, height, GammaTable(power));
        return 1;
    });
}
