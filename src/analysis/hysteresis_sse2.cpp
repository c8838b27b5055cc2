// SSE2 classification of the candidates before the hysteresis tracing: sixteen bytes
// and their magnitudes compared with both thresholds at a time.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "analysis/canny_stages.h"
#include "analysis/hysteresis_kernels.h"

namespace velmora {

void ClassifyCandidatesSse2(uint8_t *image, const int32_t *magnitude, size_t count, int32_t high,
                            int32_t low) {
    const auto load = [](const void *p) {
        return _mm_loadu_si128(static_cast<const __m128i *>(p));
    };
    const __m128i candidate = _mm_set1_epi8(static_cast<char>(kCannyCandidate));
    const __m128i highBit = _mm_set1_epi8(static_cast<char>(kCannyAtLeastHigh));
    const __m128i lowBit = _mm_set1_epi8(static_cast<char>(kCannyAtLeastLow));
    const __m128i highs = _mm_set1_epi32(high);
    const __m128i lows = _mm_set1_epi32(low);
    // Bytes of all ones where threshold > magnitude, for the sixteen magnitudes at m.
    const auto below = [&](__m128i threshold, const int32_t *m) {
        const __m128i first = _mm_packs_epi32(_mm_cmpgt_epi32(threshold, load(m)),
                                              _mm_cmpgt_epi32(threshold, load(m + 4)));
        const __m128i second = _mm_packs_epi32(_mm_cmpgt_epi32(threshold, load(m + 8)),
                                               _mm_cmpgt_epi32(threshold, load(m + 12)));
        return _mm_packs_epi16(first, second);
    };
    size_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m128i candidates = _mm_cmpeq_epi8(load(image + k), candidate);
        const __m128i classes = _mm_or_si128(_mm_andnot_si128(below(highs, magnitude + k), highBit),
                                             _mm_andnot_si128(below(lows, magnitude + k), lowBit));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(image + k),
                         _mm_and_si128(candidates, classes));
    }
    ClassifyCandidatesPortable(image + k, magnitude + k, count - k, high, low);
}

}  // namespace velmora
