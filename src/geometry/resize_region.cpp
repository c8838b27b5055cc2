// ResizeBilinearRegion: single-precision bilinear resampling of blue, green and red,
// optionally limited to a destination rectangle. ResizeToFit: the same resampling,
// centred in a fixed frame between black bars.
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"

using namespace velmora;

namespace {

constexpr uint32_t kRegionMinSide = 2;
constexpr uint32_t kRegionMaxSide = 8192;

bool IsRegionSide(uint32_t side) { return side >= kRegionMinSide && side <= kRegionMaxSide; }

// Half-open range of destination columns or rows.
struct Span {
    int64_t begin;
    int64_t end;
};

// The columns (or rows) a call updates: the whole side, or the rectangle's
// inclusive first..last widened by one at the start, clipped to the destination.
// Computed in int64 so that any rectangle values are safe.
Span UpdateSpan(bool whole, int32_t first, int32_t last, int64_t size) {
    if (whole) return {0, size};
    return {std::max<int64_t>(int64_t{first} - 1, 0), std::min<int64_t>(int64_t{last} + 1, size)};
}

// Reciprocal of the scale, truncated (at least 1): how many destination pixels at
// the far edge could need a neighbour beyond the last source pixel.
int64_t EdgeStep(float scale) {
    const int64_t step = static_cast<int64_t>(1.0f / scale);
    return step == 0 ? 1 : step;
}

// A span ending within `step` of the far edge stops `step` earlier; the pixels it
// gives up are filled from their neighbours instead of interpolated.
int64_t PulledBackEnd(int64_t end, int64_t size, int64_t step) {
    return size - end <= step ? end - step : end;
}

struct RegionGeometry {
    const uint8_t *source;
    int64_t sourceWidth;
    int64_t sourceHeight;
    uint8_t *destination;
    int64_t width;
    int64_t height;
    float scaleX;
    float scaleY;
};

uint8_t *PixelAt(const RegionGeometry &g, int64_t x, int64_t y) {
    return g.destination + (static_cast<size_t>(y) * static_cast<size_t>(g.width) +
                            static_cast<size_t>(x)) * kBytesPerPixel;
}

// What a destination column needs from the source, the same in every row: the byte
// offsets of its left and right samples and its horizontal weights.
struct ColumnSample {
    uint32_t left;
    uint32_t right;
    float fracX;
    float oneMinusFracX;
};

// Columns are prepared this many at a time, into a table on the stack: the float
// steps of a column then run once per strip and row pass instead of once per pixel.
constexpr int64_t kStripColumns = 512;

// The samples of columns [begin, end), end - begin <= kStripColumns. The horizontal
// position is a running single-precision sum started at column `first` (the first
// column of the span), exactly as a row walks it. The float sums can land a hair
// past the last source column, so the sample indices are held inside the source;
// there the far sample carries (almost) no weight.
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

// Interpolates blue, green and red of the columns in `table`, starting at column
// `begin`, of destination row y at source row position py; alpha is not written.
// The source row index is held inside the source like the column indices.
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

    uint8_t *out = PixelAt(g, begin, y);
    for (int64_t i = 0; i < count; ++i, out += kBytesPerPixel) {
        const ColumnSample &column = table[i];
        const float weightUpperLeft = oneMinusFracY * column.oneMinusFracX;
        const float weightUpperRight = oneMinusFracY * column.fracX;
        const float weightLowerLeft = column.oneMinusFracX * fracY;
        const float weightLowerRight = fracY * column.fracX;
        // All four bytes side by side in one SSE2 register; the vector operations
        // round exactly like their scalar forms, lane by lane, and the sums are
        // added in the order lower-left, upper-left, upper-right, lower-right.
        __m128 sum = _mm_mul_ps(PixelFloats(lower + column.left), _mm_set1_ps(weightLowerLeft));
        sum = _mm_add_ps(sum, _mm_mul_ps(PixelFloats(upper + column.left),
                                         _mm_set1_ps(weightUpperLeft)));
        sum = _mm_add_ps(sum, _mm_mul_ps(PixelFloats(upper + column.right),
                                         _mm_set1_ps(weightUpperRight)));
        sum = _mm_add_ps(sum, _mm_mul_ps(PixelFloats(lower + column.right),
                                         _mm_set1_ps(weightLowerRight)));
        // Each weight lies in [0, 1] and they add up to 1 within rounding, so a sum
        // is at least 0 and below 256: the int32 truncation is the int64 one, and
        // the value is its own low byte.
        int32_t truncated[kBytesPerPixel];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(truncated), _mm_cvttps_epi32(sum));
        for (size_t c = kBlue; c <= kRed; ++c) out[c] = LowByte(truncated[c]);
    }
}

