// SSE2 kernels of level_arrays.h, four pixels per vector; the pixels that do not fill
// a group go through the plain kernels.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "frame/pixel.h"
#include "point/level_arrays.h"

namespace velmora {
namespace {

__m128i Load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

__m128i Channel(__m128i pixels, size_t slot) {
    return _mm_and_si128(_mm_srli_epi32(pixels, static_cast<int>(8 * slot)), _mm_set1_epi32(0xFF));
}

}  // namespace

// Sixteen pixels a step: their R bytes as int32 lanes, packed to bytes in order (the
// values are 0..255, so neither pack saturates).
void CopyRedPlaneSse2(const uint8_t *pixels, size_t count, uint8_t *plane) {
    size_t done = 0;
    for (; done + 16 <= count; done += 16) {
        const uint8_t *p = pixels + done * kBytesPerPixel;
        const __m128i low = _mm_packs_epi32(Channel(Load(p), kRed), Channel(Load(p + 16), kRed));
        const __m128i high =
            _mm_packs_epi32(Channel(Load(p + 32), kRed), Channel(Load(p + 48), kRed));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(plane + done), _mm_packus_epi16(low, high));
    }
    CopyRedPlanePlain(pixels + done * kBytesPerPixel, count - done, plane + done);
}

// Four pixels a step: the four bytes as int32 lanes, added and divided by 4 (a shift:
// the sums are not negative).
bool StoreQuarterSumsSse2(const uint8_t *pixels, size_t count, int32_t *values) {
    const __m128i marker = _mm_set1_epi32(1);
    __m128i seen = _mm_setzero_si128();
    size_t done = 0;
    for (; done + 4 <= count; done += 4) {
        const __m128i px = Load(pixels + done * kBytesPerPixel);
        seen = _mm_or_si128(seen, _mm_cmpeq_epi32(_mm_srli_epi32(px, 8 * kAlpha), marker));
        const __m128i sum =
            _mm_add_epi32(_mm_add_epi32(Channel(px, kBlue), Channel(px, kGreen)),
                          _mm_add_epi32(Channel(px, kRed), _mm_srli_epi32(px, 8 * kAlpha)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(values + done), _mm_srli_epi32(sum, 2));
    }
    const bool seenInTail =
        StoreQuarterSumsPlain(pixels + done * kBytesPerPixel, count - done, values + done);
    return seenInTail || _mm_movemask_epi8(seen) != 0;
}

}  // namespace velmora
