// AVX2 row kernels of the luma and colour-difference conversions: eight pixels at a
// time in doubles, four lanes per register. Every lane makes the same IEEE double
// operations in the same order as the plain pixel functions in yuv.cpp (no fused
// multiply-add: the file is built without FMA and with contraction off), so the bytes
// are the same; the pixels that do not fill a group of eight take the plain row.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "color/yuv_kernels.h"
#include "frame/constants.h"
#include "frame/pixel.h"

namespace velmora {
namespace {

constexpr size_t kGroup = 8;

// The channel at a bit shift (0 blue, 8 green, 16 red) of eight pixels as int32 lanes.
__m256i ChannelLanes(__m256i pixels, int shift) {
    return _mm256_and_si256(_mm256_srli_epi32(pixels, shift), _mm256_set1_epi32(0xFF));
}

// Lanes 0-3 and 4-7 of eight int32 lanes as doubles.
__m256d LowQuad(__m256i lanes) { return _mm256_cvtepi32_pd(_mm256_castsi256_si128(lanes)); }
__m256d HighQuad(__m256i lanes) { return _mm256_cvtepi32_pd(_mm256_extracti128_si256(lanes, 1)); }

// ClampedByte of four doubles each: max and min keep the values of the scalar clamp
// (they differ only in the sign of a zero, which truncation removes).
__m256i ClampedLanes(__m256d low, __m256d high) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d top = _mm256_set1_pd(255.0);
    const __m128i lowBytes = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(low, zero), top));
    const __m128i highBytes = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(high, zero), top));
    return _mm256_set_m128i(highBytes, lowBytes);
}

// Red, green and blue lanes (0..255) back into eight pixels, alpha kept.
__m256i PackPixels(__m256i source, __m256i red, __m256i green, __m256i blue) {
    const __m256i alpha =
        _mm256_and_si256(source, _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
    const __m256i rgb = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi32(red, 16), _mm256_slli_epi32(green, 8)), blue);
    return _mm256_or_si256(alpha, rgb);
}

struct YuvQuad {
    __m256d y, u, v;
};

YuvQuad RgbToYuvQuad(__m256d r, __m256d g, __m256d b) {
    const __m256d y =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(g, _mm256_set1_pd(kGrayWeightGreen)),
                                    _mm256_mul_pd(r, _mm256_set1_pd(kGrayWeightRed))),
                      _mm256_mul_pd(b, _mm256_set1_pd(kGrayWeightBlue)));
    return {y, _mm256_sub_pd(b, y),
            _mm256_sub_pd(_mm256_mul_pd(r, _mm256_set1_pd(kRedDifferenceWeight)), y)};
}

void RgbToYuvGroup(uint8_t *p) {
    const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i r = ChannelLanes(source, 16), g = ChannelLanes(source, 8),
                  b = ChannelLanes(source, 0);
    const YuvQuad low = RgbToYuvQuad(LowQuad(r), LowQuad(g), LowQuad(b));
    const YuvQuad high = RgbToYuvQuad(HighQuad(r), HighQuad(g), HighQuad(b));
    const __m256i out = PackPixels(source, ClampedLanes(low.y, high.y), ClampedLanes(low.u, high.u),
                                   ClampedLanes(low.v, high.v));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), out);
}

struct RgbQuad {
    __m256d red, green, blue;
};

// vy, uy: V + Y and U + Y (integer sums) as doubles; y: Y as doubles.
RgbQuad YuvToRgbQuad(__m256d y, __m256d vy, __m256d uy) {
    const __m256d red = _mm256_mul_pd(vy, _mm256_set1_pd(kYuvChromaScale));
    const __m256d green = _mm256_mul_pd(
        _mm256_sub_pd(_mm256_sub_pd(y, _mm256_mul_pd(red, _mm256_set1_pd(kGrayWeightRed))),
                      _mm256_mul_pd(uy, _mm256_set1_pd(kGrayWeightBlue))),
        _mm256_set1_pd(kYuvInverseScale));
    return {red, green, uy};
}

