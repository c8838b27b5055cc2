// AVX2 rows of GaussianBlurGray's single-precision estimate, eight columns at a time;
// the formulas of gaussian_rows.h, the ragged ends by the scalar ones.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "filter/gaussian_rows.h"

namespace velmora {

constexpr size_t kLanes = 8;

void HorizontalEstimateAvx2(const uint8_t *row, size_t width, const GaussianEstimate &e,
                            float *floats, float *out) {
    size_t x = 0;
    for (; x + kLanes <= width; x += kLanes) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + x));
        _mm256_storeu_ps(floats + x, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)));
    }
    for (; x < width; ++x) floats[x] = static_cast<float>(row[x]);

    const size_t k = e.half;
    const float *f = e.weights.data();
    const __m256 centre = _mm256_set1_ps(f[k]);
    x = k;
    for (; x + kLanes + k <= width; x += kLanes) {
        __m256 h = _mm256_mul_ps(centre, _mm256_loadu_ps(floats + x));
        for (size_t i = 0; i < k; ++i) {
            const __m256 pair = _mm256_add_ps(_mm256_loadu_ps(floats + x - k + i), _mm256_loadu_ps(floats + x + k - i));
            h = _mm256_add_ps(h, _mm256_mul_ps(_mm256_set1_ps(f[i]), pair));
        }
        _mm256_storeu_ps(out + x, h);
    }
    for (; x + k < width; ++x) out[x] = HorizontalEstimateAt(floats, x, e);
}

size_t VerticalEstimateAvx2(const float *const *rows, size_t begin, size_t end,
                            const GaussianEstimate &e, uint8_t *out, uint32_t *uncertain) {
    const size_t k = e.half;
    const float *f = e.weights.data();
    const __m256 centre = _mm256_set1_ps(f[k]);
    const __m256 bound = _mm256_set1_ps(e.bound);
    const __m256 zero = _mm256_setzero_ps();
    size_t count = 0;
    size_t x = begin;
    for (; x + kLanes <= end; x += kLanes) {
        __m256 v = _mm256_mul_ps(centre, _mm256_loadu_ps(rows[k] + x));
        for (size_t i = 0; i < k; ++i) {
            const __m256 pair = _mm256_add_ps(_mm256_loadu_ps(rows[i] + x), _mm256_loadu_ps(rows[2 * k - i] + x));
            v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_set1_ps(f[i]), pair));
        }
        const __m256 low = _mm256_sub_ps(v, bound);
        const __m256 high = _mm256_add_ps(v, bound);
        const __m256i lowInt = _mm256_cvttps_epi32(low);
        const __m256i highInt = _mm256_cvttps_epi32(high);
        const __m256 same = _mm256_castsi256_ps(_mm256_cmpeq_epi32(lowInt, highInt));
        const __m256 certain = _mm256_and_ps(same, _mm256_cmp_ps(low, zero, _CMP_GE_OQ));
        const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(highInt), _mm256_extracti128_si256(highInt, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(words, words));
        for (unsigned m = ~static_cast<unsigned>(_mm256_movemask_ps(certain)) & 0xFFu; m != 0; m &= m - 1)
            uncertain[count++] = static_cast<uint32_t>(x + static_cast<size_t>(__builtin_ctz(m)));
    }
    for (; x < end; ++x)
        if (!CertifiedByte(VerticalEstimateAt(rows, x, e), e.bound, out + x)) uncertain[count++] = static_cast<uint32_t>(x);
    return count;
}

}  // namespace velmora
