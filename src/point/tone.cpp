// AdjustChannelOffsets, AdjustContrast, InvertColors, ApplyGamma: per-channel tone
// curves of R, G and B. The plain paths apply each formula to every channel value,
// R then G then B of each pixel. A channel's new value depends only on its old one, so the fast
// paths build each curve once as a 256-entry table from the same formula (an exact replacement) and
// map the pixels through it; the offsets and the negative are saturating byte arithmetic and need
// no table.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "frame/channel_table.h"
#include "frame/constants.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"
#include "point/channel_map.h"
#include "point/pixel_run.h"
#include "point/point_kernels.h"

namespace velmora {
namespace {

constexpr size_t kColorSlots[3] = {kRed, kGreen, kBlue};

// clamp(v + offset) to 0..255. The sum is formed in 64 bits so that an offset near
// the int32 maximum saturates to 255 instead of overflowing the int32 sum.
uint8_t OffsetValue(int32_t v, int32_t offset) {
    const int64_t sum = int64_t{v} + offset;
    return static_cast<uint8_t>(sum < 0 ? 0 : (sum > 255 ? 255 : sum));
}

void OffsetRunPlain(uint8_t *pixels, size_t count, int32_t red, int32_t green, int32_t blue) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * kBytesPerPixel;
        p[kRed] = OffsetValue(p[kRed], red);
        p[kGreen] = OffsetValue(p[kGreen], green);
        p[kBlue] = OffsetValue(p[kBlue], blue);
    }
}

// Stretch for level 1..127: values up to level go to 0, values from 255 - level go
// to 255, and the range between is spread over 1..254.
uint8_t StretchValue(int32_t v, int32_t level) {
    const int32_t high = 255 - level;
    const double d = static_cast<double>(255 - 2 * level) / 255.0;
    if (v <= level) return 0;
    if (v >= high) return 255;
    return static_cast<uint8_t>(TruncToInt(static_cast<double>(v - level) / d));
}

// Compression for level -127..-1: 0..255 shrinks into -level..255 + level.
uint8_t CompressValue(int32_t v, int32_t level) {
    const double s = 255.0 / static_cast<double>(2 * level + 255);
    return static_cast<uint8_t>(TruncToInt(static_cast<double>(v) / s) - level);
}

// level is already limited to -127..127 and is not 0.
uint8_t ContrastValue(int32_t v, int32_t level) {
    return level > 0 ? StretchValue(v, level) : CompressValue(v, level);
}

// pow(v, power) / pow(255, power) * 255, truncated. For very large powers both pow
// terms overflow to infinity and their quotient is NaN, which has no int32 value:
// it is stored as 0, the low byte of the x64 conversion's out-of-range result.
uint8_t GammaValue(int32_t v, double power, double a) {
    const double value = std::pow(static_cast<double>(v), power) / a * 255.0;
    if (std::isnan(value)) return 0;
    return static_cast<uint8_t>(TruncToInt(value));
}

// The plain paths: every channel value of every pixel through its formula, R, then G,
// then B.
template <class Curve>
void CurveRunPlain(uint8_t *pixels, size_t count, Curve curve) {
    for (size_t i = 0; i < count; ++i)
        for (size_t slot : kColorSlots) {
            uint8_t &value = pixels[i * kBytesPerPixel + slot];
            value = curve(value);
        }
}

void InvertRunPlain(uint8_t *pixels, size_t count) {
    CurveRunPlain(pixels, count, [](int32_t v) { return static_cast<uint8_t>(255 - v); });
}

// 255 - v is v with all eight bits flipped, so one XOR of the word inverts R, G and B
// at once and leaves alpha.
void InvertRunWords(uint8_t *pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * kBytesPerPixel;
        StoreWord(p, LoadWord(p) ^ kColorWordMask);
    }
}

const KernelTable<OffsetRun> kOffsetRuns = {
    .plain = OffsetRunPlain,
    .sse2 = VELMORA_SSE2_KERNEL(OffsetRunSse2),
    .avx2 = VELMORA_AVX2_KERNEL(OffsetRunAvx2),
};

const KernelTable<PixelRun> kInvertRuns = {
    .plain = InvertRunPlain,
    .portable = InvertRunWords,
    .sse2 = VELMORA_SSE2_KERNEL(InvertRunSse2),
    .avx2 = VELMORA_AVX2_KERNEL(InvertRunAvx2),
};

// One curve applied to R, G and B through its table.
template <class Curve>
void CurveRunTable(uint8_t *pixels, size_t count, Curve curve) {
    const ChannelTable table = MakeChannelTable(curve);
    FastChannelMap()(pixels, count, table, table, table, 0);
}

// One curve applied to R, G and B: literally on the plain path, through its table
// otherwise.
template <class Curve>
void ApplyCurve(uint8_t *pixels, size_t count, Curve curve) {
    using CurveRun = void (*)(uint8_t * pixels, size_t count, Curve curve);
    static constexpr KernelTable<CurveRun> kCurveRuns = {
        .plain = CurveRunPlain<Curve>,
        .portable = CurveRunTable<Curve>,
    };
    SelectKernel(kCurveRuns)(pixels, count, curve);
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result AdjustChannelOffsets(Image32 *pixels, int32_t width, int32_t height,
                                                   int32_t offsetRed, int32_t offsetGreen,
                                                   int32_t offsetBlue) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr) return 0;
        SelectKernel(kOffsetRuns)(pixels, PixelsToVisit(width, height), offsetRed, offsetGreen,
                                  offsetBlue);
        return 1;
    });
}

extern "C" VELMORA_API Result AdjustContrast(Image32 *pixels, int32_t width, int32_t height,
                                             int32_t level) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr) return 0;
        const int32_t clamped = Clamp(level, -kContrastLevelLimit, kContrastLevelLimit);
        if (clamped == 0) return 1;
        ApplyCurve(pixels, PixelsToVisit(width, height),
                   [clamped](int32_t v) { return ContrastValue(v, clamped); });
        return 1;
    });
}

extern "C" VELMORA_API Result InvertColors(Image32 *pixels, int32_t width, int32_t height) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr) return 0;
        SelectKernel(kInvertRuns)(pixels, PixelsToVisit(width, height));
        return 1;
    });
}

extern "C" VELMORA_API Result ApplyGamma(Image32 *pixels, int32_t width, int32_t height,
                                         double power) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || power <= 0.0) return 0;
        if (power > kGammaIdentityLow && power < kGammaIdentityHigh) return 1;
        const double a = std::pow(255.0, power);  // once per call
        ApplyCurve(pixels, PixelsToVisit(width, height),
                   [power, a](int32_t v) { return GammaValue(v, power, a); });
        return 1;
    });
}
