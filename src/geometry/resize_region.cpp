// ResizeBilinearRegion: single-precision bilinear resampling of blue, green and red,
// optionally limited to a destination rectangle. ResizeToFit: the same resampling,
// centred in a fixed frame between black bars.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"
#include "geometry/resize_region_kernels.h"

namespace velmora {

// The literal steps for one block: for every pixel the four weights, then the sum
// lower-left, upper-left, upper-right, lower-right in single precision, truncated,
// low byte stored; alpha is not written.
void InterpolateRegionRowsPlain(const RegionGeometry &g, int64_t rowBegin, int64_t rowEnd,
                                int64_t begin, int64_t end) {
    const int64_t lastColumn = g.sourceWidth - 1;
    const int64_t lastRow = g.sourceHeight - 1;
    const auto sample = [&](int64_t x, int64_t y, size_t c) -> float {
        const size_t index =
            static_cast<size_t>(std::min(y, lastRow)) * static_cast<size_t>(g.sourceWidth) +
            static_cast<size_t>(std::min(x, lastColumn));
        return static_cast<float>(g.source[index * kBytesPerPixel + c]);
    };
    float py = static_cast<float>(rowBegin) * g.scaleY;
    for (int64_t y = rowBegin; y < rowEnd; ++y, py += g.scaleY) {
        const int64_t iy = static_cast<int64_t>(py);
        const float fracY = py - static_cast<float>(iy);
        float px = static_cast<float>(begin) * g.scaleX;
        for (int64_t x = begin; x < end; ++x, px += g.scaleX) {
            const int64_t ix = static_cast<int64_t>(px);
            const float fracX = px - static_cast<float>(ix);
            const float weightUpperLeft = (1.0f - fracY) * (1.0f - fracX);
            const float weightUpperRight = (1.0f - fracY) * fracX;
            const float weightLowerLeft = (1.0f - fracX) * fracY;
            const float weightLowerRight = fracY * fracX;
            uint8_t *out = g.destination + (static_cast<size_t>(y) * static_cast<size_t>(g.width) +
                                            static_cast<size_t>(x)) *
                                               kBytesPerPixel;
            for (size_t c = kBlue; c <= kRed; ++c) {
                const float sum = ((sample(ix, iy + 1, c) * weightLowerLeft +
                                    sample(ix, iy, c) * weightUpperLeft) +
                                   sample(ix + 1, iy, c) * weightUpperRight) +
                                  sample(ix + 1, iy + 1, c) * weightLowerRight;
                out[c] = LowByte(static_cast<int64_t>(sum));
            }
            if (g.alphaCleared) out[kAlpha] = 0;
        }
    }
}

}  // namespace velmora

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

uint8_t *PixelAt(const RegionGeometry &g, int64_t x, int64_t y) {
    return g.destination +
           (static_cast<size_t>(y) * static_cast<size_t>(g.width) + static_cast<size_t>(x)) *
               kBytesPerPixel;
}

const KernelTable<RegionRowsKernel> kRegionRows = {
    .plain = InterpolateRegionRowsPlain,
    .sse2 = VELMORA_SSE2_KERNEL(InterpolateRegionRowsSse2),
    .avx2 = VELMORA_AVX2_KERNEL(InterpolateRegionRowsAvx2),
};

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
        SelectKernel(kRegionRows)(g, rows.begin, rowsEnd, columns.begin, columnsEnd);
        for (int64_t y = rows.begin; y < rowsEnd; ++y) {
            // After each row the pixel at the column end repeats the one before it.
            // The pull-back keeps the column end below the width; a column end of 0
            // or less has no pixel before it and copies nothing.
            if (columnsEnd >= 1)
                std::memcpy(PixelAt(g, columnsEnd, y), PixelAt(g, columnsEnd - 1, y),
                            kBytesPerPixel);
            RepeatLeftNeighbour(g, y, std::max(columns.begin, columnsEnd + 1), columns.end);
        }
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
        *scaledHeight = static_cast<uint32_t>(
            static_cast<double>(sourceHeight) / sourceWidth * frameHeight + 0.5);
    else if (sourceHeight > sourceWidth)
        *scaledWidth = static_cast<uint32_t>(
            static_cast<double>(sourceWidth) / sourceHeight * frameWidth + 0.5);
}

