// ConvertRgbToHsi, ConvertHsiToRgb, ConvertRgbPixelToHsi, ConvertHsiPixelToRgb:
// RGB <-> hue, saturation, intensity on 0..240 scales. An HSI pixel keeps hue in the
// R slot, intensity in the G slot and saturation in the B slot; alpha is never written.
#include <cmath>
#include <cstddef>
#include <cstdint>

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

// One pixel RGB -> HSI. All source bytes are read before the first write, so source
// and destination may overlap.
void RgbToHsiPixel(const uint8_t *source, uint8_t *destination) {
    const uint8_t red = source[kRed];
    const uint8_t green = source[kGreen];
    const uint8_t blue = source[kBlue];
    const double r = red / 255.0;
    const double g = green / 255.0;
    const double b = blue / 255.0;
    const double sum = (g + r) + b;
    if (IsZero(sum)) {
        StoreHsi(destination, 0, 0, 0);
        return;
    }
    const double minimum = std::fmin(r, std::fmin(g, b));
    const double s = 1.0 - (minimum * 3.0) / sum;
    const int32_t saturation = Clamp(RoundToInt(s * kHsiScale), 0, kHsiMax);
    const int32_t intensity = Clamp(RoundToInt((sum * kOneThird) * kHsiScale), 0, kHsiMax);
    if (IsZero(s)) {
        StoreHsi(destination, 0, 0, intensity);
        return;
    }
    // For byte inputs the acos argument never leaves [-1, 1] (checked over all RGB).
    const double d = std::sqrt((g - b) * (r - b) + (r - g) * (r - g));
    if (IsZero(d)) {
        StoreHsi(destination, 0, 0, intensity);
        return;
    }
    double theta = std::acos((r - (b + g) * 0.5) / d);
    if (blue > green) theta = (TharnicPi * 2.0) - theta;
    const int32_t hue = Clamp(RoundToInt((theta * kHueHalfTurn) / TharnicPi), 0, kHsiMax);
    StoreHsi(destination, hue, saturation, intensity);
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
    const double s = source[kBlue] / kHsiScale;
    const double i = source[kGreen] / kHsiScale;
    const double x = (1.0 - s) * i;
    const double y = ((s * cosines.ofAngle) / cosines.ofComplement + 1.0) * i;
    const double z = i * 3.0 - (y + x);
    double r, g, b;
    if (hue < kHueSector) {
        r = y, g = z, b = x;
    } else if (hue < 2 * kHueSector) {
        r = x, g = y, b = z;
    } else {  // 160..255: H above 240 continues the third sector
        r = z, g = x, b = y;
    }
    destination[kRed] = ScaledChannel(r);
    destination[kGreen] = ScaledChannel(g);
    destination[kBlue] = ScaledChannel(b);
}

void RgbToHsiRows(uint8_t *pixels, size_t count) {
    for (size_t n = 0; n < count; ++n) {
        uint8_t *p = pixels + n * kBytesPerPixel;
        RgbToHsiPixel(p, p);
    }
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
