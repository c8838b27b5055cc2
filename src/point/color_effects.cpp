// ApplyPseudoColor, KeepDominantChannel: colour effects driven by a pixel's own
// R, G and B.
#include <array>
#include <cstddef>
#include <cstdint>

#include "frame/channel_table.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"
#include "point/pixel_run.h"
#include "point/point_kernels.h"

namespace velmora {
namespace {

struct Rgb {
    int32_t r, g, b;
};

// Brightness m = (R + G + B) / 3 picks one of four segments of 64 values on the ramp
// cyan -> blue -> green -> yellow -> red; t = 4 * (m mod 64) moves along the segment.
Rgb PseudoColor(int32_t m) {
    const int32_t t = LowByte(4 * m);
    if (m < 64) return {0, 254 - t, 255};
    if (m < 128) return {0, t + 2, 254 - t};
    if (m < 192) return {t + 2, 255, 0};
    return {255, 254 - t, 0};
}

void PseudoColorRunPlain(uint8_t *pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * kBytesPerPixel;
        const Rgb c = PseudoColor((p[kRed] + p[kGreen] + p[kBlue]) / 3);
        p[kRed] = LowByte(c.r);
        p[kGreen] = LowByte(c.g);
        p[kBlue] = LowByte(c.b);
    }
}

// The colour depends on the pixel only through R + G + B (0..765), so one table of
// colour words indexed by that sum replaces the division and the segment choice.
constexpr size_t kChannelSums = 3 * 255 + 1;
using PseudoColorTable = std::array<uint32_t, kChannelSums>;

PseudoColorTable MakePseudoColorTable() {
    PseudoColorTable table{};
    for (size_t sum = 0; sum < kChannelSums; ++sum) {
        const Rgb c = PseudoColor(static_cast<int32_t>(sum / 3));
        table[sum] = ChannelWord(LowByte(c.r), kRed) | ChannelWord(LowByte(c.g), kGreen) |
                     ChannelWord(LowByte(c.b), kBlue);
    }
    return table;
}

void PseudoColorRunTable(uint8_t *pixels, size_t count) {
    const PseudoColorTable table = MakePseudoColorTable();
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * kBytesPerPixel;
        const uint32_t word = ScalarWord(LoadWord(p));
        StoreWord(p, (word & kAlphaWordMask) | table[ChannelSum(word)]);
    }
}

// The rule: a gray pixel (R = G = B) becomes black; otherwise the largest
// channel becomes 255 and the others 0, ties going to blue, then green, then red.
void DominantChannelRunPlain(uint8_t *pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * kBytesPerPixel;
        const int32_t r = p[kRed], g = p[kGreen], b = p[kBlue];
        uint8_t newR = 0, newG = 0, newB = 0;
        if (!(r == g && g == b)) {
            if (b >= r && b >= g)
                newB = 255;
            else if (g >= r)
                newG = 255;
            else
                newR = 255;
        }
        p[kRed] = newR;
        p[kGreen] = newG;
        p[kBlue] = newB;
    }
}

// The same rule on whole words with selects instead of branches.
uint32_t DominantChannelWord(uint32_t word) {
    const auto r = static_cast<int32_t>(WordChannel(word, kRed));
    const auto g = static_cast<int32_t>(WordChannel(word, kGreen));
    const auto b = static_cast<int32_t>(WordChannel(word, kBlue));
    const uint32_t winner = b >= r && b >= g ? ChannelWord(255, kBlue)
                            : g >= r         ? ChannelWord(255, kGreen)
                                             : ChannelWord(255, kRed);
    const bool gray = r == g && g == b;
    return (word & kAlphaWordMask) | (gray ? 0 : winner);
}

void DominantChannelRunWords(uint8_t *pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * kBytesPerPixel;
        StoreWord(p, DominantChannelWord(LoadWord(p)));
    }
}

const KernelTable<PixelRun> kPseudoColorRuns = {
    .plain = PseudoColorRunPlain,
    .portable = PseudoColorRunTable,
    .sse2 = VELMORA_SSE2_KERNEL(PseudoColorRunSse2),
    .avx2 = VELMORA_AVX2_KERNEL(PseudoColorRunAvx2),
};

const KernelTable<PixelRun> kDominantChannelRuns = {
    .plain = DominantChannelRunPlain,
    .portable = DominantChannelRunWords,
    .sse2 = VELMORA_SSE2_KERNEL(DominantChannelRunSse2),
    .avx2 = VELMORA_AVX2_KERNEL(DominantChannelRunAvx2),
};

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result ApplyPseudoColor(Image32 *pixels, int32_t width, int32_t height) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr) return 0;
        SelectKernel(kPseudoColorRuns)(pixels, PixelsToVisit(width, height));
        return 1;
    });
}

extern "C" VELMORA_API Result KeepDominantChannel(Image32 *pixels, int32_t width, int32_t height) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || width <= 0 || height <= 0) return 0;
        SelectKernel(kDominantChannelRuns)(pixels, PixelCount(width, height));
        return 1;
    });
}
