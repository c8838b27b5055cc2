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

namespace velmora {
namespace {

// Brightness m = (R + G + B) / 3 picks one of four segments of 64 values on the ramp
// cyan -> blue -> green -> yellow -> red; t = 4 * (m mod 64) moves along the segment.
// Returns the colour as the R, G and B bytes of a pixel word.
uint32_t PseudoColorWord(int32_t m) {
    const int32_t t = LowByte(4 * m);
    int32_t r = 0, g = 0, b = 0;
    switch (m / 64) {
        case 0: r = 0; g = 254 - t; b = 255; break;
        case 1: r = 0; g = t + 2; b = 254 - t; break;
        case 2: r = t + 2; g = 255; b = 0; break;
        default: r = 255; g = 254 - t; b = 0; break;
    }
    return ChannelWord(LowByte(r), kRed) | ChannelWord(LowByte(g), kGreen) |
           ChannelWord(LowByte(b), kBlue);
}

// The colour depends on the pixel only through R + G + B (0..765), so one table of
// colour words indexed by that sum replaces the division and the segment switch.
constexpr size_t kChannelSums = 3 * 255 + 1;
using PseudoColorTable = std::array<uint32_t, kChannelSums>;

PseudoColorTable MakePseudoColorTable() {
    PseudoColorTable table{};
    for (size_t sum = 0; sum < kChannelSums; ++sum)
        table[sum] = PseudoColorWord(static_cast<int32_t>(sum / 3));
    return table;
}

void PseudoColorRun(uint8_t *pixels, size_t count) {
    const PseudoColorTable table = MakePseudoColorTable();
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * kBytesPerPixel;
        const uint32_t word = ScalarWord(LoadWord(p));
        StoreWord(p, (word & kAlphaWordMask) | table[ChannelSum(word)]);
    }
}

// The largest channel becomes 255 and the others 0; ties for the largest go to blue,
// then green, then red; a pixel with R = G = B becomes black. Selects on whole words
// rather than branches, so the loop vectorises.
uint32_t DominantChannelWord(uint32_t word) {
    // Signed values compare in one SSE2 instruction; unsigned ones need two more.
    const auto r = static_cast<int32_t>(WordChannel(word, kRed));
    const auto g = static_cast<int32_t>(WordChannel(word, kGreen));
    const auto b = static_cast<int32_t>(WordChannel(word, kBlue));
    const uint32_t winner = b >= r && b >= g ? ChannelWord(255, kBlue)
                            : g >= r         ? ChannelWord(255, kGreen)
                                             : ChannelWord(255, kRed);
    const bool gray = r == g && g == b;
    return (word & kAlphaWordMask) | (gray ? 0 : winner);
}

void DominantChannelRun(uint8_t *pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * kBytesPerPixel;
        StoreWord(p, DominantChannelWord(LoadWord(p)));
    }
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result ApplyPseudoColor(Image32 *pixels, int32_t width, int32_t height) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr) return 0;
        PseudoColorRun(pixels, PixelsToVisit(width, height));
        return 1;
    });
}

extern "C" VELMORA_API Result KeepDominantChannel(Image32 *pixels, int32_t width,
                                                  int32_t height) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || width <= 0 || height <= 0) return 0;
        DominantChannelRun(pixels, PixelCount(width, height));
        return 1;
    });
}