void YuvToRgbGroup(uint8_t *p) {
    const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i y = ChannelLanes(source, 16), u = ChannelLanes(source, 8),
                  v = ChannelLanes(source, 0);
    const __m256i vy = _mm256_add_epi32(v, y), uy = _mm256_add_epi32(u, y);
    const RgbQuad low = YuvToRgbQuad(LowQuad(y), LowQuad(vy), LowQuad(uy));
    const RgbQuad high = YuvToRgbQuad(HighQuad(y), HighQuad(vy), HighQuad(uy));
    const __m256i out =
        PackPixels(source, ClampedLanes(low.red, high.red), ClampedLanes(low.green, high.green),
                   ClampedLanes(low.blue, high.blue));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), out);
}

// ---- RGB -> YUV as a certified single-precision estimate ----
//
// With the weights 0.301, 0.586, 0.113 and 0.6, the exact values are
//   Y = S / 1000, U = B - Y, V = (600 R - S) / 1000, where S = 301 R + 586 G + 113 B,
// so each is an integer or at least 0.001 away from one; the plain double arithmetic
// lands within 1e-12 of them, so its bytes are the exact values truncated (0 when
// negative). The estimate computes S exactly in integers (S < 2^24 is exact in float)
// and then Ye = S * 0.001f, Ue = B - Ye, Ve = R * 0.6f - Ye in float. Error bounds, with
// u = 2^-24 the unit roundoff and every magnitude below 256:
//   |Ye - Y| <= 255 * 2u (the constant and the product)        < 3.1e-5
//   |Ue - U| <= |Ye - Y| + 256u                                  < 4.7e-5
//   |Ve - V| <= 153 * 2u + |Ye - Y| + 256u                       < 6.5e-5
// A group is accepted when Ye and Ve are both more than kMargin = 0.0005 from the
// nearest integer. Then Y and V are not integers (so at least 0.001 from one, and U,
// whose distance is Y's, too), no integer lies between an estimate and its exact
// value, and the clamped, truncated estimate is the plain byte. Otherwise the group
// takes the exact double kernel above (every gray, for one, has an integer Y).

constexpr float kMargin = 0.0005f;

// Whether a lane's value lies within kMargin of an integer, as an all-ones lane.
__m256 NearInteger(__m256 value) {
    const __m256 nearest = _mm256_round_ps(value, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 distance = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(value, nearest));
    return _mm256_cmp_ps(distance, _mm256_set1_ps(kMargin), _CMP_LE_OQ);
}

// Clamped to 0..255 and truncated, as int32 lanes.
__m256i ClampedFloatLanes(__m256 value) {
    const __m256 clamped =
        _mm256_min_ps(_mm256_max_ps(value, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    return _mm256_cvttps_epi32(clamped);
}

// The estimate of eight pixels into `out`; false (nothing stored) when a lane is near
// a truncation boundary.
bool RgbToYuvEstimate(uint8_t *p) {
    const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    // 16-bit pairs (B, R) and (G, 0) of each pixel, multiplied and summed pairwise.
    const __m256i lowByte = _mm256_set1_epi32(0x00FF00FF);
    const __m256i blueRed = _mm256_and_si256(source, lowByte);
    const __m256i greenAlpha = _mm256_and_si256(_mm256_srli_epi32(source, 8), lowByte);
    const __m256i sum =
        _mm256_add_epi32(_mm256_madd_epi16(blueRed, _mm256_set1_epi32(113 | (301 << 16))),
                         _mm256_madd_epi16(greenAlpha, _mm256_set1_epi32(586)));
    const __m256 y = _mm256_mul_ps(_mm256_cvtepi32_ps(sum), _mm256_set1_ps(0.001f));
    const __m256 red = _mm256_cvtepi32_ps(ChannelLanes(source, 16));
    const __m256 blue = _mm256_cvtepi32_ps(ChannelLanes(source, 0));
    const __m256 u = _mm256_sub_ps(blue, y);
    const __m256 v = _mm256_sub_ps(_mm256_mul_ps(red, _mm256_set1_ps(0.6f)), y);
    if (_mm256_movemask_ps(_mm256_or_ps(NearInteger(y), NearInteger(v))) != 0) return false;
    const __m256i out =
        PackPixels(source, ClampedFloatLanes(y), ClampedFloatLanes(u), ClampedFloatLanes(v));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), out);
    return true;
}

