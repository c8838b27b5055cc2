// AVX2 kernels of the Sobel planes: the derivatives sixteen columns at a time, and the
// magnitude eight entries a vector (sobel_simd.h), its last few by the SSE2 kernel.
#include <immintrin.h>

#include "analysis/sobel_simd.h"

namespace velmora {
namespace {

// Sixteen bytes from p as sixteen 16-bit lanes.
inline __m256i Widened(const uint8_t *p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

// Sixteen 16-bit lanes stored as sixteen int32.
inline void StoreWidened(int32_t *out, __m256i lanes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                        _mm256_cvtepi16_epi32(_mm256_castsi256_si128(lanes)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 8),
                        _mm256_cvtepi16_epi32(_mm256_extracti128_si256(lanes, 1)));
}

}  // namespace

// The same integer sums in 16-bit lanes: each weighted column or row sum is at most
// 4 * 255 and each difference within +-1020, so no lane overflows. A vector of
// columns x .. x + 15 loads columns x - 1 .. x + 16, which is at most end, inside the
// row.
void SobelDerivativesAvx2(const uint8_t *above, const uint8_t *row, const uint8_t *below,
                          size_t begin, size_t end, int32_t *rowDx, int32_t *rowDy) {
    size_t x = begin;
    for (; x + 16 <= end; x += 16) {
        const __m256i aLeft = Widened(above + x - 1), aCentre = Widened(above + x),
                      aRight = Widened(above + x + 1);
        const __m256i rLeft = Widened(row + x - 1), rRight = Widened(row + x + 1);
        const __m256i bLeft = Widened(below + x - 1), bCentre = Widened(below + x),
                      bRight = Widened(below + x + 1);
        const __m256i right =
            _mm256_add_epi16(_mm256_add_epi16(aRight, bRight), _mm256_add_epi16(rRight, rRight));
        const __m256i left =
            _mm256_add_epi16(_mm256_add_epi16(aLeft, bLeft), _mm256_add_epi16(rLeft, rLeft));
        const __m256i lower =
            _mm256_add_epi16(_mm256_add_epi16(bLeft, bRight), _mm256_add_epi16(bCentre, bCentre));
        const __m256i upper =
            _mm256_add_epi16(_mm256_add_epi16(aLeft, aRight), _mm256_add_epi16(aCentre, aCentre));
        StoreWidened(rowDx + x, _mm256_sub_epi16(right, left));
        StoreWidened(rowDy + x, _mm256_sub_epi16(lower, upper));
    }
    SobelDerivativesPortable(above, row, below, x, end, rowDx, rowDy);
}

void SobelMagnitudeRowAvx2(const int32_t *dx, const int32_t *dy, size_t count, int32_t *magnitude) {
    const size_t i = SobelMagnitudeVectors<Simd256>(dx, dy, count, magnitude);
    SobelMagnitudeRowSse2(dx + i, dy + i, count - i, magnitude + i);
}

}  // namespace velmora
