// AVX2 kernels of level_arrays.h, eight pixels per vector; the pixels that do not
// fill a group go through the plain kernels.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "frame/pixel.h"
#include "point/level_arrays.h"

namespace velmora {
namespace {

__m256i Load(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }

__m256i Red(const uint8_t *p) {
    return _mm256_and_si256(_mm256_srli_epi32(Load(p), 8 * kRed), _mm256_set1_epi32(0xFF));
}

}  // namespace

// Thirty-two pixels a step: their R bytes as int32 lanes, packed to bytes (0..255, so
// neither pack saturates). The packs work within each 128-bit half, which leaves the
// four-byte groups in the order 0, 2, 4, 6, 1, 3, 5, 7; one permutation restores it.
void CopyRedPlaneAvx2(const uint8_t *pixels, size_t count, uint8_t *plane) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    size_t done = 0;
    for (; done + 32 <= count; done += 32) {
        const uint8_t *p = pixels + done * kBytesPerPixel;
        const __m256i low = _mm256_packs_epi32(Red(p), Red(p + 32));
        const __m256i high = _mm256_packs_epi32(Red(p + 64), Red(p + 96));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(plane + done), bytes);
    }
    CopyRedPlanePlain(pixels + done * kBytesPerPixel, count - done, plane + done);
}

// Eight pixels a step: byte pairs added into 16-bit lanes, the pairs into 32-bit
// lanes, divided by 4 with a shift (the sums are not negative).
bool StoreQuarterSumsAvx2(const uint8_t *pixels, size_t count, int32_t *values) {
    const __m256i ones8 = _mm256_set1_epi8(1);
    const __m256i ones16 = _mm256_set1_epi16(1);
    const __m256i marker = _mm256_set1_epi32(1);
    __m256i seen = _mm256_setzero_si256();
    size_t done = 0;
    for (; done + 8 <= count; done += 8) {
        const __m256i px = Load(pixels + done * kBytesPerPixel);
        seen = _mm256_or_si256(seen, _mm256_cmpeq_epi32(_mm256_srli_epi32(px, 8 * kAlpha), marker));
        const __m256i pairs = _mm256_maddubs_epi16(px, ones8);
        const __m256i sums = _mm256_madd_epi16(pairs, ones16);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(values + done), _mm256_srli_epi32(sums, 2));
    }
    const bool seenInTail =
        StoreQuarterSumsPlain(pixels + done * kBytesPerPixel, count - done, values + done);
    return seenInTail || _mm256_movemask_epi8(seen) != 0;
}

}  // namespace velmora
