// ComputeChannelMeans, AutoWhiteBalance: mean R, G and B of the brighter part of an
// image, and the white balance that scales each channel towards their common mean.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "frame/channel_table.h"
#include "frame/constants.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"
#include "frame/tharnic_imports.h"
#include "point/channel_map.h"
#include "point/channel_ramp.h"
#include "point/level_arrays.h"
#include "point/point_kernels.h"

namespace velmora {

// Measured channels in red, green, blue order.
constexpr size_t kMeasuredChannels[3] = {kRed, kGreen, kBlue};

// Sums and counts are 64-bit: with 32-bit sums, a channel of
// more than 16,843,009 counted values could wrap its sum and give a wrong mean.
bool AccumulateLevelsPlain(const uint8_t *pixels, size_t count, const int32_t levels[3],
                           bool markerMode, ChannelTotals &totals) {
    bool seen = false;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *p = pixels + i * kBytesPerPixel;
        seen = seen || p[kAlpha] == 1;
        if (markerMode && p[kAlpha] != 1) continue;
        for (size_t c = 0; c < 3; ++c) {
            const int32_t value = p[kMeasuredChannels[c]];
            if (value >= levels[c]) {
                totals.sums[c] += static_cast<uint64_t>(value);
                ++totals.counts[c];
            }
        }
    }
    return seen;
}

namespace {

// Per-channel levels in red, green, blue order; after a pass each holds the mean of
// the values at or above it, or stays as it was when its channel counted none.
using ChannelLevels = std::array<int32_t, 3>;

// The scan stops at the first pixel with alpha 1.
bool MarkerScanPlain(const uint8_t *pixels, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (pixels[i * kBytesPerPixel + kAlpha] == 1) return true;
    return false;
}

const KernelTable<LevelAccumulation> kLevelAccumulations = {
    .plain = AccumulateLevelsPlain,
    .sse2 = VELMORA_SSE2_KERNEL(AccumulateLevelsSse2),
    .avx2 = VELMORA_AVX2_KERNEL(AccumulateLevelsAvx2),
};

void FinishPass(const ChannelTotals &totals, ChannelLevels &levels) {
    for (size_t c = 0; c < 3; ++c)
        if (totals.counts[c] > 0)
            levels[c] = static_cast<int32_t>(totals.sums[c] / totals.counts[c]);
}

// The literal passes: each scans for the marker and then measures.
void MeasurePassesPlain(const uint8_t *pixels, size_t count, int passes, ChannelLevels &levels,
                        std::optional<bool> /*knownMarkerMode*/) {
    for (int pass = 0; pass < passes; ++pass) {
        const bool markerMode = MarkerScanPlain(pixels, count);
        ChannelTotals totals;
        AccumulateLevelsPlain(pixels, count, levels.data(), markerMode, totals);
        FinishPass(totals, levels);
    }
}

// The pixels are only read, so every pass finds the same marker state. When the
// caller does not know it yet, the first pass measures outside marker mode and spots
// the markers on the way; only if it saw one is that pass measured again in marker
// mode. Either way each pass gives the totals of the literal pass.
void MeasurePassesFast(const uint8_t *pixels, size_t count, int passes, ChannelLevels &levels,
                       std::optional<bool> knownMarkerMode) {
    const LevelAccumulation accumulate = SelectKernel(kLevelAccumulations);
    for (int pass = 0; pass < passes; ++pass) {
        ChannelTotals totals;
        if (knownMarkerMode.has_value()) {
            accumulate(pixels, count, levels.data(), *knownMarkerMode, totals);
        } else {
            knownMarkerMode = accumulate(pixels, count, levels.data(), false, totals);
            if (*knownMarkerMode) {
                totals = ChannelTotals{};
                accumulate(pixels, count, levels.data(), true, totals);
            }
        }
        FinishPass(totals, levels);
    }
}

}  // namespace

bool StoreQuarterSumsPlain(const uint8_t *pixels, size_t count, int32_t *values) {
    bool seen = false;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *p = pixels + i * kBytesPerPixel;
        values[i] = (p[kBlue] + p[kGreen] + p[kRed] + p[kAlpha]) / 4;
        seen = seen || p[kAlpha] == 1;
    }
    return seen;
}

