// AVX2 interior rows of DemosaicBayer: sixteen columns per step in one register of
// 16-bit lanes, by the SSE2 kernel's means (a shift of a non-negative sum truncates
// like the integer division of the portable formulas); the columns left over take
// the portable formulas.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "format/demosaic_kernels.h"

namespace velmora {
namespace {

inline __m256i Widened(const uint8_t *bytes) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes)));
}

// Lanes of `odd` where mask is set, of `even` elsewhere (mask lanes are all ones or
// all zeros, so the byte blend picks whole lanes).
inline __m256i Select(__m256i mask, __m256i odd, __m256i even) {
    return _mm256_blendv_epi8(even, odd, mask);
}

// Sixteen interior columns at a time from column 1, while the loads (up to column
// x + 16) and stores (up to x + 15) stay inside the row's interior; the alpha bytes
// are kept. Returns the first column left to do, which is odd.
ptrdiff_t DemosaicInteriorRowVector(const Mosaic &m, ptrdiff_t y, uint8_t *row) {
    const uint8_t *above = m.bytes + (y - 1) * m.width;
    const uint8_t *here = above + m.width;
    const uint8_t *below = here + m.width;
    const bool oddRow = y % 2 != 0;
    const __m256i oddColumn = _mm256_set1_epi32(0xFFFF);  // lane 0 is column x, odd
    const __m256i alphaMask = _mm256_set1_epi32(static_cast<int32_t>(kAlphaWordMask));
    ptrdiff_t x = 1;
    for (; x + 17 <= m.width; x += 16) {
        const __m256i own = Widened(here + x);
        const __m256i rowSum = _mm256_add_epi16(Widened(here + x - 1), Widened(here + x + 1));
        const __m256i columnSum = _mm256_add_epi16(Widened(above + x), Widened(below + x));
        const __m256i diagonalSum =
            _mm256_add_epi16(_mm256_add_epi16(Widened(above + x - 1), Widened(above + x + 1)),
                             _mm256_add_epi16(Widened(below + x - 1), Widened(below + x + 1)));
        const __m256i row2 = _mm256_srli_epi16(rowSum, 1);
        const __m256i column2 = _mm256_srli_epi16(columnSum, 1);
        const __m256i axes4 = _mm256_srli_epi16(_mm256_add_epi16(rowSum, columnSum), 2);
        const __m256i diagonals4 = _mm256_srli_epi16(diagonalSum, 2);
        __m256i red, green, blue;
        if (oddRow) {  // green at odd columns, blue at even ones
            red = Select(oddColumn, column2, diagonals4);
            green = Select(oddColumn, own, axes4);
            blue = Select(oddColumn, row2, own);
        } else {  // red at odd columns, green at even ones
            red = Select(oddColumn, own, row2);
            green = Select(oddColumn, axes4, own);
            blue = Select(oddColumn, diagonals4, column2);
        }
        static_assert(kBlue == 0 && kGreen == 1 && kRed == 2 && kAlpha == 3);
        // Per pixel the words blue | green << 8 and red (alpha 0), interleaved; the
        // unpacks work within 128-bit halves, so the halves are put back in order.
        const __m256i blueGreen = _mm256_or_si256(blue, _mm256_slli_epi16(green, 8));
        const __m256i low = _mm256_unpacklo_epi16(blueGreen, red);   // pixels 0-3, 8-11
        const __m256i high = _mm256_unpackhi_epi16(blueGreen, red);  // pixels 4-7, 12-15
        const __m256i first = _mm256_permute2x128_si256(low, high, 0x20);
        const __m256i second = _mm256_permute2x128_si256(low, high, 0x31);
        auto *lanes = reinterpret_cast<__m256i *>(row + x * kStride);
        _mm256_storeu_si256(lanes, _mm256_blendv_epi8(first, _mm256_loadu_si256(lanes), alphaMask));
        _mm256_storeu_si256(lanes + 1,
                            _mm256_blendv_epi8(second, _mm256_loadu_si256(lanes + 1), alphaMask));
    }
    return x;
}

}  // namespace

void DemosaicInteriorRowAvx2(const Mosaic &m, ptrdiff_t y, uint8_t *row) {
    DemosaicInteriorColumns(m, y, row, DemosaicInteriorRowVector(m, y, row));
}

}  // namespace velmora
