// The Sobel derivatives of sixteen columns in 16-bit lanes, shared by the AVX2 Sobel
// rows and the AVX2 Canny rows. Each weighted column or row sum is at most 4 * 255 and
// each difference within +-1020, so no lane overflows. Columns x .. x + 15 read columns
// x - 1 .. x + 16 of the three rows. Include only from files built with AVX2.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace velmora {

// Sixteen bytes from p as sixteen 16-bit lanes.
inline __m256i WidenedBytes16(const uint8_t *p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

// dx and dy of columns x .. x + 15.
inline void SobelDerivatives16(const uint8_t *above, const uint8_t *row, const uint8_t *below,
                               size_t x, __m256i *gx, __m256i *gy) {
    const __m256i aLeft = WidenedBytes16(above + x - 1), aCentre = WidenedBytes16(above + x),
                  aRight = WidenedBytes16(above + x + 1);
    const __m256i rLeft = WidenedBytes16(row + x - 1), rRight = WidenedBytes16(row + x + 1);
    const __m256i bLeft = WidenedBytes16(below + x - 1), bCentre = WidenedBytes16(below + x),
                  bRight = WidenedBytes16(below + x + 1);
    const __m256i right =
        _mm256_add_epi16(_mm256_add_epi16(aRight, bRight), _mm256_add_epi16(rRight, rRight));
    const __m256i left =
        _mm256_add_epi16(_mm256_add_epi16(aLeft, bLeft), _mm256_add_epi16(rLeft, rLeft));
    const __m256i lower =
        _mm256_add_epi16(_mm256_add_epi16(bLeft, bRight), _mm256_add_epi16(bCentre, bCentre));
    const __m256i upper =
        _mm256_add_epi16(_mm256_add_epi16(aLeft, aRight), _mm256_add_epi16(aCentre, aCentre));
    *gx = _mm256_sub_epi16(right, left);
    *gy = _mm256_sub_epi16(lower, upper);
}

}  // namespace velmora
