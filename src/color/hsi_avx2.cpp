// AVX2 rows of the HSI conversions. RGB -> HSI evaluates the certified estimate of
// hsi_certified.h eight pixels at a time, each lane with the same float and integer
// operations as the scalar EstimateHsi, and recomputes the undecided lanes in double.
// HSI -> RGB makes the plain double operations four pixels at a time.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "color/hsi_certified.h"
#include "color/hsi_kernels.h"
#include "frame/byte_table.h"
#include "frame/pixel.h"

namespace velmora {
namespace {

// Eight 32-bit pixels fill a 256-bit register, and so do four doubles, which is why the two
// directions use different group sizes.
constexpr size_t kRgbGroup = 8;
constexpr size_t kHsiGroup = 4;

// Shifts of 16, 8 and 0 pick red, green and blue; the mask drops the higher channels, leaving
// 0..255 in each 32-bit lane.
__m256i Channel(__m256i pixels, int shift) {
    return _mm256_and_si256(_mm256_srli_epi32(pixels, shift), _mm256_set1_epi32(0xFF));
}

__m256 Absolute(__m256 value) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), value); }

// AtanPolynomial of hsi_certified.h, lane by lane.
__m256 AtanPolynomial(__m256 u) {
    const auto c = [](int n) { return _mm256_set1_ps(kAtanCoefficients[n]); };
    const __m256 u2 = _mm256_mul_ps(u, u);
    const __m256 u4 = _mm256_mul_ps(u2, u2);
    // The terms are grouped as degrees 0 to 3 plus u^4 times degrees 4 to 6. Float sums depend on
    // grouping, so regrouping or fusing these steps could change the last bits and part from the
    // scalar estimate.
    const __m256 low =
        _mm256_add_ps(_mm256_add_ps(c(0), _mm256_mul_ps(c(1), u)),
                      _mm256_mul_ps(_mm256_add_ps(c(2), _mm256_mul_ps(c(3), u)), u2));
    const __m256 high =
        _mm256_add_ps(_mm256_add_ps(c(4), _mm256_mul_ps(c(5), u)), _mm256_mul_ps(c(6), u2));
    return _mm256_add_ps(low, _mm256_mul_ps(high, u4));
}

// The estimate's hue before truncation, as HueEstimate.
__m256 HueLanes(__m256i across, __m256i greenOverBlue) {
    const __m256 ax = Absolute(_mm256_cvtepi32_ps(across));
    const __m256 ay =
        _mm256_mul_ps(Absolute(_mm256_cvtepi32_ps(greenOverBlue)), _mm256_set1_ps(kSqrt3));
    // Dividing the smaller leg by the larger keeps t in 0..1, the range the polynomial has to
    // cover. Gray lanes compute 0/0 here; the caller masks their result.
    const __m256 t = _mm256_div_ps(_mm256_min_ps(ax, ay), _mm256_max_ps(ax, ay));
    const __m256 p = AtanPolynomial(_mm256_mul_ps(t, t));
    __m256 units = _mm256_mul_ps(_mm256_mul_ps(t, p), _mm256_set1_ps(kHueUnitsPerRadian));
    // The three blends undo the folding and must run in this order: swapped legs (60 units are a
    // quarter turn), negative across, then blue above green. Pure blue has ax = 255 and ay near
    // 441.7, so the arctangent gives 20 units, which become 40, 80 and finally 160.
    units = _mm256_blendv_ps(units, _mm256_sub_ps(_mm256_set1_ps(60.0f), units),
                             _mm256_cmp_ps(ay, ax, _CMP_GT_OQ));
    // blendv picks by the sign bit, which is set exactly in the negative integers.
    units = _mm256_blendv_ps(units, _mm256_sub_ps(_mm256_set1_ps(120.0f), units),
                             _mm256_castsi256_ps(across));
    units = _mm256_blendv_ps(units, _mm256_sub_ps(_mm256_set1_ps(240.0f), units),
                             _mm256_castsi256_ps(greenOverBlue));
    return _mm256_add_ps(units, _mm256_set1_ps(0.5f));
}

