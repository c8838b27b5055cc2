// SSE2 kernel of the Sobel magnitude: four entries at a time in single precision,
// certified against the double formula.
//
// For |gx|, |gy| <= 1020 the sum of squares s is below 2^22, so s, 4s and the squares
// of odd numbers up to 2 * 1443 + 1 are exact in float. The double formula rounds half
// up: it gives the r with (r - 1/2)^2 <= s < (r + 1/2)^2, since sqrt(s) is never
// within a double rounding of a half (s would be k^2 + k + 1/4). A float square root
// gives a candidate at most one away from r, and the exact test
// (2r - 1)^2 <= 4s < (2r + 1)^2 then moves it to r.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "analysis/sobel_magnitude.h"

namespace velmora {

void SobelMagnitudeRowSse2(const int32_t *dx, const int32_t *dy, size_t count, int32_t *magnitude) {
    size_t i = 0;
    const __m128 half = _mm_set1_ps(0.5F);
    const __m128 one = _mm_set1_ps(1.0F);
    const __m128 four = _mm_set1_ps(4.0F);
    for (; i + 4 <= count; i += 4) {
        const auto *dxLanes = reinterpret_cast<const __m128i *>(dx + i);
        const auto *dyLanes = reinterpret_cast<const __m128i *>(dy + i);
        const __m128 x = _mm_cvtepi32_ps(_mm_loadu_si128(dxLanes));
        const __m128 y = _mm_cvtepi32_ps(_mm_loadu_si128(dyLanes));
        const __m128 sum = _mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y));
        const __m128i guess = _mm_cvttps_epi32(_mm_add_ps(_mm_sqrt_ps(sum), half));
        const __m128 twice = _mm_add_ps(_mm_cvtepi32_ps(guess), _mm_cvtepi32_ps(guess));
        // For a guess of 0 (only s = 0) the lower bound is 0, not (-1)^2.
        const __m128 below = _mm_max_ps(_mm_sub_ps(twice, one), _mm_setzero_ps());
        const __m128 above = _mm_add_ps(twice, one);
        const __m128 sum4 = _mm_mul_ps(sum, four);
        // All-ones masks: -1 where the guess is one too large, and where too small.
        const __m128i tooLarge = _mm_castps_si128(_mm_cmplt_ps(sum4, _mm_mul_ps(below, below)));
        const __m128i tooSmall = _mm_castps_si128(_mm_cmpge_ps(sum4, _mm_mul_ps(above, above)));
        const __m128i rounded = _mm_sub_epi32(_mm_add_epi32(guess, tooLarge), tooSmall);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(magnitude + i), rounded);
    }
    SobelMagnitudeRowPlain(dx + i, dy + i, count - i, magnitude + i);
}

}  // namespace velmora
