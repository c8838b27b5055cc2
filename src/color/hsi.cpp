// ConvertRgbToHsi, ConvertHsiToRgb, ConvertRgbPixelToHsi, ConvertHsiPixelToRgb:
// RGB <-> hue, saturation, intensity on 0..240 scales. An HSI pixel keeps hue in the
// R slot, intensity in the G slot and saturation in the B slot; alpha is never written.
// The plain pixel functions here are the conversions' double arithmetic step by step,
// in the order written; hsi_kernels.h lists the faster rows that give the same bytes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "color/hsi_certified.h"
#include "color/hsi_kernels.h"
#include "frame/byte_table.h"
#include "frame/constants.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"
#include "frame/tharnic_imports.h"

namespace velmora {
namespace {

constexpr double kHsiScale = 240.0;               // full scale of H, S and I
constexpr double kHueHalfTurn = 120.0;            // H units per pi radians
constexpr double kOneThird = 0.3333333333333333;  // the double nearest 1/3
constexpr int32_t kHsiMax = 240;

// Below the smallest channel sum, raw saturation and hue denominator of any pixel
// whose channels are not all equal (1/255, 1/765 and 1/(255 sqrt 2), less rounding).
constexpr double kSmallestNonGrayTest = 1.0e-3;

bool IsZero(double value) { return TharnicIsEqual(value, 0.0) != 0; }

void StoreHsi(uint8_t *destination, int32_t hue, int32_t saturation, int32_t intensity) {
    destination[kRed] = static_cast<uint8_t>(hue);
    destination[kGreen] = static_cast<uint8_t>(intensity);
    destination[kBlue] = static_cast<uint8_t>(saturation);
}

// Channel bytes over 255.0 and HSI bytes over 240.0, the first step of each direction.
constexpr ByteDoubleTable kByteOver255 = ByteOver(255.0);
constexpr ByteDoubleTable kByteOverHsiScale = ByteOver(kHsiScale);

// r, g, b and their sum as the first two steps give them.
struct Channels {
    double r, g, b, sum;
};

Channels ChannelsOf(uint8_t red, uint8_t green, uint8_t blue) {
    const double r = kByteOver255[red];
    const double g = kByteOver255[green];
    const double b = kByteOver255[blue];
    return {r, g, b, (g + r) + b};
}

double RawSaturation(const Channels &c) {
    const double minimum = std::min(c.r, std::min(c.g, c.b));
    return 1.0 - (minimum * 3.0) / c.sum;
}

int32_t SaturationByte(double s) { return Clamp(RoundToInt(s * kHsiScale), 0, kHsiMax); }

uint8_t ScaledChannel(double value) { return ClampToByte(RoundToInt(value * 255.0)); }

}  // namespace

void RgbToHsiPixelPlain(const uint8_t *source, uint8_t *destination) {
    const uint8_t red = source[kRed];
    const uint8_t green = source[kGreen];
    const uint8_t blue = source[kBlue];
    const Channels c = ChannelsOf(red, green, blue);
    if (IsZero(c.sum)) return StoreHsi(destination, 0, 0, 0);
    const double s = RawSaturation(c);
    const int32_t saturation = SaturationByte(s);
    const int32_t intensity = Clamp(RoundToInt((c.sum * kOneThird) * kHsiScale), 0, kHsiMax);
    if (IsZero(s)) return StoreHsi(destination, 0, 0, intensity);
    const double d = std::sqrt((c.g - c.b) * (c.r - c.b) + (c.r - c.g) * (c.r - c.g));
    if (IsZero(d)) return StoreHsi(destination, 0, 0, intensity);
    double theta = std::acos((c.r - (c.b + c.g) * 0.5) / d);
    if (blue > green) theta = (TharnicPi * 2.0) - theta;
    const int32_t hue = Clamp(RoundToInt((theta * kHueHalfTurn) / TharnicPi), 0, kHsiMax);
    StoreHsi(destination, hue, saturation, intensity);
}

int32_t SaturationPlain(uint8_t red, uint8_t green, uint8_t blue) {
    return SaturationByte(RawSaturation(ChannelsOf(red, green, blue)));
}

bool CertifiedHsiAllowed() {
    // The tolerance test is monotone in |value|: a tolerance below the bound excludes
    // every value of a pixel that is not gray.
    return IsZero(0.0) && !IsZero(kSmallestNonGrayTest);
}

void RgbToHsiRowPlain(uint8_t *pixels, size_t count) {
    for (size_t n = 0; n < count; ++n) {
        uint8_t *p = pixels + n * kBytesPerPixel;
        RgbToHsiPixelPlain(p, p);
    }
}

namespace {

// One pixel through the certified estimate, source and destination possibly the same.
void RgbToHsiPixelCertified(const uint8_t *source, uint8_t *destination) {
    const uint8_t red = source[kRed];
    const uint8_t green = source[kGreen];
    const uint8_t blue = source[kBlue];
    const HsiEstimate e = EstimateHsi(red, green, blue);
    if (e.hueNearBoundary) return RgbToHsiPixelPlain(source, destination);
    const int32_t saturation = e.saturationTie ? SaturationPlain(red, green, blue) : e.saturation;
    StoreHsi(destination, e.hue, saturation, e.intensity);
}

// The single-pixel export's fast path: the support library is asked as for a row.
void RgbToHsiPixelChecked(const uint8_t *source, uint8_t *destination) {
    if (!CertifiedHsiAllowed()) return RgbToHsiPixelPlain(source, destination);
    RgbToHsiPixelCertified(source, destination);
}

}  // namespace

void RgbToHsiCertifiedPixels(uint8_t *pixels, size_t count) {
    for (size_t n = 0; n < count; ++n) {
        uint8_t *p = pixels + n * kBytesPerPixel;
        RgbToHsiPixelCertified(p, p);
    }
}

void RecomputeUndecided(const uint8_t *original, uint8_t *converted, unsigned hueMask,
                        unsigned tieMask) {
    for (unsigned lane = 0; (hueMask | tieMask) >> lane != 0; ++lane) {
        const uint8_t *source = original + lane * kBytesPerPixel;
        uint8_t *destination = converted + lane * kBytesPerPixel;
        if ((hueMask >> lane) & 1u)
            RgbToHsiPixelPlain(source, destination);
        else if ((tieMask >> lane) & 1u)
            destination[kBlue] =
                static_cast<uint8_t>(SaturationPlain(source[kRed], source[kGreen], source[kBlue]));
    }
}

// The scalar certified row.
void RgbToHsiRowCertified(uint8_t *pixels, size_t count) {
    if (!CertifiedHsiAllowed()) return RgbToHsiRowPlain(pixels, count);
    RgbToHsiCertifiedPixels(pixels, count);
}

SectorCosineTable SectorCosines() {
    const double twicePi = TwicePi();
    const double piOverThree = PiOverThree();
    SectorCosineTable table;
    for (int32_t step = 0; step < kHueSteps; ++step) {
        const double h = kByteOverHsiScale[static_cast<size_t>(step)] * twicePi;
        table.ofAngle[step] = std::cos(h);
        table.ofComplement[step] = std::cos(piOverThree - h);
    }
    return table;
}

namespace {

// Stores the scaled y, z and x of one pixel as R, G, B of its hue's sector. The
// sectors rotate (y, z, x) over R, G, B: 0..79 gives (y, z, x), 80..159 (x, y, z),
// 160..255 (z, x, y), H above 240 continuing the third sector.
void StoreBySector(uint8_t *destination, uint8_t hue, const uint8_t yzx[3]) {
    const int sector = hue < kHueSteps ? 0 : (hue < 2 * kHueSteps ? 1 : 2);
    destination[kRed] = yzx[(3 - sector) % 3];
    destination[kGreen] = yzx[(4 - sector) % 3];
    destination[kBlue] = yzx[(5 - sector) % 3];
}

// HSI -> RGB of one pixel with cos(h) and cos(pi / 3 - h) of its hue step.
void HsiToRgbWithCosines(const uint8_t *source, uint8_t *destination, double cosAngle,
                         double cosComplement) {
    const uint8_t hue = source[kRed];
    const double s = kByteOverHsiScale[source[kBlue]];
    const double i = kByteOverHsiScale[source[kGreen]];
    const double x = (1.0 - s) * i;
    const double y = ((s * cosAngle) / cosComplement + 1.0) * i;
    const double z = i * 3.0 - (y + x);
    const uint8_t yzx[3] = {ScaledChannel(y), ScaledChannel(z), ScaledChannel(x)};
    StoreBySector(destination, hue, yzx);
}

}  // namespace

void HsiToRgbPixelPlain(uint8_t *pixel, const SectorCosineTable &cosines) {
    const int32_t step = pixel[kRed] % kHueSteps;
    HsiToRgbWithCosines(pixel, pixel, cosines.ofAngle[step], cosines.ofComplement[step]);
}

// The cosines depend only on the hue step, so they are taken once per step; each is
// the same libm value the per-pixel steps compute.
void HsiToRgbRowPlain(uint8_t *pixels, size_t count) {
    const SectorCosineTable cosines = SectorCosines();
    for (size_t n = 0; n < count; ++n) HsiToRgbPixelPlain(pixels + n * kBytesPerPixel, cosines);
}

namespace {

const KernelTable<HsiRowKernel> kRgbToHsiRows = {
    .plain = RgbToHsiRowPlain,
    .portable = RgbToHsiRowCertified,
    .sse2 = VELMORA_SSE2_KERNEL(RgbToHsiRowSse2),
    .avx2 = VELMORA_AVX2_KERNEL(RgbToHsiRowAvx2),
};

const KernelTable<HsiRowKernel> kHsiToRgbRows = {
    .plain = HsiToRgbRowPlain,
    .sse2 = VELMORA_SSE2_KERNEL(HsiToRgbRowSse2),
    .avx2 = VELMORA_AVX2_KERNEL(HsiToRgbRowAvx2),
};

using HsiPixelKernel = void (*)(const uint8_t *source, uint8_t *destination);

// The single-pixel export takes the row kernels' scalar forms.
const KernelTable<HsiPixelKernel> kRgbToHsiPixel = {
    .plain = RgbToHsiPixelPlain,
    .portable = RgbToHsiPixelChecked,
};

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result ConvertRgbToHsi(Image32 *pixels, int32_t width, int32_t height) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || width < 1 || height < 1) return 0;
        SelectKernel(kRgbToHsiRows)(pixels, PixelCount(width, height));
        return 1;
    });
}

extern "C" VELMORA_API Result ConvertHsiToRgb(Image32 *pixels, int32_t width, int32_t height) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr) return 0;
        // Sizes are not checked: an empty or negative size converts nothing.
        if (width > 0 && height > 0) SelectKernel(kHsiToRgbRows)(pixels, PixelCount(width, height));
        return 1;
    });
}

extern "C" VELMORA_API Result ConvertHsiPixelToRgb(const uint8_t *source, uint8_t *destination) {
    return Guarded([&]() -> Result {
        if (source == nullptr || destination == nullptr) return 0;
        const int32_t step = source[kRed] % kHueSteps;
        const double h = kByteOverHsiScale[static_cast<size_t>(step)] * TwicePi();
        HsiToRgbWithCosines(source, destination, std::cos(h), std::cos(PiOverThree() - h));
        return 1;
    });
}

extern "C" VELMORA_API Result ConvertRgbPixelToHsi(const uint8_t *source, uint8_t *destination) {
    return Guarded([&]() -> Result {
        if (source == nullptr || destination == nullptr) return 0;
        // Both kernels read all of the source before they write: the pixels may overlap.
        SelectKernel(kRgbToHsiPixel)(source, destination);
        return 1;
    });
}
