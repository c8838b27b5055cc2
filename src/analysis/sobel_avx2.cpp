// AVX2 kernels of the Sobel planes: the derivatives sixteen columns at a time, and the
// magnitude eight entries a vector (sobel_simd.h), its last few by the SSE2 kernel.
#include <immintrin.h>

#include "analysis/sobel_avx2_sums.h"
#include "analysis/sobel_simd.h"

namespace velmora {
namespace {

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
        __m256i gx, gy;
        SobelDerivatives16(above, row, below, x, &gx, &gy);
        StoreWidened(rowDx + x, gx);
        StoreWidened(rowDy + x, gy);
    }
    SobelDerivativesPortable(above, row, below, x, end, rowDx, rowDy);
}

void SobelMagnitudeRowAvx2(const int32_t *dx, const int32_t *dy, size_t count, int32_t *magnitude) {
    const size_t i = SobelMagnitudeVectors<Simd256>(dx, dy, count, magnitude);
    SobelMagnitudeRowSse2(dx + i, dy + i, count - i, magnitude + i);
}

}  // namespace velmora
