// DemosaicBayer: bilinear demosaicing of a green-red / blue-green Bayer mosaic into
// the blue, green and red bytes of an Image32.
//
// Even rows hold green (even columns) and red (odd columns); odd rows hold blue (even
// columns) and green (odd columns). At every pixel the colour the sensor measured is
// taken as it is, and each missing colour is the truncated integer mean of its
// nearest samples: the two along the row or the two along the column for red and
// blue at a green site, the four diagonal ones for red at blue and blue at red, and
// the four on the axes for green. At the image border the means take the samples
// that lie inside the image, so every pixel, corners and edges included, gets a value.
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frame/export.h"
#include "frame/pixel.h"

using namespace velmora;

namespace {

constexpr ptrdiff_t kStride = static_cast<ptrdiff_t>(kBytesPerPixel);

// Which samples a missing colour is averaged from.
enum class Neighbours { Row, Column, Axes, Diagonals };

struct Mosaic {
    const uint8_t *bytes;
    ptrdiff_t width;
    ptrdiff_t height;

    int At(ptrdiff_t x, ptrdiff_t y) const { return bytes[y * width + x]; }
};

// Border rule: the mean over the chosen neighbours of (x, y) that lie inside the
// mosaic. Every image of at least 2 x 2 leaves each set at least one member.
int MeanInside(const Mosaic &m, ptrdiff_t x, ptrdiff_t y, Neighbours which) {
    static constexpr ptrdiff_t kRow[][2] = {{-1, 0}, {1, 0}};
    static constexpr ptrdiff_t kColumn[][2] = {{0, -1}, {0, 1}};
    static constexpr ptrdiff_t kAxes[][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    static constexpr ptrdiff_t kDiagonals[][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    const ptrdiff_t(*offsets)[2] = kRow;
    int count = 2;
    switch (which) {
        case Neighbours::Row: offsets = kRow; break;
        case Neighbours::Column: offsets = kColumn; break;
        case Neighbours::Axes: offsets = kAxes; count = 4; break;
        case Neighbours::Diagonals: offsets = kDiagonals; count = 4; break;
    }
    int sum = 0;
    int inside = 0;
    for (int i = 0; i < count; ++i) {
        const ptrdiff_t nx = x + offsets[i][0];
        const ptrdiff_t ny = y + offsets[i][1];
        if (nx < 0 || ny < 0 || nx >= m.width || ny >= m.height) continue;
        sum += m.At(nx, ny);
        ++inside;
    }
    return sum / inside;
}

// Blue and green are adjacent, so they go out as one two-byte copy and red as one
// byte: two stores per pixel instead of three, and the alpha byte is never touched.
void Store(uint8_t *pixel, int red, int green, int blue) {
    static_assert(kGreen == kBlue + 1, "blue and green are adjacent");
    const uint8_t blueGreen[2] = {static_cast<uint8_t>(blue), static_cast<uint8_t>(green)};
    std::memcpy(pixel + kBlue, blueGreen, sizeof blueGreen);
    pixel[kRed] = static_cast<uint8_t>(red);
}

// One pixel by the border rule, for the first and last rows and columns.
void DemosaicBorderPixel(const Mosaic &m, ptrdiff_t x, ptrdiff_t y, uint8_t *pixel) {
    const int own = m.At(x, y);
    const bool evenRow = y % 2 == 0;
    const bool evenColumn = x % 2 == 0;
    if (evenRow && evenColumn)  // green between reds
        Store(pixel, MeanInside(m, x, y, Neighbours::Row), own,
              MeanInside(m, x, y, Neighbours::Column));
    else if (evenRow)  // red
        Store(pixel, own, MeanInside(m, x, y, Neighbours::Axes),
              MeanInside(m, x, y, Neighbours::Diagonals));
    else if (evenColumn)  // blue
        Store(pixel, MeanInside(m, x, y, Neighbours::Diagonals),
              MeanInside(m, x, y, Neighbours::Axes), own);
    else  // green between blues
        Store(pixel, MeanInside(m, x, y, Neighbours::Column), own,
              MeanInside(m, x, y, Neighbours::Row));
}

#if defined(__SSE2__)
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
// DemosaicInteriorRow below: odd columns take the first choice of each pair.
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
#endif

// Columns 1 .. width - 2 of an interior row y, where every neighbour exists. The
// columns come in pairs (odd x, even x + 1); width is even, so the last pair ends at
// width - 2.
void DemosaicInteriorRow(const Mosaic &m, ptrdiff_t y, uint8_t *row) {
    const uint8_t *above = m.bytes + (y - 1) * m.width;
    const uint8_t *here = above + m.width;
    const uint8_t *below = here + m.width;
    ptrdiff_t start = 1;
#if defined(__SSE2__)
    start = DemosaicInteriorRowVector(m, y, row);
#endif
    if (y % 2 != 0) {
        for (ptrdiff_t x = start; x + 1 < m.width; x += 2) {
            uint8_t *green = row + x * kStride;
            uint8_t *blue = green + kStride;
            Store(green, (above[x] + below[x]) / 2, here[x], (here[x - 1] + here[x + 1]) / 2);
            Store(blue, (above[x] + above[x + 2] + below[x] + below[x + 2]) / 4,
                  (here[x] + here[x + 2] + above[x + 1] + below[x + 1]) / 4, here[x + 1]);
        }
    } else {
        for (ptrdiff_t x = start; x + 1 < m.width; x += 2) {
            uint8_t *red = row + x * kStride;
            uint8_t *green = red + kStride;
            Store(red, here[x], (here[x - 1] + here[x + 1] + above[x] + below[x]) / 4,
                  (above[x - 1] + above[x + 1] + below[x - 1] + below[x + 1]) / 4);
            Store(green, (here[x] + here[x + 2]) / 2, here[x + 1],
                  (above[x + 1] + below[x + 1]) / 2);
        }
    }
}

void Demosaic(const Mosaic &m, uint8_t *destination) {
    const ptrdiff_t rowBytes = m.width * kStride;
    const ptrdiff_t lastColumn = m.width - 1;
    for (ptrdiff_t y = 0; y < m.height; ++y) {
        uint8_t *row = destination + y * rowBytes;
        if (y == 0 || y == m.height - 1) {
            for (ptrdiff_t x = 0; x < m.width; ++x)
                DemosaicBorderPixel(m, x, y, row + x * kStride);
            continue;
        }
        DemosaicBorderPixel(m, 0, y, row);
        DemosaicInteriorRow(m, y, row);
        DemosaicBorderPixel(m, lastColumn, y, row + lastColumn * kStride);
    }
}

}  // namespace

extern "C" VELMORA_API Result DemosaicBayer(const uint8_t *mosaic, int32_t width,
                                            int32_t height, Image32 *destination) {
    return Guarded([&]() -> Result {
        if (mosaic == nullptr || destination == nullptr) return 0;
        if (width <= 0 || height <= 0) return 0;
        // The mosaic pattern repeats every 2 x 2 pixels; only whole tiles are accepted.
        if (width % 2 != 0 || height % 2 != 0) return 0;
        Demosaic(Mosaic{mosaic, width, height}, destination);
        return 1;
    });
}
