// SSE2 seed search of the hysteresis tracing: sixteen candidate bytes and their
// magnitudes compared at a time, the answers gathered by a byte mask.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "analysis/canny_stages.h"
#include "analysis/hysteresis_kernels.h"

namespace velmora {

void SeedBitsSse2(const uint8_t *image, const int32_t *magnitude, size_t count, int32_t high,
                  uint64_t *bits) {
    const auto load = [](const void *p) {
        return _mm_loadu_si128(static_cast<const __m128i *>(p));
    };
    const __m128i candidate = _mm_set1_epi8(static_cast<char>(kCannyCandidate));
    const __m128i threshold = _mm_set1_epi32(high);
    size_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m128i candidates = _mm_cmpeq_epi8(load(image + k), candidate);
        const int32_t *m = magnitude + k;
        const __m128i weakLow = _mm_packs_epi32(_mm_cmpgt_epi32(threshold, load(m)),
                                                _mm_cmpgt_epi32(threshold, load(m + 4)));
        const __m128i weakHigh = _mm_packs_epi32(_mm_cmpgt_epi32(threshold, load(m + 8)),
                                                 _mm_cmpgt_epi32(threshold, load(m + 12)));
        const __m128i weak = _mm_packs_epi16(weakLow, weakHigh);
        const auto found = static_cast<uint64_t>(
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_andnot_si128(weak, candidates))));
        uint64_t &word = bits[k / 64];
        if (k % 64 == 0) word = 0;
        word |= found << (k % 64);
    }
    if (k < count) {
        // The rest of the last word, by the portable kernel into a word of its own.
        uint64_t rest = 0;
        SeedBitsPortable(image + k, magnitude + k, count - k, high, &rest);
        uint64_t &word = bits[k / 64];
        if (k % 64 == 0) word = 0;
        word |= rest << (k % 64);
    }
}

}  // namespace velmora
