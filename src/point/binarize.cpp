// BinarizeByBrightness, BinarizeAuto, ThresholdGray, ThresholdGrayAuto: two-level
// maps of colour and gray images, with fixed or automatic (Otsu) levels.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "frame/constants.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"
#include "frame/tharnic_imports.h"

namespace velmora {
namespace {

// Maps each byte v to `below` when v < level, else to `atOrAbove`. A level outside
// 1..255 gives the same output for every byte; inside it the comparison fits in a
// byte, and the loop of byte compares and selects vectorises.
void ThresholdBytes(uint8_t *bytes, size_t count, int32_t level, uint8_t below,
                    uint8_t atOrAbove) {
    if (level <= 0 || level > 255) {
        std::memset(bytes, level <= 0 ? atOrAbove : below, count);
        return;
    }
    const auto cut = static_cast<uint8_t>(level);
    for (size_t i = 0; i < count; ++i) bytes[i] = bytes[i] < cut ? below : atOrAbove;
}

// Paints each pixel with `below` when (B + G + R) / 3 < level, else with
// `atOrAbove`, keeping alpha. For a level in 1..256 the truncated mean is below the
// level exactly when the sum is below 3 * level, which spares the division; levels
// outside that range give the same colour for every pixel, as the mean lies in
// 0..255. One word per pixel, so the loop vectorises.
void BinarizePixels(uint8_t *pixels, size_t count, int32_t level, PackedColor below,
                    PackedColor atOrAbove) {
    const uint32_t belowWord = PackedColorWord(below);
    const uint32_t atOrAboveWord = PackedColorWord(atOrAbove);
    const uint32_t sumLimit = static_cast<uint32_t>(Clamp(level, 0, 256)) * 3;
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * kBytesPerPixel;
        const uint32_t word = LoadWord(p);
        const uint32_t sum = (word & 0xFFu) + ((word >> 8) & 0xFFu) + ((word >> 16) & 0xFFu);
        StoreWord(p, (word & kAlphaWordMask) | (sum < sumLimit ? belowWord : atOrAboveWord));
    }
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result BinarizeByBrightness(Image32 *pixels, int32_t width,
                                                   int32_t height, int32_t level,
                                                   PackedColor below, PackedColor atOrAbove) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || width <= 0 || height <= 0) return 0;
        BinarizePixels(pixels, PixelCount(width, height), level, below, atOrAbove);
        return 1;
    });
}

extern "C" VELMORA_API Result BinarizeAuto(Image32 *pixels, int32_t width, int32_t height,
                                           PackedColor below, PackedColor atOrAbove) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || width <= 0 || height <= 0) return 0;
        int32_t count = 0;
        // The level function takes an int32 count: larger images fail before any write.
        if (!PixelCountAsInt32(width, height, &count)) return 0;
        if (ConvertToGrayWeighted(pixels, width, height, kGrayWeightRed, kGrayWeightGreen,
                                  kGrayWeightBlue) == 0)
            return 0;
        int level = 0;
        {
            const auto plane = std::make_unique<uint8_t[]>(static_cast<size_t>(count));
            for (size_t i = 0; i < static_cast<size_t>(count); ++i)
                plane[i] = pixels[i * kBytesPerPixel + kRed];
            level = TharnicThresholdBytes(plane.get(), count);
        }
        return BinarizeByBrightness(pixels, width, height, level, below, atOrAbove);
    });
}

extern "C" VELMORA_API Result ThresholdGray(Gray8 *pixels, int32_t width, int32_t height,
                                            int32_t level, int32_t below, int32_t atOrAbove) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || width <= 0 || height <= 0) return 0;
        ThresholdBytes(pixels, PixelCount(width, height), level, LowByte(below),
                       LowByte(atOrAbove));
        return 1;
    });
}

extern "C" VELMORA_API Result ThresholdGrayAuto(Gray8 *pixels, int32_t width, int32_t height,
                                                int32_t below, int32_t atOrAbove) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || width <= 0 || height <= 0) return 0;
        int32_t count = 0;
        if (!PixelCountAsInt32(width, height, &count)) return 0;
        const int level = TharnicThresholdBytes(pixels, count);
        return ThresholdGray(pixels, width, height, level, below, atOrAbove);
    });
}
