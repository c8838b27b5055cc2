// SSE2 rows of the HSI conversions. RGB -> HSI evaluates the certified estimate of
// hsi_certified.h four pixels at a time, each lane with the same float and integer
// operations as the scalar EstimateHsi, and recomputes the undecided lanes in double.
// HSI -> RGB makes the plain double operations two pixels at a time.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "color/hsi_certified.h"
#include "color/hsi_kernels.h"
#include "frame/byte_table.h"
#include "frame/pixel.h"

namespace velmora {
namespace {

constexpr size_t kRgbGroup = 4;

__m128i Channel(__m128i pixels, int shift) {
    return _mm_and_si128(_mm_srli_epi32(pixels, shift), _mm_set1_epi32(0xFF));
}

// Lanes of `when` set take `yes`, the others `no`.
__m128 Select(__m128 when, __m128 yes, __m128 no) {
    return _mm_or_ps(_mm_and_ps(when, yes), _mm_andnot_ps(when, no));
}

__m128 Absolute(__m128 value) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), value); }

// min of int32 lanes in 0..32767: their high halves are 0, so the 16-bit minimum of
// the halves is the minimum of the lanes.
__m128i SmallMin(__m128i a, __m128i b) { return _mm_min_epi16(a, b); }

// AtanPolynomial of hsi_certified.h, lane by lane.
__m128 AtanPolynomial(__m128 u) {
    const auto c = [](int n) { return _mm_set1_ps(kAtanCoefficients[n]); };
    const __m128 u2 = _mm_mul_ps(u, u);
    const __m128 u4 = _mm_mul_ps(u2, u2);
    const __m128 low = _mm_add_ps(_mm_add_ps(c(0), _mm_mul_ps(c(1), u)),
                                  _mm_mul_ps(_mm_add_ps(c(2), _mm_mul_ps(c(3), u)), u2));
    const __m128 high = _mm_add_ps(_mm_add_ps(c(4), _mm_mul_ps(c(5), u)), _mm_mul_ps(c(6), u2));
    return _mm_add_ps(low, _mm_mul_ps(high, u4));
}

// The estimate's hue before truncation, as HueEstimate.
__m128 HueLanes(__m128i across, __m128i greenOverBlue) {
    const __m128 ax = Absolute(_mm_cvtepi32_ps(across));
    const __m128 ay = _mm_mul_ps(Absolute(_mm_cvtepi32_ps(greenOverBlue)), _mm_set1_ps(kSqrt3));
    const __m128 t = _mm_div_ps(_mm_min_ps(ax, ay), _mm_max_ps(ax, ay));
    const __m128 p = AtanPolynomial(_mm_mul_ps(t, t));
    __m128 units = _mm_mul_ps(_mm_mul_ps(t, p), _mm_set1_ps(kHueUnitsPerRadian));
    units = Select(_mm_cmpgt_ps(ay, ax), _mm_sub_ps(_mm_set1_ps(60.0f), units), units);
    const __m128i zero = _mm_setzero_si128();
    units = Select(_mm_castsi128_ps(_mm_cmplt_epi32(across, zero)),
                   _mm_sub_ps(_mm_set1_ps(120.0f), units), units);
    units = Select(_mm_castsi128_ps(_mm_cmplt_epi32(greenOverBlue, zero)),
                   _mm_sub_ps(_mm_set1_ps(240.0f), units), units);
    return _mm_add_ps(units, _mm_set1_ps(0.5f));
}

// Four pixels in place.
void RgbToHsiGroup(uint8_t *p) {
    const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i red = Channel(source, 16), green = Channel(source, 8), blue = Channel(source, 0);
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(red, green), blue);
    const __m128i minimum = SmallMin(SmallMin(red, green), blue);
    const __m128i k = _mm_sub_epi32(sum, _mm_add_epi32(_mm_add_epi32(minimum, minimum), minimum));
    const __m128i across = _mm_sub_epi32(_mm_sub_epi32(_mm_add_epi32(red, red), green), blue);
    const __m128i greenOverBlue = _mm_sub_epi32(green, blue);
    const __m128i zero = _mm_setzero_si128();
    const __m128i gray =
        _mm_and_si128(_mm_cmpeq_epi32(across, zero), _mm_cmpeq_epi32(greenOverBlue, zero));

    const __m128 sumF = _mm_cvtepi32_ps(sum);
    const __m128i intensity = _mm_cvttps_epi32(
        _mm_mul_ps(_mm_add_ps(_mm_mul_ps(sumF, _mm_set1_ps(32.0f)), _mm_set1_ps(51.0f)),
                   _mm_set1_ps(kOneOver102)));

    const __m128 q =
        _mm_div_ps(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(k), _mm_set1_ps(480.0f)), sumF),
                   _mm_mul_ps(sumF, _mm_set1_ps(2.0f)));
    const __m128i saturationAny = _mm_cvttps_epi32(q);
    const __m128 tie = _mm_cmpeq_ps(_mm_cvtepi32_ps(saturationAny), q);

    const __m128 v = HueLanes(across, greenOverBlue);
    const __m128i hueAny = _mm_cvttps_epi32(v);
    const __m128 fraction = _mm_sub_ps(v, _mm_cvtepi32_ps(hueAny));
    const __m128 near = _mm_or_ps(_mm_cmplt_ps(fraction, _mm_set1_ps(kHueMargin)),
                                  _mm_cmpgt_ps(fraction, _mm_set1_ps(1.0f - kHueMargin)));

    // Gray lanes (0/0 above) take hue 0 and saturation 0 and are always decided.
    const __m128i hue = _mm_andnot_si128(gray, SmallMin(hueAny, _mm_set1_epi32(240)));
    const __m128i saturation = _mm_andnot_si128(gray, saturationAny);
    const __m128i alpha = _mm_and_si128(source, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    const __m128i out = _mm_or_si128(_mm_or_si128(alpha, _mm_slli_epi32(hue, 16)),
                                     _mm_or_si128(_mm_slli_epi32(intensity, 8), saturation));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), out);

    const __m128 decided = _mm_castsi128_ps(gray);
    const auto hueMask = static_cast<unsigned>(_mm_movemask_ps(_mm_andnot_ps(decided, near)));
    const auto tieMask = static_cast<unsigned>(_mm_movemask_ps(_mm_andnot_ps(decided, tie)));
    if ((hueMask | tieMask) != 0) {
        uint8_t original[kRgbGroup * kBytesPerPixel];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(original), source);
        RecomputeUndecided(original, p, hueMask, tieMask);
    }
}