// Converts eight pixels in place: integer terms first, then float estimates of all three
// components, one store, and last a repair of the lanes whose rounding the estimate cannot settle.
void RgbToHsiGroup(uint8_t *p) {
    const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i red = Channel(source, 16), green = Channel(source, 8), blue = Channel(source, 0);
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(red, green), blue);
    const __m256i minimum = _mm256_min_epi32(_mm256_min_epi32(red, green), blue);
    // k is the sum less three times the minimum, so k / sum is the raw saturation, formed in
    // integers without rounding.
    const __m256i k =
        _mm256_sub_epi32(sum, _mm256_add_epi32(_mm256_add_epi32(minimum, minimum), minimum));
    const __m256i across =
        _mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(red, red), green), blue);
    const __m256i greenOverBlue = _mm256_sub_epi32(green, blue);
    const __m256i zero = _mm256_setzero_si256();
    // Both differences are zero exactly when red, green and blue are equal.
    const __m256i gray =
        _mm256_and_si256(_mm256_cmpeq_epi32(across, zero), _mm256_cmpeq_epi32(greenOverBlue, zero));

    const __m256 sumF = _mm256_cvtepi32_ps(sum);
    // This is 240 * sum / 765 rounded half up, written as (32 * sum + 51) / 102. The numerator is
    // odd and 102 is even, so no exact tie can occur and intensity needs no repair mask. White has
    // sum 765, giving 24531 / 102 = 240.5 and then 240.
    const __m256i intensity = _mm256_cvttps_epi32(_mm256_mul_ps(
        _mm256_add_ps(_mm256_mul_ps(sumF, _mm256_set1_ps(32.0f)), _mm256_set1_ps(51.0f)),
        _mm256_set1_ps(kOneOver102)));

    // q is 240 * k / sum + 0.5 over one common denominator. The numerator stays below 2^24, so the
    // division is the only step that rounds.
    const __m256 q = _mm256_div_ps(
        _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(k), _mm256_set1_ps(480.0f)), sumF),
        _mm256_mul_ps(sumF, _mm256_set1_ps(2.0f)));
    const __m256i saturationAny = _mm256_cvttps_epi32(q);
    // An integral q means the scaled saturation lies exactly on a half, where rounding in the
    // double formula decides the byte. Channels 9, 9, 14 have sum 32 and k 5, so q = 2432 / 64 =
    // 38 and the lane is flagged.
    const __m256 tie = _mm256_cmp_ps(_mm256_cvtepi32_ps(saturationAny), q, _CMP_EQ_OQ);

    const __m256 v = HueLanes(across, greenOverBlue);
    const __m256i hueAny = _mm256_cvttps_epi32(v);
    const __m256 fraction = _mm256_sub_ps(v, _mm256_cvtepi32_ps(hueAny));
    // A fraction close to 0 or 1 puts v near an integer, where the estimate's small error could
    // truncate to the wrong hue.
    const __m256 near =
        _mm256_or_ps(_mm256_cmp_ps(fraction, _mm256_set1_ps(kHueMargin), _CMP_LT_OQ),
                     _mm256_cmp_ps(fraction, _mm256_set1_ps(1.0f - kHueMargin), _CMP_GT_OQ));

    // Gray lanes (0/0 above) take hue 0 and saturation 0 and are always decided.
    const __m256i hue = _mm256_andnot_si256(gray, _mm256_min_epi32(hueAny, _mm256_set1_epi32(240)));
    const __m256i saturation = _mm256_andnot_si256(gray, saturationAny);
    const __m256i alpha =
        _mm256_and_si256(source, _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
    const __m256i out =
        _mm256_or_si256(_mm256_or_si256(alpha, _mm256_slli_epi32(hue, 16)),
                        _mm256_or_si256(_mm256_slli_epi32(intensity, 8), saturation));
    // This overwrites the input pixels, so the repair below has to read them from the source
    // register, not from p.
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), out);

    const __m256 decided = _mm256_castsi256_ps(gray);
    // Bit n of each mask stands for pixel n, the lane order RecomputeUndecided expects. A hue bit
    // redoes the whole pixel, a tie bit only its saturation.
    const auto hueMask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_andnot_ps(decided, near)));
    const auto tieMask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_andnot_ps(decided, tie)));
    if ((hueMask | tieMask) != 0) {
        uint8_t original[kRgbGroup * kBytesPerPixel];
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(original), source);
        RecomputeUndecided(original, p, hueMask, tieMask);
    }
}

constexpr ByteDoubleTable kByteOverHsiScale = ByteOver(240.0);

// Four table entries as one vector, lane n from table[index[n]]. Separate loads beat
// the gather instruction on the processors measured.
__m256d Entries(const double *table, const uint32_t index[4]) {
    // _mm256_set_pd takes the highest lane first, hence the descending indices.
    return _mm256_set_pd(table[index[3]], table[index[2]], table[index[1]], table[index[0]]);
}

