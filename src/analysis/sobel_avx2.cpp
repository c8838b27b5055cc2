// AVX2 kernel of the Sobel magnitude: the SSE2 kernel's certified single-precision
// method (see sobel_sse2.cpp) on eight entries at a time.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "analysis/sobel_magnitude.h"

namespace velmora {

// Any count works, zero included: groups of eight run here, then the SSE2 kernel takes the
// remainder and passes its own last entries to the plain one. A count of 15 splits into 8, 4 and
// 3. Loads and stores are unaligned, so a row may start at any entry.
void SobelMagnitudeRowAvx2(const int32_t *dx, const int32_t *dy, size_t count, int32_t *magnitude) {
    size_t i = 0;
    const __m256 half = _mm256_set1_ps(0.5F);
    const __m256 one = _mm256_set1_ps(1.0F);
    const __m256 four = _mm256_set1_ps(4.0F);
    for (; i + 8 <= count; i += 8) {
        const auto *dxLanes = reinterpret_cast<const __m256i *>(dx + i);
        const auto *dyLanes = reinterpret_cast<const __m256i *>(dy + i);
        const __m256 x = _mm256_cvtepi32_ps(_mm256_loadu_si256(dxLanes));
        const __m256 y = _mm256_cvtepi32_ps(_mm256_loadu_si256(dyLanes));
        const __m256 sum = _mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y));
        const __m256i guess = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_sqrt_ps(sum), half));
        const __m256 twice = _mm256_add_ps(_mm256_cvtepi32_ps(guess), _mm256_cvtepi32_ps(guess));
        // The clamp matters for a guess of 0: without it, below squared would be 1, and a sum of 0
        // would count as too large and yield -1.
        const __m256 below = _mm256_max_ps(_mm256_sub_ps(twice, one), _mm256_setzero_ps());
        const __m256 above = _mm256_add_ps(twice, one);
        const __m256 sum4 = _mm256_mul_ps(sum, four);
        const __m256i tooLarge =
            _mm256_castps_si256(_mm256_cmp_ps(sum4, _mm256_mul_ps(below, below), _CMP_LT_OQ));
        const __m256i tooSmall =
            _mm256_castps_si256(_mm256_cmp_ps(sum4, _mm256_mul_ps(above, above), _CMP_GE_OQ));
        // Each mask is 0 or -1, so adding tooLarge lowers a lane by one and subtracting tooSmall
        // raises it by one. For dx = dy = 1, sum4 is 8 and the guess 1 stays, as 1 <= 8 < 9.
        const __m256i rounded = _mm256_sub_epi32(_mm256_add_epi32(guess, tooLarge), tooSmall);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(magnitude + i), rounded);
    }
    SobelMagnitudeRowSse2(dx + i, dy + i, count - i, magnitude + i);
}

}  // namespace velmora
