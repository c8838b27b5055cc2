// SSE2 rows of GaussianBlurGray's single-precision estimate, four columns at a time;
// the formulas of gaussian_rows.h, the ragged ends by the scalar ones.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filter/gaussian_rows.h"

namespace velmora {

constexpr size_t kLanes = 4;

void HorizontalEstimateSse2(const uint8_t *row, size_t width, const GaussianEstimate &e,
                            float *floats, float *out) {
    size_t x = 0;
    for (; x + kLanes <= width; x += kLanes) {
        int32_t word = 0;
        std::memcpy(&word, row + x, sizeof word);
        const __m128i zero = _mm_setzero_si128();
        const __m128i ints = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
        _mm_storeu_ps(floats + x, _mm_cvtepi32_ps(ints));
    }
    for (; x < width; ++x) floats[x] = static_cast<float>(row[x]);

    const size_t k = e.half;
    const float *f = e.weights.data();
    const __m128 centre = _mm_set1_ps(f[k]);
    x = k;
    for (; x + kLanes + k <= width; x += kLanes) {
        __m128 h = _mm_mul_ps(centre, _mm_loadu_ps(floats + x));
        for (size_t i = 0; i < k; ++i) {
            const __m128 pair = _mm_add_ps(_mm_loadu_ps(floats + x - k + i), _mm_loadu_ps(floats + x + k - i));
            h = _mm_add_ps(h, _mm_mul_ps(_mm_set1_ps(f[i]), pair));
        }
        _mm_storeu_ps(out + x, h);
    }
    for (; x + k < width; ++x) out[x] = HorizontalEstimateAt(floats, x, e);
}

size_t VerticalEstimateSse2(const float *const *rows, size_t begin, size_t end,
                            const GaussianEstimate &e, uint8_t *out, uint32_t *uncertain) {
    const size_t k = e.half;
    const float *f = e.weights.data();
    const __m128 centre = _mm_set1_ps(f[k]);
    const __m128 bound = _mm_set1_ps(e.bound);
    const __m128 zero = _mm_setzero_ps();
    size_t count = 0;
    size_t x = begin;
    for (; x + kLanes <= end; x += kLanes) {
        __m128 v = _mm_mul_ps(centre, _mm_loadu_ps(rows[k] + x));
        for (size_t i = 0; i < k; ++i) {
            const __m128 pair = _mm_add_ps(_mm_loadu_ps(rows[i] + x), _mm_loadu_ps(rows[2 * k - i] + x));
            v = _mm_add_ps(v, _mm_mul_ps(_mm_set1_ps(f[i]), pair));
        }
        const __m128 low = _mm_sub_ps(v, bound);
        const __m128 high = _mm_add_ps(v, bound);
        const __m128i lowInt = _mm_cvttps_epi32(low);
        const __m128i highInt = _mm_cvttps_epi32(high);
        const __m128 same = _mm_castsi128_ps(_mm_cmpeq_epi32(lowInt, highInt));
        const __m128 certain = _mm_and_ps(same, _mm_cmpge_ps(low, zero));
        const __m128i words = _mm_packs_epi32(highInt, highInt);
        const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(out + x, &four, sizeof four);
        for (unsigned m = ~static_cast<unsigned>(_mm_movemask_ps(certain)) & 0xFu; m != 0; m &= m - 1)
            uncertain[count++] = static_cast<uint32_t>(x + static_cast<size_t>(__builtin_ctz(m)));
    }
    for (; x < end; ++x)
        if (!CertifiedByte(VerticalEstimateAt(rows, x, e), e.bound, out + x)) uncertain[count++] = static_cast<uint32_t>(x);
    return count;
}

}  // namespace velmora