// The checks of ResizeBilinearRegion, in their order.
bool RegionArgumentsValid(const Image32 *source, uint32_t sourceWidth, uint32_t sourceHeight,
                          const Image32 *destination, uint32_t destinationWidth,
                          uint32_t destinationHeight) {
    if (source == nullptr) return false;
    if (sourceWidth < kRegionMinSide || sourceWidth > kRegionMaxSide) return false;
    if (sourceHeight > kRegionMaxSide || sourceHeight < kRegionMinSide) return false;
    if (destinationWidth > kRegionMaxSide || destinationHeight > kRegionMaxSide) return false;
    if (destinationWidth < kRegionMinSide || destinationHeight < kRegionMinSide) return false;
    return destination != nullptr;
}

RegionGeometry Geometry(const Image32 *source, uint32_t sourceWidth, uint32_t sourceHeight,
                        Image32 *destination, uint32_t destinationWidth,
                        uint32_t destinationHeight) {
    return {source,
            sourceWidth,
            sourceHeight,
            destination,
            destinationWidth,
            destinationHeight,
            static_cast<float>(sourceWidth) / static_cast<float>(destinationWidth),
            static_cast<float>(sourceHeight) / static_cast<float>(destinationHeight)};
}

// The literal steps: resample into a zeroed scratch image, then place it in the
// frame between black bars.
Result FitThroughScratch(const Image32 *source, uint32_t sourceWidth, uint32_t sourceHeight,
                         Image32 *frame, uint32_t frameWidth, uint32_t frameHeight,
                         uint32_t scaledWidth, uint32_t scaledHeight) {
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
}

// The scratch image the literal steps allocate, allocated here too by the paths that
// resample straight into the frame and left unused (and untouched, so the pages of a
// large one are never faulted in): where it cannot be had, such a path fails as the
// literal steps do, with 0 and the frame untouched. Called as a function, since a
// compiler may drop the allocation of a new-expression whose memory is never used.
struct ScratchRelease {
    void operator()(void *block) const { ::operator delete[](block); }
};
std::unique_ptr<void, ScratchRelease> UnusedScratch(uint32_t scaledWidth, uint32_t scaledHeight) {
    return std::unique_ptr<void, ScratchRelease>(
        ::operator new[](size_t{scaledWidth} * kBytesPerPixel * scaledHeight));
}

// A landscape or square source fills whole rows of the frame (the scaled width is the
// frame width), so the rows of the scaled image lie in the frame as they would in the
// scratch: the frame is zeroed and resampled into directly. That gives the bytes of
// the scratch path, since the resampling writes exactly what it writes into the
// zeroed scratch; its checks and the scratch's allocation come first, so that a failing
// call leaves the frame untouched as before.
Result FitWithoutScratch(const Image32 *source, uint32_t sourceWidth, uint32_t sourceHeight,
                         Image32 *frame, uint32_t frameWidth, uint32_t frameHeight,
                         uint32_t scaledHeight) {
    if (!RegionArgumentsValid(source, sourceWidth, sourceHeight, frame, frameWidth, scaledHeight))
        return 0;
    const auto scratch = UnusedScratch(frameWidth, scaledHeight);
    const size_t frameRowBytes = size_t{frameWidth} * kBytesPerPixel;
    std::memset(frame, 0, frameRowBytes * frameHeight);
    const size_t top = (frameHeight - scaledHeight) / 2;
    ResampleRegion(Geometry(source, sourceWidth, sourceHeight, frame + top * frameRowBytes,
                            frameWidth, scaledHeight),
                   nullptr);
    return 1;
}

