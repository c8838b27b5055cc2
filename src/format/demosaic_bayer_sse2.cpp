// SSE2 interior rows of DemosaicBayer: sixteen columns at a time in 16-bit lanes,
// each mean truncated like the integer division of the portable formulas (a shift of
// a non-negative sum); the columns left over take the portable formulas.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "format/demosaic_kernels.h"

namespace velmora {
namespace {

// The samples around eight columns, one 16-bit lane each, and the truncated means
// the interior formulas take from them.
struct Around {
    __m128i own, row2, column2, axes4, diagonals4;
};

// Columns x .. x + 7 when high is false, x + 8 .. x + 15 when it is true.
inline Around AroundColumns(const uint8_t *above, const uint8_t *here, const uint8_t *below,
                            ptrdiff_t x, bool high) {
    const __m128i zero = _mm_setzero_si128();
    const auto at = [zero, high](const uint8_t *bytes) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
        return high ? _mm_unpackhi_epi8(v, zero) : _mm_unpacklo_epi8(v, zero);
    };
    const __m128i row = _mm_add_epi16(at(here + x - 1), at(here + x + 1));
    const __m128i column = _mm_add_epi16(at(above + x), at(below + x));
    const __m128i diagonals = _mm_add_epi16(_mm_add_epi16(at(above + x - 1), at(above + x + 1)),
                                            _mm_add_epi16(at(below + x - 1), at(below + x + 1)));
    return {at(here + x), _mm_srli_epi16(row, 1), _mm_srli_epi16(column, 1),
            _mm_srli_epi16(_mm_add_epi16(row, column), 2), _mm_srli_epi16(diagonals, 2)};
}

// Lanes of `odd` where mask is set, of `even` elsewhere.
inline __m128i Select(__m128i mask, __m128i odd, __m128i even) {
    return _mm_or_si128(_mm_and_si128(mask, odd), _mm_andnot_si128(mask, even));
}

// The red, green and blue of eight columns starting at an odd one, by the formulas of
// DemosaicInteriorColumns (demosaic_bayer.cpp): odd columns take the first choice of
// each pair.
inline void ColumnColours(const Around &a, bool oddRow, __m128i colours[3]) {
    const __m128i oddColumn = _mm_set1_epi32(0xFFFF);
    if (oddRow) {  // green at odd columns, blue at even ones
        colours[0] = Select(oddColumn, a.column2, a.diagonals4);
        colours[1] = Select(oddColumn, a.own, a.axes4);
        colours[2] = Select(oddColumn, a.row2, a.own);
    } else {  // red at odd columns, green at even ones
        colours[0] = Select(oddColumn, a.own, a.row2);
        colours[1] = Select(oddColumn, a.axes4, a.own);
        colours[2] = Select(oddColumn, a.diagonals4, a.column2);
    }
}

// Sixteen interior columns at a time from column 1, while the loads (up to column
// x + 16) and stores (up to x + 15) stay inside the row's interior; the alpha bytes
// are kept. Returns the first column left to do, which is odd.
ptrdiff_t DemosaicInteriorRowVector(const Mosaic &m, ptrdiff_t y, uint8_t *row) {
    const uint8_t *above = m.bytes + (y - 1) * m.width;
    const uint8_t *here = above + m.width;
    const uint8_t *below = here + m.width;
    const bool oddRow = y % 2 != 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int32_t>(kAlphaWordMask));
    ptrdiff_t x = 1;
    for (; x + 17 <= m.width; x += 16) {
        __m128i low[3], high[3];
        ColumnColours(AroundColumns(above, here, below, x, false), oddRow, low);
        ColumnColours(AroundColumns(above, here, below, x, true), oddRow, high);
        const __m128i red = _mm_packus_epi16(low[0], high[0]);
        const __m128i green = _mm_packus_epi16(low[1], high[1]);
        const __m128i blue = _mm_packus_epi16(low[2], high[2]);
        static_assert(kBlue == 0 && kGreen == 1 && kRed == 2 && kAlpha == 3);
        const __m128i blueGreen[2] = {_mm_unpacklo_epi8(blue, green),
                                      _mm_unpackhi_epi8(blue, green)};
        const __m128i redZero[2] = {_mm_unpacklo_epi8(red, zero), _mm_unpackhi_epi8(red, zero)};
        auto *lanes = reinterpret_cast<__m128i *>(row + x * kStride);
        for (size_t part = 0; part < 4; ++part) {
            const __m128i bg = blueGreen[part / 2];
            const __m128i r0 = redZero[part / 2];
            const __m128i colours =
                part % 2 == 0 ? _mm_unpacklo_epi16(bg, r0) : _mm_unpackhi_epi16(bg, r0);
            const __m128i alpha = _mm_and_si128(_mm_loadu_si128(lanes + part), alphaMask);
            _mm_storeu_si128(lanes + part, _mm_or_si128(alpha, colours));
        }
    }
    return x;
}

}  // namespace

void DemosaicInteriorRowSse2(const Mosaic &m, ptrdiff_t y, uint8_t *row) {
    DemosaicInteriorColumns(m, y, row, DemosaicInteriorRowVector(m, y, row));
}

}  // namespace velmora
