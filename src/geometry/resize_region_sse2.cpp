// SSE2 rows of ResizeBilinearRegion: the four bytes of a pixel side by side in one
// register. The per-column sample offsets and weights are prepared once per strip of
// columns instead of once per pixel; every lane makes the plain kernel's float
// operations in the same order, so the bytes are the same.
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/numeric.h"
#include "frame/pixel.h"
#include "geometry/resize_region_kernels.h"

namespace velmora {
namespace {

// What a destination column needs from the source, the same in every row: the byte
// offsets of its left and right samples and its horizontal weights.
struct ColumnSample {
    uint32_t left;
    uint32_t right;
    float fracX;
    float oneMinusFracX;
};

// Columns are prepared this many at a time, into a table on the stack.
constexpr int64_t kStripColumns = 512;

// The samples of columns [begin, end), end - begin <= kStripColumns, with px the same
// running sum from column `first` that the plain row walks.
void PrepareColumns(const RegionGeometry &g, int64_t first, int64_t begin, int64_t end,
                    ColumnSample *table) {
    const int64_t lastColumn = g.sourceWidth - 1;
    float px = static_cast<float>(first) * g.scaleX;
    for (int64_t x = first; x < begin; ++x) px += g.scaleX;
    for (int64_t x = begin; x < end; ++x, px += g.scaleX) {
        const int64_t ix = static_cast<int64_t>(px);
        const float fracX = px - static_cast<float>(ix);
        ColumnSample &column = table[x - begin];
        column.left = static_cast<uint32_t>(std::min(ix, lastColumn) * kBytesPerPixel);
        column.right = static_cast<uint32_t>(std::min(ix + 1, lastColumn) * kBytesPerPixel);
        column.fracX = fracX;
        column.oneMinusFracX = 1.0f - fracX;
    }
}

// The four bytes of the pixel at p, each converted to float.
__m128 PixelFloats(const uint8_t *p) {
    int32_t bits = 0;
    std::memcpy(&bits, p, kBytesPerPixel);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(bits);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

void InterpolateRow(const RegionGeometry &g, int64_t y, float py, int64_t begin,
                    const ColumnSample *table, int64_t count) {
    const int64_t lastRow = g.sourceHeight - 1;
    const int64_t iy = static_cast<int64_t>(py);
    const float fracY = py - static_cast<float>(iy);
    const float oneMinusFracY = 1.0f - fracY;
    const size_t sourceRowBytes = static_cast<size_t>(g.sourceWidth) * kBytesPerPixel;
    const uint8_t *upper = g.source + static_cast<size_t>(std::min(iy, lastRow)) * sourceRowBytes;
    const uint8_t *lower =
        g.source + static_cast<size_t>(std::min(iy + 1, lastRow)) * sourceRowBytes;

    uint8_t *out = g.destination + (static_cast<size_t>(y) * static_cast<size_t>(g.width) +
                                    static_cast<size_t>(begin)) *
                                       kBytesPerPixel;
    for (int64_t i = 0; i < count; ++i, out += kBytesPerPixel) {
        const ColumnSample &column = table[i];
        const float weightUpperLeft = oneMinusFracY * column.oneMinusFracX;
        const float weightUpperRight = oneMinusFracY * column.fracX;
        const float weightLowerLeft = column.oneMinusFracX * fracY;
        const float weightLowerRight = fracY * column.fracX;
        // Added in the order lower-left, upper-left, upper-right, lower-right; the
        // vector operations round exactly like their scalar forms, lane by lane.
        __m128 sum = _mm_mul_ps(PixelFloats(lower + column.left), _mm_set1_ps(weightLowerLeft));
        sum = _mm_add_ps(
            sum, _mm_mul_ps(PixelFloats(upper + column.left), _mm_set1_ps(weightUpperLeft)));
        sum = _mm_add_ps(
            sum, _mm_mul_ps(PixelFloats(upper + column.right), _mm_set1_ps(weightUpperRight)));
        sum = _mm_add_ps(
            sum, _mm_mul_ps(PixelFloats(lower + column.right), _mm_set1_ps(weightLowerRight)));
        // Each weight lies in [0, 1] and they add up to 1 within rounding, so a sum
        // is at least 0 and below 256: the int32 truncation is the int64 one, and
        // the value is its own low byte.
        int32_t truncated[kBytesPerPixel];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(truncated), _mm_cvttps_epi32(sum));
        for (size_t c = kBlue; c <= kRed; ++c) out[c] = LowByte(truncated[c]);
        if (g.alphaCleared) out[kAlpha] = 0;
    }
}

}  // namespace

// A strip of columns at a time; the vertical position is restarted for every strip
// with the same additions, so each row sees the same value.
void InterpolateRegionRowsSse2(const RegionGeometry &g, int64_t rowBegin, int64_t rowEnd,
                               int64_t begin, int64_t end) {
    ColumnSample table[kStripColumns];
    for (int64_t strip = begin; strip < end; strip += kStripColumns) {
        const int64_t count = std::min(kStripColumns, end - strip);
        PrepareColumns(g, begin, strip, strip + count, table);
        float py = static_cast<float>(rowBegin) * g.scaleY;
        for (int64_t y = rowBegin; y < rowEnd; ++y, py += g.scaleY)
            InterpolateRow(g, y, py, strip, table, count);
    }
}

}  // namespace velmora