namespace {

// The automatic first level, literally: every pixel's value in a scratch array,
// handed to the support library.
int32_t AutomaticLevelPlain(const uint8_t *pixels, int32_t count,
                            std::optional<bool> & /*markerMode*/) {
    const auto values = std::make_unique_for_overwrite<int32_t[]>(static_cast<size_t>(count));
    StoreQuarterSumsPlain(pixels, static_cast<size_t>(count), values.get());
    return TharnicThresholdInts(values.get(), count);
}

const KernelTable<QuarterSumRun> kQuarterSumRuns = {
    .plain = StoreQuarterSumsPlain,
    .sse2 = VELMORA_SSE2_KERNEL(StoreQuarterSumsSse2),
    .avx2 = VELMORA_AVX2_KERNEL(StoreQuarterSumsAvx2),
};

// The same array built by the vector kernels, which also tell whether any pixel is
// marked; the support library gets it as on the literal path.
int32_t AutomaticLevelFast(const uint8_t *pixels, int32_t count, std::optional<bool> &markerMode) {
    const auto values = std::make_unique_for_overwrite<int32_t[]>(static_cast<size_t>(count));
    markerMode = SelectKernel(kQuarterSumRuns)(pixels, static_cast<size_t>(count), values.get());
    return TharnicThresholdInts(values.get(), count);
}

// v / k in double, limited to 255.0, truncated: the scaling of one channel.
uint8_t ScaledValue(int32_t v, double k) {
    double scaled = static_cast<double>(v) / k;
    if (scaled > 255.0) scaled = 255.0;
    return static_cast<uint8_t>(TruncToInt(scaled));
}

struct Balance {
    double f;          // the overall mean as a double
    double k[3];       // the ratios of red, green and blue
    int32_t overall;   // the overall mean
    int32_t means[3];  // the means of red, green and blue
};

Balance BalanceFor(const int32_t means[3]) {
    const int32_t overall = (means[1] + means[2] + means[0]) / 3;
    const double f = static_cast<double>(overall);
    return {f, {means[0] / f, means[1] / f, means[2] / f}, overall, {means[0], means[1], means[2]}};
}

bool IsScaled(int32_t sum, double f) {
    const double brightness = static_cast<double>(sum / 3) / f;
    return !(brightness < kWhiteBalanceMinBrightness);
}

void BalanceRunPlain(uint8_t *pixels, size_t count, const Balance &balance) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * kBytesPerPixel;
        if (!IsScaled(p[kBlue] + p[kGreen] + p[kRed], balance.f)) continue;
        const uint8_t r = ScaledValue(p[kRed], balance.k[0]);
        const uint8_t g = ScaledValue(p[kGreen], balance.k[1]);
        const uint8_t b = ScaledValue(p[kBlue], balance.k[2]);
        p[kRed] = r;
        p[kGreen] = g;
        p[kBlue] = b;
    }
}

// The fast pass: the scaling of each channel as a table built by ScaledValue, and the
// brightness test as a least sum. A pixel is scaled when (B + G + R) / 3 divided by f
// is not below 0.7; the integer quotient, the division by f > 0 and the comparison
// all keep the order of the sums, so the scaled sums are those from the first one
// that passes (766 when none does).
//
// A channel's scaling v / (mean / overall) is close to the line v * overall / mean cut
// at 255: a topped ramp (channel_ramp.h) whose x stops at the first value the table
// takes to 255. Where each channel's ramp matches its table for every value, the
// pixels take the ramps; otherwise the tables.
std::optional<ChannelRamp> BalanceRamp(int32_t overall, int32_t mean, const ChannelTable &table) {
    if (overall <= 0 || mean <= 0) return std::nullopt;
    ChannelRamp ramp;
    ramp.topped = true;
    while (ramp.span > 0 && table[ramp.span - 1u] == 255) --ramp.span;
    for (bool roundUp : {true, false}) {
        const ChannelRamp candidate =
            WithSlope(ramp, static_cast<uint32_t>(overall), static_cast<uint32_t>(mean), roundUp);
        if (RampMatches(candidate, table)) return candidate;
    }
    return std::nullopt;
}

