// ConvertRgbToHsi, ConvertHsiToRgb, ConvertRgbPixelToHsi, ConvertHsiPixelToRgb:
// RGB <-> hue, saturation, intensity on 0..240 scales. An HSI pixel keeps hue in the
// R slot, intensity in the G slot and saturation in the B slot; alpha is never written.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

SectorCosines CosinesForHueStep(uint8_t hueStep, double twicePi, double piOverThree) {
    const double h = kByteOverHsiScale[hueStep] * twicePi;  // (hueStep / 240.0) * twice pi
    return {std::cos(h), std::cos(piOverThree - h)};
}

uint8_t ScaledChannel(double value) { return ClampToByte(RoundToInt(value * 255.0)); }

// Stores the scaled y, z and x of one pixel as R, G, B of its hue's sector. The
// sectors rotate (y, z, x) over R, G, B: 0..79 gives (y, z, x), 80..159 (x, y, z),
// 160..255 (z, x, y), H above 240 continuing the third sector. An index into the
// rotation replaces a branch that hue noise would mispredict.
void StoreBySector(uint8_t *destination, uint8_t hue, const uint8_t yzx[3]) {
    const int sector = hue < kHueSector ? 0 : (hue < 2 * kHueSector ? 1 : 2);
    destination[kRed] = yzx[(3 - sector) % 3];
    destination[kGreen] = yzx[(4 - sector) % 3];
    destination[kBlue] = yzx[(5 - sector) % 3];
}

// One pixel HSI -> RGB with the cosines of its hue step. Reads all source bytes first.
void HsiToRgbPixel(const uint8_t *source, uint8_t *destination, SectorCosines cosines) {
    const uint8_t hue = source[kRed];
    const double s = kByteOverHsiScale[source[kBlue]];
    const double i = kByteOverHsiScale[source[kGreen]];
    const double x = (1.0 - s) * i;
    const double y = ((s * cosines.ofAngle) / cosines.ofComplement + 1.0) * i;
    const double z = i * 3.0 - (y + x);
    const uint8_t yzx[3] = {ScaledChannel(y), ScaledChannel(z), ScaledChannel(x)};
    StoreBySector(destination, hue, yzx);
}

#if defined(__SSE2__)
// HsiToRgbPixel for two adjacent pixels in place, one per lane of SSE2 doubles: the
// same IEEE operations in the same order, with one division instruction for both.
// ScaledChannel's clamp of the int32 results to 0..255 is done by the two saturating
// packs (to int16, then to unsigned bytes).
__m128d Lanes(double first, double second) { return _mm_set_pd(second, first); }

__m128i ScaledLanes(__m128d value) {
    return _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(value, _mm_set1_pd(255.0)), _mm_set1_pd(0.5)));
}

void HsiToRgbPair(uint8_t *first, const SectorCosines cosines[kHueSector]) {
    uint8_t *second = first + kBytesPerPixel;
    const uint8_t hue[2] = {first[kRed], second[kRed]};
    const SectorCosines &c0 = cosines[hue[0] % kHueSector];
    const SectorCosines &c1 = cosines[hue[1] % kHueSector];
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d s = Lanes(kByteOverHsiScale[first[kBlue]], kByteOverHsiScale[second[kBlue]]);
    const __m128d i = Lanes(kByteOverHsiScale[first[kGreen]], kByteOverHsiScale[second[kGreen]]);
    const __m128d x = _mm_mul_pd(_mm_sub_pd(one, s), i);
    const __m128d quotient = _mm_div_pd(_mm_mul_pd(s, Lanes(c0.ofAngle, c1.ofAngle)),
                                        Lanes(c0.ofComplement, c1.ofComplement));
    const __m128d y = _mm_mul_pd(_mm_add_pd(quotient, one), i);
    const __m128d z = _mm_sub_pd(_mm_mul_pd(i, _mm_set1_pd(3.0)), _mm_add_pd(y, x));
    // int32 lanes y0 y1 z0 z1 and x0 x1, saturated to bytes y0 y1 z0 z1 x0 x1.
    const __m128i words = _mm_packs_epi32(_mm_unpacklo_epi64(ScaledLanes(y), ScaledLanes(z)),
                                          ScaledLanes(x));
    uint8_t bytes[16];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes), _mm_packus_epi16(words, words));
    const uint8_t yzx0[3] = {bytes[0], bytes[2], bytes[4]};
    const uint8_t yzx1[3] = {bytes[1], bytes[3], bytes[5]};
    StoreBySector(first, hue[0], yzx0);
    StoreBySector(second, hue[1], yzx1);
}
#endif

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
        cosines[step] = CosinesForHueStep(static_cast<uint8_t>(step), twicePi, piOverThree);
    size_t n = 0;
#if defined(__SSE2__)
    for (; n + 2 <= count; n += 2) HsiToRgbPair(pixels + n * kBytesPerPixel, cosines);
#endif
    for (; n < count; ++n) {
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
        const double twicePi = TwicePi();
        const double piOverThree = PiOverThree();
        const auto hueStep = static_cast<uint8_t>(source[kRed] % kHueSector);
        HsiToRgbPixel(source, destination, CosinesForHueStep(hueStep, twicePi, piOverThree));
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