// HSI -> RGB of two pixels, one per lane of doubles: the same IEEE operations in the
// same order as the plain pixel. The clamp of the scaled values to 0..255 is done by
// the two saturating packs (to int16, then to unsigned bytes).
constexpr ByteDoubleTable kByteOverHsiScale = ByteOver(240.0);

__m128d Lanes(double first, double second) { return _mm_set_pd(second, first); }

__m128i ScaledLanes(__m128d value) {
    return _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(value, _mm_set1_pd(255.0)), _mm_set1_pd(0.5)));
}

void StoreBySector(uint8_t *pixel, uint8_t hue, uint8_t y, uint8_t z, uint8_t x) {
    const uint8_t yzx[3] = {y, z, x};
    const int sector = hue < kHueSteps ? 0 : (hue < 2 * kHueSteps ? 1 : 2);
    pixel[kRed] = yzx[(3 - sector) % 3];
    pixel[kGreen] = yzx[(4 - sector) % 3];
    pixel[kBlue] = yzx[(5 - sector) % 3];
}

void HsiToRgbPair(uint8_t *first, const SectorCosineTable &cosines) {
    uint8_t *second = first + kBytesPerPixel;
    const uint8_t hue0 = first[kRed], hue1 = second[kRed];
    const int step0 = hue0 % kHueSteps, step1 = hue1 % kHueSteps;
    const __m128d s = Lanes(kByteOverHsiScale[first[kBlue]], kByteOverHsiScale[second[kBlue]]);
    const __m128d i = Lanes(kByteOverHsiScale[first[kGreen]], kByteOverHsiScale[second[kGreen]]);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d x = _mm_mul_pd(_mm_sub_pd(one, s), i);
    const __m128d quotient =
        _mm_div_pd(_mm_mul_pd(s, Lanes(cosines.ofAngle[step0], cosines.ofAngle[step1])),
                   Lanes(cosines.ofComplement[step0], cosines.ofComplement[step1]));
    const __m128d y = _mm_mul_pd(_mm_add_pd(quotient, one), i);
    const __m128d z = _mm_sub_pd(_mm_mul_pd(i, _mm_set1_pd(3.0)), _mm_add_pd(y, x));
    // int32 lanes y0 y1 z0 z1 and x0 x1, saturated to bytes y0 y1 z0 z1 x0 x1.
    const __m128i words =
        _mm_packs_epi32(_mm_unpacklo_epi64(ScaledLanes(y), ScaledLanes(z)), ScaledLanes(x));
    alignas(16) uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(bytes), _mm_packus_epi16(words, words));
    StoreBySector(first, hue0, bytes[0], bytes[2], bytes[4]);
    StoreBySector(second, hue1, bytes[1], bytes[3], bytes[5]);
}

}  // namespace

void RgbToHsiRowSse2(uint8_t *pixels, size_t count) {
    if (!CertifiedHsiAllowed()) return RgbToHsiRowPlain(pixels, count);
    size_t n = 0;
    for (; n + kRgbGroup <= count; n += kRgbGroup) RgbToHsiGroup(pixels + n * kBytesPerPixel);
    RgbToHsiCertifiedPixels(pixels + n * kBytesPerPixel, count - n);
}

void HsiToRgbRowSse2(uint8_t *pixels, size_t count) {
    const SectorCosineTable cosines = SectorCosines();
    size_t n = 0;
    for (; n + 2 <= count; n += 2) HsiToRgbPair(pixels + n * kBytesPerPixel, cosines);
    for (; n < count; ++n) HsiToRgbPixelPlain(pixels + n * kBytesPerPixel, cosines);
}

}  // namespace velmora