// The ramp kernels' scalar form, one pixel word at a time.
void ScaledRampRunWords(uint8_t *pixels, size_t count, const ChannelRamps &ramps,
                        int32_t scaledFromSum) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * kBytesPerPixel;
        const uint32_t word = LoadWord(p);
        if (static_cast<int32_t>(ChannelSum(word)) < scaledFromSum) continue;
        uint32_t mapped = word & kAlphaWordMask;
        for (size_t c = 0; c < 3; ++c)
            mapped |= ChannelWord(RampValue(ramps[c], WordChannel(word, kMeasuredChannels[c])),
                                  kMeasuredChannels[c]);
        StoreWord(p, mapped);
    }
}

const KernelTable<ScaledRampRun> kScaledRampRuns = {
    .plain = ScaledRampRunWords,
    .sse2 = VELMORA_SSE2_KERNEL(ScaledRampRunSse2),
    .avx2 = VELMORA_AVX2_KERNEL(ScaledRampRunAvx2),
};

void BalanceRunTables(uint8_t *pixels, size_t count, const Balance &balance) {
    const auto channel = [&](size_t c) {
        return MakeChannelTable([k = balance.k[c]](int32_t v) { return ScaledValue(v, k); });
    };
    const ChannelTable tables[3] = {channel(0), channel(1), channel(2)};
    int32_t scaledFrom = 0;
    while (scaledFrom <= 765 && !IsScaled(scaledFrom, balance.f)) ++scaledFrom;
    ChannelRamps ramps;
    bool rampsMatch = true;
    for (size_t c = 0; c < 3 && rampsMatch; ++c) {
        const std::optional<ChannelRamp> ramp =
            BalanceRamp(balance.overall, balance.means[c], tables[c]);
        if (ramp.has_value()) ramps[c] = *ramp;
        rampsMatch = ramp.has_value();
    }
    if (rampsMatch) {
        SelectKernel(kScaledRampRuns)(pixels, count, ramps, scaledFrom);
        return;
    }
    FastChannelMap()(pixels, count, tables[0], tables[1], tables[2], scaledFrom);
}

// The means of ComputeChannelMeans once its checks have passed, from the automatic
// level and the measuring passes, both plain or both fast.
template <auto automaticLevel, auto measurePasses>
Result ChannelMeans(const uint8_t *pixels, int32_t width, int32_t height, int32_t *means,
                    int32_t simple) {
    ChannelLevels levels = {1, 1, 1};
    int passes = 1;
    std::optional<bool> markerMode;
    if (simple == 0) {
        // The level function takes an int32 count: larger images fail here.
        int32_t count = 0;
        if (!PixelCountAsInt32(width, height, &count)) return 0;
        const int32_t level = automaticLevel(pixels, count, markerMode);
        levels = {level, level, level};
        passes = 2;
    }
    measurePasses(pixels, PixelCount(width, height), passes, levels, markerMode);
    means[0] = levels[0];
    means[1] = levels[1];
    means[2] = levels[2];
    return 1;
}

using ChannelMeansPath = Result (*)(const uint8_t *pixels, int32_t width, int32_t height,
                                    int32_t *means, int32_t simple);

const KernelTable<ChannelMeansPath> kChannelMeansPaths = {
    .plain = ChannelMeans<AutomaticLevelPlain, MeasurePassesPlain>,
    .portable = ChannelMeans<AutomaticLevelFast, MeasurePassesFast>,
};

using BalanceRun = void (*)(uint8_t *pixels, size_t count, const Balance &balance);

const KernelTable<BalanceRun> kBalanceRuns = {
    .plain = BalanceRunPlain,
    .portable = BalanceRunTables,
};

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result ComputeChannelMeans(const Image32 *pixels, int32_t width,
                                                  int32_t height, int32_t *means, int32_t simple) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || means == nullptr || height < 1 || width < 1) return 0;
        return SelectKernel(kChannelMeansPaths)(pixels, width, height, means, simple);
    });
}

extern "C" VELMORA_API Result AutoWhiteBalance(Image32 *pixels, int32_t width, int32_t height) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr) return 0;
        if (width <= 0 || height <= 0) return 1;
        int32_t means[3] = {};
        if (ComputeChannelMeans(pixels, width, height, means, 1) == 0) return 0;
        const Balance balance = BalanceFor(means);
        const size_t count = PixelCount(width, height);
        SelectKernel(kBalanceRuns)(pixels, count, balance);
        return 1;
    });
}
