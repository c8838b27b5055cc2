// AddRandomNoise, AddRandomColorDots: random effects drawn from the C runtime's
// generator. Each call that gets past its checks reseeds it with the current time in
// seconds, so the draws per pixel, in their order, are part of the output: two calls
// in the same second on equal images give equal results.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "frame/constants.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"
#include "point/pixel_run.h"

namespace velmora {
namespace {

// The time value truncated to 32 bits is the seed.
void ReseedFromClock() { std::srand(static_cast<unsigned>(std::time(nullptr))); }

// A channel value with a fresh draw of noise in -half .. level - 1 - half added.
inline uint8_t Noisy(uint8_t value, int32_t level, int32_t half) {
    return ClampToByte(value + (std::rand() % level - half));
}

// One draw per channel, R then G then B, and the pixel written back as one word. The
// channels are separate statements, so the draws keep their order.
void NoiseRun(uint8_t *pixels, size_t count, int32_t level) {
    const int32_t half = level / 2;
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * kBytesPerPixel;
        const uint32_t word = LoadWord(p);
        const uint32_t r = Noisy(static_cast<uint8_t>(WordChannel(word, kRed)), level, half);
        const uint32_t g = Noisy(static_cast<uint8_t>(WordChannel(word, kGreen)), level, half);
        const uint32_t b = Noisy(static_cast<uint8_t>(WordChannel(word, kBlue)), level, half);
        StoreWord(p, (word & kAlphaWordMask) | ChannelWord(r, kRed) | ChannelWord(g, kGreen) |
                         ChannelWord(b, kBlue));
    }
}

// One test draw per pixel; a pixel whose draw is at most level takes three more
// draws, for R, G and B in that order.
// A draw is never negative, so its value mod 256 is its low byte.
inline uint32_t DrawByte() { return LowByte(std::rand()); }

void DotsRun(uint8_t *pixels, size_t count, int32_t level) {
    const auto limit = static_cast<uint32_t>(level);
    for (size_t i = 0; i < count; ++i) {
        if (DrawByte() > limit) continue;
        uint8_t *p = pixels + i * kBytesPerPixel;
        const uint32_t r = DrawByte();
        const uint32_t g = DrawByte();
        const uint32_t b = DrawByte();
        StoreWord(p, (LoadWord(p) & kAlphaWordMask) | ChannelWord(r, kRed) |
                         ChannelWord(g, kGreen) | ChannelWord(b, kBlue));
    }
}

// The shared frame of both exports: the pointer check, nothing to do for a level of
// 0 or less, the level limit, a fresh seed from the clock, then the run.
template <class Run>
Result RandomPointOperation(uint8_t *pixels, int32_t width, int32_t height, int32_t level,
                            Run run) {
    if (pixels == nullptr) return 0;
    if (level <= 0) return 1;
    const int32_t limited = level > kRandomLevelLimit ? kRandomLevelLimit : level;
    ReseedFromClock();
    run(pixels, PixelsToVisit(width, height), limited);
    return 1;
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result AddRandomNoise(Image32 *pixels, int32_t width, int32_t height,
                                             int32_t level) {
    return Guarded(
        [&]() -> Result { return RandomPointOperation(pixels, width, height, level, NoiseRun); });
}

extern "C" VELMORA_API Result AddRandomColorDots(Image32 *pixels, int32_t width, int32_t height,
                                                 int32_t level) {
    return Guarded(
        [&]() -> Result { return RandomPointOperation(pixels, width, height, level, DotsRun); });
}
