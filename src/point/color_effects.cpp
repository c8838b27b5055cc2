// ApplyPseudoColor, KeepDominantChannel: colour effects driven by a pixel's own
// R, G and B.
#include <cstddef>
#include <cstdint>

#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"
#include "point/pixel_run.h"

namespace velmora {
namespace {

// Brightness m = (R + G + B) / 3 picks one of four segments of 64 values on the ramp
// cyan -> blue -> green -> yellow -> red; t = 4 * (m mod 64) moves along the segment.
void PseudoColorPixel(uint8_t *p) {
    const int32_t m = (p[kRed] + p[kGreen] + p[kBlue]) / 3;
    const int32_t t = LowByte(4 * m);
    uint8_t r = 0, g = 0, b = 0;
    switch (m / 64) {
        case 0: r = 0; g = static_cast<uint8_t>(254 - t); b = 255; break;
        case 1: r = 0; g = static_cast<uint8_t>(t + 2); b = static_cast<uint8_t>(254 - t); break;
        case 2: r = static_cast<uint8_t>(t + 2); g = 255; b = 0; break;
        default: r = 255; g = static_cast<uint8_t>(254 - t); b = 0; break;
    }
    p[kRed] = r;
    p[kGreen] = g;
    p[kBlue] = b;
}

// The largest channel becomes 255 and the others 0; ties for the largest go to blue,
// then green, then red; a pixel with R = G = B becomes black.
void DominantChannelPixel(uint8_t *p) {
    const uint8_t r = p[kRed], g = p[kGreen], b = p[kBlue];
    p[kRed] = p[kGreen] = p[kBlue] = 0;
    if (r == g && g == b) return;
    if (b >= r && b >= g)
        p[kBlue] = 255;
    else if (g >= r)
        p[kGreen] = 255;
    else
        p[kRed] = 255;
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result ApplyPseudoColor(Image32 *pixels, int32_t width, int32_t height) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr) return 0;
        const size_t count = PixelsToVisit(width, height);
        for (size_t i = 0; i < count; ++i) PseudoColorPixel(pixels + i * kBytesPerPixel);
        return 1;
    });
}

extern "C" VELMORA_API Result KeepDominantChannel(Image32 *pixels, int32_t width,
                                                  int32_t height) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || width <= 0 || height <= 0) return 0;
        const size_t count = PixelCount(width, height);
        for (size_t i = 0; i < count; ++i) DominantChannelPixel(pixels + i * kBytesPerPixel);
        return 1;
    });
}