// Rows [rowBegin, rowEnd) over columns [begin, end), a strip of columns at a time.
// The vertical position is a running single-precision sum, restarted for every strip
// with the same additions, so each row sees the same value.
void InterpolateRows(const RegionGeometry &g, int64_t rowBegin, int64_t rowEnd, int64_t begin,
                     int64_t end) {
    ColumnSample table[kStripColumns];
    for (int64_t strip = begin; strip < end; strip += kStripColumns) {
        const int64_t count = std::min(kStripColumns, end - strip);
        PrepareColumns(g, begin, strip, strip + count, table);
        float py = static_cast<float>(rowBegin) * g.scaleY;
        for (int64_t y = rowBegin; y < rowEnd; ++y, py += g.scaleY)
            InterpolateRow(g, y, py, strip, table, count);
    }
}

// Columns [begin, end) of row y repeat, all four bytes, the pixel to their left.
void RepeatLeftNeighbour(const RegionGeometry &g, int64_t y, int64_t begin, int64_t end) {
    for (int64_t x = std::max<int64_t>(begin, 1); x < end; ++x)
        std::memcpy(PixelAt(g, x, y), PixelAt(g, x - 1, y), kBytesPerPixel);
}

// Rows [begin, end), within columns `columns`, repeat the row above.
void RepeatRowAbove(const RegionGeometry &g, Span columns, int64_t begin, int64_t end) {
    if (columns.begin >= columns.end) return;
    const size_t bytes = static_cast<size_t>(columns.end - columns.begin) * kBytesPerPixel;
    for (int64_t y = std::max<int64_t>(begin, 1); y < end; ++y)
        std::memcpy(PixelAt(g, columns.begin, y), PixelAt(g, columns.begin, y - 1), bytes);
}

void ResampleRegion(const RegionGeometry &g, const ResizeRect *rect) {
    const bool whole = rect == nullptr;
    const Span columns =
        UpdateSpan(whole, whole ? 0 : rect->left, whole ? 0 : rect->right, g.width);
    const Span rows = UpdateSpan(whole, whole ? 0 : rect->top, whole ? 0 : rect->bottom, g.height);
    const int64_t columnsEnd = PulledBackEnd(columns.end, g.width, EdgeStep(g.scaleX));
    const int64_t rowsEnd = PulledBackEnd(rows.end, g.height, EdgeStep(g.scaleY));

    if (rows.begin < rowsEnd) {
        InterpolateRows(g, rows.begin, rowsEnd, columns.begin, columnsEnd);
        for (int64_t y = rows.begin; y < rowsEnd; ++y)
            RepeatLeftNeighbour(g, y, std::max(columns.begin, columnsEnd), columns.end);
    }
    RepeatRowAbove(g, columns, std::max(rows.begin, rowsEnd), rows.end);

    // The last row always mirrors the one above it, whatever the span.
    const size_t rowBytes = static_cast<size_t>(g.width) * kBytesPerPixel;
    std::memcpy(PixelAt(g, 0, g.height - 1), PixelAt(g, 0, g.height - 2), rowBytes);
}

