// AVX2 row kernel of TraceContour's automatic start: eight alpha bytes compared with
// the key per step, the matches counted in 32-bit lanes (a lane counts at most one
// pixel in eight of a row, far below 2^32), then summed. Counting is exact in any
// order; the pixels that do not fill a step take the plain kernel.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "analysis/contour_kernels.h"
#include "frame/pixel.h"

namespace velmora {

uint64_t CountKeyAlphaAvx2(const uint8_t *row, size_t width, uint8_t key) {
    static_assert(kAlpha == 3);
    const __m256i alphaMask = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    const __m256i keyAlpha = _mm256_set1_epi32(static_cast<int32_t>(uint32_t{key} << 24));
    __m256i matches = _mm256_setzero_si256();
    size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i pixels =
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + x * kBytesPerPixel));
        // An equal lane is all ones, -1: subtracting it counts one.
        matches = _mm256_sub_epi32(
            matches, _mm256_cmpeq_epi32(_mm256_and_si256(pixels, alphaMask), keyAlpha));
    }
    uint32_t lanes[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes), matches);
    uint64_t count = 0;
    for (uint32_t lane : lanes) count += lane;
    return count + CountKeyAlphaPlain(row + x * kBytesPerPixel, width - x, key);
}

}  // namespace velmora
