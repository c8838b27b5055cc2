// AdjustChannelOffsets, AdjustContrast, InvertColors, ApplyGamma: per-channel tone
// curves of R, G and B. The plain paths apply each formula to every channel value,
// R then G then B of each pixel. A channel's new value depends only on its old one, so the fast
// paths build each curve once as a 256-entry table from the same formula (an exact replacement) and
// map the pixels through it, or, for the contrast curve, through an integer ramp proven equal to
// the table (channel_ramp.h); the offsets and the negative are saturating byte arithmetic and need
// no table.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "frame/channel_table.h"
#include "frame/constants.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"
#include "point/channel_map.h"
#include "point/channel_ramp.h"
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

// The ramp kernels' scalar form (channel_ramp.h), one pixel word at a time.
void RampRunWords(uint8_t *pixels, size_t count, const ChannelRamps &ramps) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * kBytesPerPixel;
        uint32_t word = LoadWord(p) & kAlphaWordMask;
        for (size_t c = 0; c < 3; ++c) {
            const ChannelRamp &ramp = ramps[c];
            word |= ChannelWord(RampValue(ramp, p[kColorSlots[c]]), kColorSlots[c]);
        }
        StoreWord(p, word);
    }
}

const KernelTable<RampRun> kRampRuns = {
    .plain = RampRunWords,
    .sse2 = VELMORA_SSE2_KERNEL(RampRunSse2),
    .avx2 = VELMORA_AVX2_KERNEL(RampRunAvx2),
};

// The ramp that the contrast curve of a level follows: the stretch is the line
// (v - level) * 255 / (255 - 2 * level) from level on, cut at 255 - 2 * level steps;
// the compression the line v * (255 + 2 * level) / 255 raised by -level. The double
// quotients of the curve may truncate a whole value one lower, so the fraction is
// tried rounded up (exact quotients) and rounded down (those low ones); the ramp is
// taken only where it gives the table for every value.
std::optional<ChannelRamp> ContrastRamp(int32_t level, const ChannelTable &table) {
    ChannelRamp ramp;
    uint32_t p = 0, q = 0;
    if (level > 0) {
        ramp.from = static_cast<uint8_t>(level);
        ramp.span = static_cast<uint8_t>(255 - 2 * level);
        p = 255;
        q = ramp.span;
    } else {
        ramp.base = static_cast<uint8_t>(-level);
        p = static_cast<uint32_t>(255 + 2 * level);
        q = 255;
    }
    for (bool roundUp : {true, false}) {
        const ChannelRamp candidate = WithSlope(ramp, p, q, roundUp);
        if (RampMatches(candidate, table)) return candidate;
    }
    return std::nullopt;
}

void ContrastRunPlain(uint8_t *pixels, size_t count, int32_t level) {
    CurveRunPlain(pixels, count, [level](int32_t v) { return ContrastValue(v, level); });
}

// The table of the curve, then its ramp where one matches it, the lookup otherwise.
void ContrastRunFast(uint8_t *pixels, size_t count, int32_t level) {
    const ChannelTable table =
        MakeChannelTable([level](int32_t v) { return ContrastValue(v, level); });
    if (const std::optional<ChannelRamp> ramp = ContrastRamp(level, table)) {
        const ChannelRamps ramps = {*ramp, *ramp, *ramp};
        SelectKernel(kRampRuns)(pixels, count, ramps);
        return;
    }
    FastChannelMap()(pixels, count, table, table, table, 0);
}

using ContrastRun = void (*)(uint8_t *pixels, size_t count, int32_t level);

const KernelTable<ContrastRun> kContrastRuns = {
    .plain = ContrastRunPlain,
    .portable = ContrastRunFast,
};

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
        SelectKernel(kContrastRuns)(pixels, PixelsToVisit(width, height), clamped);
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