// Size of the image scaled into the frame: the longer source side fills the frame,
// the other frame side takes the source's proportion, rounded.
void ScaledSize(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t frameWidth,
                uint32_t frameHeight, uint32_t *scaledWidth, uint32_t *scaledHeight) {
    *scaledWidth = frameWidth;
    *scaledHeight = frameHeight;
    if (sourceWidth > sourceHeight)
        *scaledHeight = static_cast<uint32_t>(static_cast<double>(sourceHeight) / sourceWidth *
                                                  frameHeight + 0.5);
    else if (sourceHeight > sourceWidth)
        *scaledWidth = static_cast<uint32_t>(static_cast<double>(sourceWidth) / sourceHeight *
                                                 frameWidth + 0.5);
}

}  // namespace

extern "C" VELMORA_API Result ResizeBilinearRegion(const Image32 *source, uint32_t sourceWidth,
                                                   uint32_t sourceHeight, Image32 *destination,
                                                   uint32_t destinationWidth,
                                                   uint32_t destinationHeight,
                                                   const ResizeRect *rect) {
    return Guarded([&]() -> Result {
        if (source == nullptr) return 0;
        if (sourceWidth < kRegionMinSide || sourceWidth > kRegionMaxSide) return 0;
        if (sourceHeight > kRegionMaxSide || sourceHeight < kRegionMinSide) return 0;
        if (destinationWidth > kRegionMaxSide || destinationHeight > kRegionMaxSide) return 0;
        if (destinationWidth < kRegionMinSide || destinationHeight < kRegionMinSide) return 0;
        if (destination == nullptr) return 0;
        const RegionGeometry geometry{
            source,
            sourceWidth,
            sourceHeight,
            destination,
            destinationWidth,
            destinationHeight,
            static_cast<float>(sourceWidth) / static_cast<float>(destinationWidth),
            static_cast<float>(sourceHeight) / static_cast<float>(destinationHeight),
        };
        ResampleRegion(geometry, rect);
        return 1;
    });
}

extern "C" VELMORA_API Result ResizeToFit(const Image32 *source, uint32_t sourceWidth,
                                          uint32_t sourceHeight, Image32 *frame,
                                          uint32_t frameWidth, uint32_t frameHeight) {
    return Guarded([&]() -> Result {
        if (frame == nullptr) return 0;
        uint32_t scaledWidth = 0;
        uint32_t scaledHeight = 0;
        ScaledSize(sourceWidth, sourceHeight, frameWidth, frameHeight, &scaledWidth,
                   &scaledHeight);
        // The resampling below rejects these sizes anyway; failing first spares an
        // allocation that may be enormous.
        if (!IsRegionSide(scaledWidth) || !IsRegionSide(scaledHeight)) return 0;

        const size_t scaledRowBytes = size_t{scaledWidth} * kBytesPerPixel;
        const auto scratch = std::make_unique<uint8_t[]>(scaledRowBytes * scaledHeight);
        if (ResizeBilinearRegion(source, sourceWidth, sourceHeight, scratch.get(), scaledWidth,
                                 scaledHeight, nullptr) == 0)
            return 0;

        const size_t frameRowBytes = size_t{frameWidth} * kBytesPerPixel;
        if (sourceWidth > sourceHeight) {
            // Scaled width equals frame width: whole rows, bars above and below.
            const size_t top = (frameHeight - scaledHeight) / 2;
            for (size_t y = 0; y < frameHeight; ++y) {
                uint8_t *row = frame + y * frameRowBytes;
                if (y < top || y >= top + scaledHeight)
                    std::memset(row, 0, frameRowBytes);
                else
                    std::memcpy(row, scratch.get() + (y - top) * scaledRowBytes, frameRowBytes);
            }
        } else if (sourceHeight > sourceWidth) {
            // Scaled height equals frame height: bars at the left and right.
            std::memset(frame, 0, frameRowBytes * frameHeight);
            const size_t left = (frameWidth - scaledWidth) / 2;
            for (size_t y = 0; y < frameHeight; ++y)
                std::memcpy(frame + y * frameRowBytes + left * kBytesPerPixel,
                            scratch.get() + y * scaledRowBytes, scaledRowBytes);
        } else {
            std::memcpy(frame, scratch.get(), scaledRowBytes * scaledHeight);
        }
        return 1;
    });
}
