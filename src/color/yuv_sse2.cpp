// SSE2 row kernels of the luma and colour-difference conversions: four pixels at a
// time in doubles, two lanes per register. Every lane makes the same IEEE double
// operations in the same order as the plain pixel functions in yuv.cpp, so the bytes
// are the same; the pixels that do not fill a group of four take the plain row.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "color/yuv_kernels.h"
#include "frame/constants.h"
#include "frame/pixel.h"

namespace velmora {
namespace {

constexpr size_t kGroup = 4;

// The channel at a bit shift (0 blue, 8 green, 16 red) of four pixels as int32 lanes.
__m128i ChannelLanes(__m128i pixels, int shift) {
    return _mm_and_si128(_mm_srli_epi32(pixels, shift), _mm_set1_epi32(0xFF));
}

// Low and high pairs of int32 lanes as doubles.
__m128d LowPair(__m128i lanes) { return _mm_cvtepi32_pd(lanes); }
__m128d HighPair(__m128i lanes) { return _mm_cvtepi32_pd(_mm_shuffle_epi32(lanes, 0xEE)); }

// ClampedByte of two doubles each: max and min keep the values of the scalar clamp
// (they differ only in the sign of a zero, which truncation removes).
__m128i ClampedLanes(__m128d low, __m128d high) {
    const __m128d zero = _mm_setzero_pd();
    const __m128d top = _mm_set1_pd(255.0);
    const __m128i lowBytes = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(low, zero), top));
    const __m128i highBytes = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(high, zero), top));
    return _mm_unpacklo_epi64(lowBytes, highBytes);
}

// Red, green and blue lanes (0..255) back into four pixels, alpha kept.
__m128i PackPixels(__m128i source, __m128i red, __m128i green, __m128i blue) {
    const __m128i alpha = _mm_and_si128(source, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    const __m128i rgb =
        _mm_or_si128(_mm_or_si128(_mm_slli_epi32(red, 16), _mm_slli_epi32(green, 8)), blue);
    return _mm_or_si128(alpha, rgb);
}

struct YuvPair {
    __m128d y, u, v;
};

YuvPair RgbToYuvPair(__m128d r, __m128d g, __m128d b) {
    const __m128d y = _mm_add_pd(_mm_add_pd(_mm_mul_pd(g, _mm_set1_pd(kGrayWeightGreen)),
                                            _mm_mul_pd(r, _mm_set1_pd(kGrayWeightRed))),
                                 _mm_mul_pd(b, _mm_set1_pd(kGrayWeightBlue)));
    return {y, _mm_sub_pd(b, y), _mm_sub_pd(_mm_mul_pd(r, _mm_set1_pd(kRedDifferenceWeight)), y)};
}

void RgbToYuvGroup(uint8_t *p) {
    const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i r = ChannelLanes(source, 16), g = ChannelLanes(source, 8),
                  b = ChannelLanes(source, 0);
    const YuvPair low = RgbToYuvPair(LowPair(r), LowPair(g), LowPair(b));
    const YuvPair high = RgbToYuvPair(HighPair(r), HighPair(g), HighPair(b));
    const __m128i out = PackPixels(source, ClampedLanes(low.y, high.y), ClampedLanes(low.u, high.u),
                                   ClampedLanes(low.v, high.v));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), out);
}

struct RgbPair {
    __m128d red, green, blue;
};

// vy, uy: V + Y and U + Y (integer sums) as doubles; y: Y as doubles.
RgbPair YuvToRgbPair(__m128d y, __m128d vy, __m128d uy) {
    const __m128d red = _mm_mul_pd(vy, _mm_set1_pd(kYuvChromaScale));
    const __m128d green =
        _mm_mul_pd(_mm_sub_pd(_mm_sub_pd(y, _mm_mul_pd(red, _mm_set1_pd(kGrayWeightRed))),
                              _mm_mul_pd(uy, _mm_set1_pd(kGrayWeightBlue))),
                   _mm_set1_pd(kYuvInverseScale));
    return {red, green, uy};
}

void YuvToRgbGroup(uint8_t *p) {
    const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i y = ChannelLanes(source, 16), u = ChannelLanes(source, 8),
                  v = ChannelLanes(source, 0);
    const __m128i vy = _mm_add_epi32(v, y), uy = _mm_add_epi32(u, y);
    const RgbPair low = YuvToRgbPair(LowPair(y), LowPair(vy), LowPair(uy));
    const RgbPair high = YuvToRgbPair(HighPair(y), HighPair(vy), HighPair(uy));
    const __m128i out =
        PackPixels(source, ClampedLanes(low.red, high.red), ClampedLanes(low.green, high.green),
                   ClampedLanes(low.blue, high.blue));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), out);
}

}  // namespace

void RgbToYuvRowSse2(uint8_t *pixels, size_t count) {
    size_t n = 0;
    for (; n + kGroup <= count; n += kGroup) RgbToYuvGroup(pixels + n * kBytesPerPixel);
    RgbToYuvRowPlain(pixels + n * kBytesPerPixel, count - n);
}

void YuvToRgbRowSse2(uint8_t *pixels, size_t count) {
    size_t n = 0;
    for (; n + kGroup <= count; n += kGroup) YuvToRgbGroup(pixels + n * kBytesPerPixel);
    YuvToRgbRowPlain(pixels + n * kBytesPerPixel, count - n);
}

}  // namespace velmora