// trunc(value * 255.0 + 0.5) clamped to 0..255, as the plain ScaledChannel.
__m128i ScaledLanes(__m256d value) {
    const __m128i rounded = _mm256_cvttpd_epi32(
        _mm256_add_pd(_mm256_mul_pd(value, _mm256_set1_pd(255.0)), _mm256_set1_pd(0.5)));
    // The clamp is needed for bytes above the 240 scale: saturation 255 gives s = 1.0625, which
    // makes x negative, and such a lane becomes 0.
    return _mm_min_epi32(_mm_max_epi32(rounded, _mm_setzero_si128()), _mm_set1_epi32(255));
}

// Four HSI pixels to RGB in place: the plain pixel's double operations, lane by lane.
void HsiToRgbGroup(uint8_t *p, const SectorCosineTable &cosines) {
    const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    uint32_t step[kHsiGroup], saturationByte[kHsiGroup], intensityByte[kHsiGroup];
    for (size_t n = 0; n < kHsiGroup; ++n) {
        const uint8_t *pixel = p + n * kBytesPerPixel;
        // Hue repeats every kHueSteps within a sector, so the remainder indexes the cosine tables
        // while the full hue picks the sector below: 200 gives step 40 in the third sector.
        step[n] = pixel[kRed] % static_cast<uint32_t>(kHueSteps);
        saturationByte[n] = pixel[kBlue];
        intensityByte[n] = pixel[kGreen];
    }
    const __m128i hue = _mm_and_si128(_mm_srli_epi32(source, 16), _mm_set1_epi32(0xFF));
    // Hues of the third sector set both masks, so the fromThird blend has to be the outer one to
    // override the second sector's choice. Hue 255 also stays in the third sector.
    const __m128i fromSecond = _mm_cmpgt_epi32(hue, _mm_set1_epi32(kHueSteps - 1));
    const __m128i fromThird = _mm_cmpgt_epi32(hue, _mm_set1_epi32(2 * kHueSteps - 1));

    const __m256d cosAngle = Entries(cosines.ofAngle, step);
    // The divisor cannot reach zero: steps 0..79 keep pi / 3 - h within 60 degrees of zero, so its
    // cosine is about 0.5 or more.
    const __m256d cosComplement = Entries(cosines.ofComplement, step);
    const __m256d s = Entries(kByteOverHsiScale.data(), saturationByte);
    const __m256d i = Entries(kByteOverHsiScale.data(), intensityByte);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d x = _mm256_mul_pd(_mm256_sub_pd(one, s), i);
    const __m256d y = _mm256_mul_pd(
        _mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(s, cosAngle), cosComplement), one), i);
    // z is what remains of three times the intensity, so it must use the unrounded x and y.
    const __m256d z = _mm256_sub_pd(_mm256_mul_pd(i, _mm256_set1_pd(3.0)), _mm256_add_pd(y, x));
    const __m128i yb = ScaledLanes(y), zb = ScaledLanes(z), xb = ScaledLanes(x);

    // Sectors 0, 1, 2 give (R, G, B) = (y, z, x), (x, y, z), (z, x, y).
    const __m128i red = _mm_blendv_epi8(_mm_blendv_epi8(yb, xb, fromSecond), zb, fromThird);
    const __m128i green = _mm_blendv_epi8(_mm_blendv_epi8(zb, yb, fromSecond), xb, fromThird);
    const __m128i blue = _mm_blendv_epi8(_mm_blendv_epi8(xb, zb, fromSecond), yb, fromThird);
    const __m128i alpha = _mm_and_si128(source, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    const __m128i out = _mm_or_si128(_mm_or_si128(alpha, _mm_slli_epi32(red, 16)),
                                     _mm_or_si128(_mm_slli_epi32(green, 8), blue));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), out);
}

}  // namespace

// The tolerance check runs once for the whole row, before any pixel changes. Pixels left after the
// last full group take the scalar certified path: 19 pixels make two groups and three single ones.
void RgbToHsiRowAvx2(uint8_t *pixels, size_t count) {
    if (!CertifiedHsiAllowed()) return RgbToHsiRowPlain(pixels, count);
    size_t n = 0;
    for (; n + kRgbGroup <= count; n += kRgbGroup) RgbToHsiGroup(pixels + n * kBytesPerPixel);
    RgbToHsiCertifiedPixels(pixels + n * kBytesPerPixel, count - n);
}

void HsiToRgbRowAvx2(uint8_t *pixels, size_t count) {
    // Built once per call and shared by the groups and the tail, so both use identical cosines for
    // a given step.
    const SectorCosineTable cosines = SectorCosines();
    size_t n = 0;
    for (; n + kHsiGroup <= count; n += kHsiGroup)
        HsiToRgbGroup(pixels + n * kBytesPerPixel, cosines);
    for (; n < count; ++n) HsiToRgbPixelPlain(pixels + n * kBytesPerPixel, cosines);
}

}  // namespace velmora
