// The certified integer estimate of a weighted gray, eight pixels at a time, shared
// by the AVX2 gray kernels of the point operations and of the gray histogram. Each
// gives the plain double sum's truncation wherever the estimate settles it and takes
// the double sum itself for a group it does not settle.
#pragma once

#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "frame/pixel.h"

namespace velmora {

// The estimate of the gray sum. Each weight w (at least 0, and the three sum to at most 1
// within a few double roundings, as normalised weights do) becomes W = round(w * 2^24),
// and s = G * Wg + R * Wr + B * Wb is exact in unsigned 32-bit lanes (each W is within
// 1 of w * 2^24, so the W sum to at most 2^24 + 3, s is at most 255 * 2^24 + 765 and
// s + M, with M at most 767 below, stays under 2^32). With x the exact sum of the
// bytes times the double weights, s / 2^24 - x is the sum of each byte times
// W / 2^24 - w, so |s - 2^24 x| <= 255 * D, where D is the sum of |W - w * 2^24|. Both
// w * 2^24 (a power-of-two scaling) and the difference are exact (W is 0 or within a
// factor two of w * 2^24), and the plain double sum p is within 1e-13 of x (three
// products and two additions below 256, each rounded by 2^-53 relative), so
//   M = ceil(255 * D) + 1
// (the 1 covering the rounding of 255 * D and 2^24 * 1e-13 < 2e-6) gives
// s - M < 2^24 p < s + M. Truncated and cut to its low byte, the gray steps only at
// the integers 1 .. 255 (the sum never reaches 256). Truncation is monotonic: when
// s - M and s + M have the same integer part above their low 24 bits, k, then
// k <= p < k + 1 and k is the gray, which is then the top byte of s + M. When s < M,
// the lower bound is taken as s + M itself: p >= 0 (weights and bytes are at least 0)
// and p < (s + M) / 2^24 < 2M / 2^24 < 1, so the gray is 0, the top byte of s + M.
// A group where a lane's bounds differ takes the double sum instead; that includes
// every neutral gray, whose sum is its value times weights that add up to about 1.
// The plain sums add in two orders, (G * green + R * red) + B * blue for the point
// operations and (R * red + G * green) + B * blue for the histogram; the bound on p
// holds for either.
struct IntegerGrayWeights {
    __m256i red, green, blue, margin;
};

inline IntegerGrayWeights IntegerGrayWeightsOf(double red, double green, double blue) {
    double deviation = 0.0;
    const auto scaled = [&deviation](double weight) {
        const double exact = std::ldexp(weight, 24);
        const double rounded = std::nearbyint(exact);
        deviation += std::fabs(rounded - exact);
        return _mm256_set1_epi32(static_cast<int32_t>(rounded));
    };
    IntegerGrayWeights k{scaled(red), scaled(green), scaled(blue), _mm256_setzero_si256()};
    k.margin = _mm256_set1_epi32(static_cast<int32_t>(std::ceil(255.0 * deviation)) + 1);
    return k;
}

// The byte at `slot` of each pixel as an int32 lane, by one byte shuffle.
template <size_t kSlot>
inline __m256i ChannelLanes(__m256i pixels) {
    constexpr auto s = static_cast<char>(kSlot);
    const __m256i order =
        _mm256_setr_epi8(s, -1, -1, -1, s + 4, -1, -1, -1, s + 8, -1, -1, -1, s + 12, -1, -1, -1, s,
                         -1, -1, -1, s + 4, -1, -1, -1, s + 8, -1, -1, -1, s + 12, -1, -1, -1);
    return _mm256_shuffle_epi8(pixels, order);
}

// Gray lanes with the gray in the top byte of each 32-bit lane.
constexpr int kGrayByte = 3;

// The estimated gray of eight pixels in the top byte of each lane, or false when a
// lane is near a step.
inline bool EstimateGray(__m256i px, const IntegerGrayWeights &w, __m256i &gray) {
    static_assert(kBlue == 0 && kGreen == 1 && kRed == 2);
    const __m256i b = _mm256_and_si256(px, _mm256_set1_epi32(0xFF));
    const __m256i sum =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(ChannelLanes<kGreen>(px), w.green),
                                          _mm256_mullo_epi32(ChannelLanes<kRed>(px), w.red)),
                         _mm256_mullo_epi32(b, w.blue));
    const __m256i above = _mm256_add_epi32(sum, w.margin);
    // s - M wraps past 0 when s < M; the unsigned minimum then takes s + M.
    const __m256i below = _mm256_min_epu32(_mm256_sub_epi32(sum, w.margin), above);
    const __m256i topByte = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    if (!_mm256_testz_si256(_mm256_xor_si256(below, above), topByte)) return false;
    gray = above;
    return true;
}

}  // namespace velmora