// As FitWithoutScratch, zeroing only the bars. A whole-destination resampling writes
// every pixel of the scaled image: the interpolated ones blue, green and red, the
// columns and rows past the pull-back all four bytes, copied from pixels it wrote.
// What it reads back of the zeroed area is only the alpha of the interpolated pixels,
// 0; told so, it writes that 0 itself, and the area needs no zeroing of its own.
Result FitZeroingBars(const Image32 *source, uint32_t sourceWidth, uint32_t sourceHeight,
                      Image32 *frame, uint32_t frameWidth, uint32_t frameHeight,
                      uint32_t scaledHeight) {
    if (!RegionArgumentsValid(source, sourceWidth, sourceHeight, frame, frameWidth, scaledHeight))
        return 0;
    const auto scratch = UnusedScratch(frameWidth, scaledHeight);
    const size_t frameRowBytes = size_t{frameWidth} * kBytesPerPixel;
    const size_t top = (frameHeight - scaledHeight) / 2;
    std::memset(frame, 0, frameRowBytes * top);
    std::memset(frame + (top + scaledHeight) * frameRowBytes, 0,
                frameRowBytes * (frameHeight - top - scaledHeight));
    RegionGeometry g = Geometry(source, sourceWidth, sourceHeight, frame + top * frameRowBytes,
                                frameWidth, scaledHeight);
    g.alphaCleared = true;
    ResampleRegion(g, nullptr);
    return 1;
}

// Straight into the frame where the source is at least as wide as it is tall, through
// the scratch image otherwise.
Result FitWithoutScratchWhereWide(const Image32 *source, uint32_t sourceWidth,
                                  uint32_t sourceHeight, Image32 *frame, uint32_t frameWidth,
                                  uint32_t frameHeight, uint32_t scaledWidth,
                                  uint32_t scaledHeight) {
    if (sourceWidth >= sourceHeight)
        return FitWithoutScratch(source, sourceWidth, sourceHeight, frame, frameWidth, frameHeight,
                                 scaledHeight);
    return FitThroughScratch(source, sourceWidth, sourceHeight, frame, frameWidth, frameHeight,
                             scaledWidth, scaledHeight);
}

using FitPath = Result (*)(const Image32 *source, uint32_t sourceWidth, uint32_t sourceHeight,
                           Image32 *frame, uint32_t frameWidth, uint32_t frameHeight,
                           uint32_t scaledWidth, uint32_t scaledHeight);

// Straight into the frame with only the bars zeroed where the source is at least as
// wide as it is tall, through the scratch image otherwise.
Result FitZeroingBarsWhereWide(const Image32 *source, uint32_t sourceWidth, uint32_t sourceHeight,
                               Image32 *frame, uint32_t frameWidth, uint32_t frameHeight,
                               uint32_t scaledWidth, uint32_t scaledHeight) {
    if (sourceWidth >= sourceHeight)
        return FitZeroingBars(source, sourceWidth, sourceHeight, frame, frameWidth, frameHeight,
                              scaledHeight);
    return FitThroughScratch(source, sourceWidth, sourceHeight, frame, frameWidth, frameHeight,
                             scaledWidth, scaledHeight);
}

const KernelTable<FitPath> kFitPaths = {
    .plain = FitThroughScratch,
    .portable = FitWithoutScratchWhereWide,
    .sse2 = FitZeroingBarsWhereWide,
};

}  // namespace

extern "C" VELMORA_API Result ResizeBilinearRegion(const Image32 *source, uint32_t sourceWidth,
                                                   uint32_t sourceHeight, Image32 *destination,
                                                   uint32_t destinationWidth,
                                                   uint32_t destinationHeight,
                                                   const ResizeRect *rect) {
    return Guarded([&]() -> Result {
        if (!RegionArgumentsValid(source, sourceWidth, sourceHeight, destination, destinationWidth,
                                  destinationHeight))
            return 0;
        ResampleRegion(Geometry(source, sourceWidth, sourceHeight, destination, destinationWidth,
                                destinationHeight),
                       rect);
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
        ScaledSize(sourceWidth, sourceHeight, frameWidth, frameHeight, &scaledWidth, &scaledHeight);
        // The resampling below rejects these sizes anyway; failing first spares an
        // allocation that may be enormous.
        if (!IsRegionSide(scaledWidth) || !IsRegionSide(scaledHeight)) return 0;
        return SelectKernel(kFitPaths)(source, sourceWidth, sourceHeight, frame, frameWidth,
                                       frameHeight, scaledWidth, scaledHeight);
    });
}
