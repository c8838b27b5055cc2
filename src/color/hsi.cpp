// ConvertRgbToHsi, ConvertHsiToRgb, ConvertRgbPixelToHsi, ConvertHsiPixelToRgb:
// RGB <-> hue, saturation, intensity on 0..240 scales. An HSI pixel keeps hue in the
// R slot, intensity in the G slot and saturation in the B slot; alpha is never written.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "frame/byte_table.h"
#include "frame/constants.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"
#include "frame/tharnic_imports.h"

namespace velmora {
namespace {

constexpr double kHsiScale = 240.0;        // full scale of H, S and I
constexpr double kHueHalfTurn = 120.0;     // H units per pi radians
constexpr double kOneThird = 0.3333333333333333;  // the double nearest 1/3
constexpr int32_t kHsiMax = 240;
constexpr int32_t kHueSector = 80;         // H units per third of a turn

bool IsZero(double value) { return TharnicIsEqual(value, 0.0) != 0; }

void StoreHsi(uint8_t *destination, int32_t hue, int32_t saturation, int32_t intensity) {
    destination[kRed] = static_cast<uint8_t>(hue);
    destination[kGreen] = static_cast<uint8_t>(intensity);
    destination[kBlue] = static_cast<uint8_t>(saturation);
}

// Channel bytes over 255.0 and HSI bytes over 240.0, the first step of each direction.
constexpr ByteDoubleTable kByteOver255 = ByteOver(255.0);
constexpr ByteDoubleTable kByteOverHsiScale = ByteOver(kHsiScale);

// RGB -> HSI of one pixel in two steps around the arc cosine: HsiBeforeHue does
// everything up to the acos argument, HueOfAngle everything after it. The pixel
// export runs them back to back; the image export runs the first step for a block of
// pixels, then all their arc cosines, then the second step, so that the independent
// acos calls of a block overlap in the processor instead of each waiting for the
// divisions and square root before it.
struct HsiBeforeHue {
    int32_t saturation;
    int32_t intensity;
    bool needsHue;         // false for the degenerate cases: hue and saturation 0
    bool turned;           // source byte B > G: the angle is taken from the full turn
    double acosArgument;
};

HsiBeforeHue PrepareHsi(uint8_t red, uint8_t green, uint8_t blue) {
    const double r = kByteOver255[red];
    const double g = kByteOver255[green];
    const double b = kByteOver255[blue];
    const double sum = (g + r) + b;
    if (IsZero(sum)) return {0, 0, false, false, 0.0};
    // Byte / 255.0 grows with the byte, so the smallest byte gives the smallest of r, g, b.
    const double minimum = kByteOver255[std::min(red, std::min(green, blue))];
    const double s = 1.0 - (minimum * 3.0) / sum;
    const int32_t saturation = Clamp(RoundToInt(s * kHsiScale), 0, kHsiMax);
    const int32_t intensity = Clamp(RoundToInt((sum * kOneThird) * kHsiScale), 0, kHsiMax);
    if (IsZero(s)) return {0, intensity, false, false, 0.0};
    // For byte inputs the acos argument never leaves [-1, 1] (checked over all RGB).
    const double d = std::sqrt((g - b) * (r - b) + (r - g) * (r - g));
    if (IsZero(d)) return {0, intensity, false, false, 0.0};
    return {saturation, intensity, true, blue > green, (r - (b + g) * 0.5) / d};
}

int32_t HueOfAngle(double theta, bool turned) {
    // Both angles are formed and one is selected, so the choice compiles without a
    // branch: blue against green is unpredictable in noisy near-gray areas.
    const double fromFullTurn = (TharnicPi * 2.0) - theta;
    const double angle = turned ? fromFullTurn : theta;
    return Clamp(RoundToInt((angle * kHueHalfTurn) / TharnicPi), 0, kHsiMax);
}

// One pixel RGB -> HSI. All source bytes are read before the first write, so source
// and destination may overlap.
void RgbToHsiPixel(const uint8_t *source, uint8_t *destination) {
    const HsiBeforeHue pixel = PrepareHsi(source[kRed], source[kGreen], source[kBlue]);
    const int32_t hue =
        pixel.needsHue ? HueOfAngle(std::acos(pixel.acosArgument), pixel.turned) : 0;
    StoreHsi(destination, hue, pixel.saturation, pixel.intensity);
}

// cos(h) and cos(pi / 3 - h) for the angle h of one hue within its sector; the image
// export computes them once per hue step, the pixel export per call, with the same
// arithmetic.
struct SectorCosines {
    double ofAngle;
    double ofComplement;
};

SectorCosines CosinesForHueStep(int32_t hueStep, double twicePi, double piOverThree) {
    const double h = (hueStep / kHsiScale) * twicePi;
    return {std::cos(h), std::cos(piOverThree - h)};
}

uint8_t ScaledChannel(double value) { return ClampToByte(RoundToInt(value * 255.0)); }

// One pixel HSI -> RGB with the cosines of its hue step. Reads all source bytes first.
void HsiToRgbPixel(const uint8_t *source, uint8_t *destination, SectorCosines cosines) {
    const uint8_t hue = source[kRed];
    const double s = kByteOverHsiScale[source[kBlue]];
    const double i = kByteOverHsiScale[source[kGreen]];
    const double x = (1.0 - s) * i;
    const double y = ((s * cosines.ofAngle) / cosines.ofComplement + 1.0) * i;
    const double z = i * 3.0 - (y + x);
    // The sectors rotate (y, z, x) over R, G, B: 0..79 gives (y, z, x), 80..159
    // (x, y, z), 160..255 (z, x, y), H above 240 continuing the third sector. An
    // index into the rotation replaces a branch that hue noise would mispredict.
    const uint8_t bytes[3] = {ScaledChannel(y), ScaledChannel(z), ScaledChannel(x)};
    const int sector = hue < kHueSector ? 0 : (hue < 2 * kHueSector ? 1 : 2);
    destination[kRed] = bytes[(3 - sector) % 3];
    destination[kGreen] = bytes[(4 - sector) % 3];
    destination[kBlue] = bytes[(5 - sector) % 3];
}

// Pixels per block of the image export: enough acos calls to overlap, small enough
// for the stack.
constexpr size_t kHsiBlock = 64;

// One block of up to kHsiBlock pixels in place. Each pixel's bytes are read in the
// first loop and written in the last, and no pixel depends on another.
void RgbToHsiBlock(uint8_t *pixels, size_t count) {
    HsiBeforeHue prepared[kHsiBlock];
    double theta[kHsiBlock];
    for (size_t n = 0; n < count; ++n) {
        const uint8_t *p = pixels + n * kBytesPerPixel;
        prepared[n] = PrepareHsi(p[kRed], p[kGreen], p[kBlue]);
    }
    for (size_t n = 0; n < count; ++n)
        theta[n] = prepared[n].needsHue ? std::acos(prepared[n].acosArgument) : 0.0;
    for (size_t n = 0; n < count; ++n) {
        const HsiBeforeHue &pixel = prepared[n];
        const int32_t hue = pixel.needsHue ? HueOfAngle(theta[n], pixel.turned) : 0;
        StoreHsi(pixels + n * kBytesPerPixel, hue, pixel.saturation, pixel.intensity);
    }
}

void RgbToHsiRows(uint8_t *pixels, size_t count) {
    for (size_t start = 0; start < count; start += kHsiBlock)
        RgbToHsiBlock(pixels + start * kBytesPerPixel, std::min(kHsiBlock, count - start));
}

void HsiToRgbRows(uint8_t *pixels, size_t count) {
    const double twicePi = TwicePi();
    const double piOverThree = PiOverThree();
    SectorCosines cosines[kHueSector];
    for (int32_t step = 0; step < kHueSector; ++step)
        cosines[step] = CosinesForHueStep(step, twicePi, piOverThree);
    for (size_t n = 0; n < count; ++n) {
        uint8_t *p = pixels + n * kBytesPerPixel;
        HsiToRgbPixel(p, p, cosines[p[kRed] % kHueSector]);
    }
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result ConvertRgbToHsi(Image32 *pixels, int32_t width, int32_t height) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || width < 1 || height < 1) return 0;
        RgbToHsiRows(pixels, PixelCount(width, height));
        return 1;
    });
}

extern "C" VELMORA_API Result ConvertHsiToRgb(Image32 *pixels, int32_t width, int32_t height) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr) return 0;
        // Sizes are not checked: an empty or negative size converts nothing.
        if (width > 0 && height > 0) HsiToRgbRows(pixels, PixelCount(width, height));
        return 1;
    });
}

extern "C" VELMORA_API Result ConvertHsiPixelToRgb(const uint8_t *source, uint8_t *destination) {
    return Guarded([&]() -> Result {
        if (source == nullptr || destination == nullptr) return 0;
        const SectorCosines cosines =
            CosinesForHueStep(source[kRed] % kHueSector, TwicePi(), PiOverThree());
        HsiToRgbPixel(source, destination, cosines);
        return 1;
    });
}

extern "C" VELMORA_API Result ConvertRgbPixelToHsi(const uint8_t *source, uint8_t *destination) {
    return Guarded([&]() -> Result {
        if (source == nullptr || destination == nullptr) return 0;
        RgbToHsiPixel(source, destination);
        return 1;
    });
}