// ---- YUV -> RGB as a certified estimate ----
//
// With k = V + Y (0..510), the red value is k * 0.6666667 = 2k/3 + k / 30000000, whose
// fraction is 0, 1/3 or 2/3 plus at most 1.7e-5: never an integer but for k = 0, and
// more than 0.3 below the next one. The plain double lands within 1e-13 of it, so its
// byte is floor(2k / 3) clamped to 255, computed here in integers as
// (2k * 21846) >> 16 (the multiplier overshoots 1/3 by 1.02e-5 relative, at most 0.0104
// for 2k <= 1020, which never reaches the next integer). Blue is the integer U + Y,
// clamped. Green, ((Y - R * 0.301) - (U + Y) * 0.113) * 1.70648464, is estimated in
// float, every step rounding with unit roundoff u = 2^-24 and the constants carrying
// one such error each:
//   R:              |e| <= 340 * 2u                               < 4.1e-5
//   R * 0.301:      0.301 * 4.1e-5 + 103 * 2u                     < 2.5e-5
//   Y - that:       + 256u                                        < 4.1e-5
//   (U + Y) * 0.113 (apart): 58 * 2u                              < 7e-6
//   the difference: 4.1e-5 + 7e-6 + 313u                          < 6.7e-5
//   times 1.70648464: 1.71 * 6.7e-5 + 535 * 2u                    < 1.8e-4
// and the plain double is within 1e-12 of the exact value, so the two differ by less
// than kGreenMargin = 0.001. The byte is the clamped, truncated value, which steps at
// the integers 1 .. 255 only; a group is accepted unless a green estimate lies within
// the margin of one of those, and then the estimate's byte is the plain byte. Otherwise
// the group takes the exact double kernel above.

constexpr float kGreenMargin = 0.001f;

bool YuvToRgbEstimate(uint8_t *p) {
    const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i y = ChannelLanes(source, 16), u = ChannelLanes(source, 8),
                  v = ChannelLanes(source, 0);
    const __m256i vy = _mm256_add_epi32(v, y), uy = _mm256_add_epi32(u, y);
    const __m256i top = _mm256_set1_epi32(255);
    // 2k < 2^15 sits in the low 16 bits of its lane, so the pairwise product is 2k * 21846.
    const __m256i twoThirds = _mm256_srli_epi32(
        _mm256_madd_epi16(_mm256_add_epi32(vy, vy), _mm256_set1_epi32(21846)), 16);
    const __m256i red = _mm256_min_epi32(twoThirds, top);
    const __m256i blue = _mm256_min_epi32(uy, top);

    const __m256 redValue = _mm256_mul_ps(_mm256_cvtepi32_ps(vy), _mm256_set1_ps(0.6666667f));
    const __m256 difference = _mm256_sub_ps(
        _mm256_sub_ps(_mm256_cvtepi32_ps(y), _mm256_mul_ps(redValue, _mm256_set1_ps(0.301f))),
        _mm256_mul_ps(_mm256_cvtepi32_ps(uy), _mm256_set1_ps(0.113f)));
    const __m256 green = _mm256_mul_ps(difference, _mm256_set1_ps(1.70648464f));
    const __m256 nearest = _mm256_round_ps(green, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 distance = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(green, nearest));
    const __m256 nearStep =
        _mm256_and_ps(_mm256_cmp_ps(distance, _mm256_set1_ps(kGreenMargin), _CMP_LE_OQ),
                      _mm256_and_ps(_mm256_cmp_ps(green, _mm256_set1_ps(0.5f), _CMP_GT_OQ),
                                    _mm256_cmp_ps(green, _mm256_set1_ps(255.5f), _CMP_LT_OQ)));
    if (_mm256_movemask_ps(nearStep) != 0) return false;
    const __m256i out = PackPixels(source, red, ClampedFloatLanes(green), blue);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), out);
    return true;
}

}  // namespace

void RgbToYuvRowAvx2(uint8_t *pixels, size_t count) {
    size_t n = 0;
    for (; n + kGroup <= count; n += kGroup) {
        uint8_t *group = pixels + n * kBytesPerPixel;
        if (!RgbToYuvEstimate(group)) RgbToYuvGroup(group);
    }
    RgbToYuvRowSse2(pixels + n * kBytesPerPixel, count - n);
}

void YuvToRgbRowAvx2(uint8_t *pixels, size_t count) {
    size_t n = 0;
    for (; n + kGroup <= count; n += kGroup) {
        uint8_t *group = pixels + n * kBytesPerPixel;
        if (!YuvToRgbEstimate(group)) YuvToRgbGroup(group);
    }
    YuvToRgbRowSse2(pixels + n * kBytesPerPixel, count - n);
}

}  // namespace velmora
