// ComputeSobelGradients: the dx, dy and rounded magnitude planes of a Gray8 image
// from the 3 x 3 Sobel kernels. dx grows to the right, dy downward; the one-pixel
// frame of every plane is 0. Canny and the radial edge search build on these planes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "analysis/sobel_magnitude.h"
#include "frame/export.h"
#include "frame/numeric.h"

namespace velmora {
namespace {

// Right column of each 3 x 3 window minus its left column, weights 1, 2, 1.
void HorizontalDerivativeRows(const uint8_t *pixels, size_t width, size_t height, int32_t *dx) {
    for (size_t y = 1; y + 1 < height; ++y) {
        const uint8_t *above = pixels + (y - 1) * width;
        const uint8_t *row = above + width;
        const uint8_t *below = row + width;
        int32_t *out = dx + y * width;
        for (size_t x = 1; x + 1 < width; ++x) {
            const int32_t right = above[x + 1] + 2 * row[x + 1] + below[x + 1];
            const int32_t left = above[x - 1] + 2 * row[x - 1] + below[x - 1];
            out[x] = right - left;
        }
    }
}

// Lower row of each 3 x 3 window minus its upper row, weights 1, 2, 1.
void VerticalDerivativeRows(const uint8_t *pixels, size_t width, size_t height, int32_t *dy) {
    for (size_t y = 1; y + 1 < height; ++y) {
        const uint8_t *above = pixels + (y - 1) * width;
        const uint8_t *below = above + 2 * width;
        int32_t *out = dy + y * width;
        for (size_t x = 1; x + 1 < width; ++x) {
            const int32_t lower = below[x - 1] + 2 * below[x] + below[x + 1];
            const int32_t upper = above[x - 1] + 2 * above[x] + above[x + 1];
            out[x] = lower - upper;
        }
    }
}

// |dx| and |dy| never exceed 1020 when the planes are the caller's own, so the squares
// are those of int32; they are formed in 64 bits so that planes which overlap the
// image or each other cannot overflow them. The sum and the square root are taken in
// double and the length is rounded half up.
void MagnitudeEntries(const int32_t *dx, const int32_t *dy, size_t count, int32_t *magnitude) {
    for (size_t i = 0; i < count; ++i) {
        const int32_t gx = dx[i];
        const int32_t gy = dy[i];
        const double sum =
            static_cast<double>(int64_t{gx} * gx) + static_cast<double>(int64_t{gy} * gy);
        magnitude[i] = RoundToInt(std::sqrt(sum));
    }
}

// With buffers that do not overlap, the order of the writes cannot change any value.
bool Disjoint(const void *a, size_t aBytes, const void *b, size_t bBytes) {
    const auto first = reinterpret_cast<uintptr_t>(a);
    const auto second = reinterpret_cast<uintptr_t>(b);
    return first + aBytes <= second || second + bBytes <= first;
}

bool BuffersDisjoint(const uint8_t *pixels, const int32_t *dx, const int32_t *dy,
                     const int32_t *magnitude, size_t count) {
    const size_t planeBytes = count * sizeof(int32_t);
    return Disjoint(pixels, count, dx, planeBytes) && Disjoint(pixels, count, dy, planeBytes) &&
           Disjoint(pixels, count, magnitude, planeBytes) &&
           Disjoint(dx, planeBytes, dy, planeBytes) &&
           Disjoint(dx, planeBytes, magnitude, planeBytes) &&
           Disjoint(dy, planeBytes, magnitude, planeBytes);
}

}  // namespace

void SobelMagnitudeRowPlain(const int32_t *dx, const int32_t *dy, size_t count,
                            int32_t *magnitude) {
    MagnitudeEntries(dx, dy, count, magnitude);
}

namespace {

const KernelTable<SobelMagnitudeKernel> kMagnitudeRows = {
    .plain = SobelMagnitudeRowPlain,
    .sse2 = VELMORA_SSE2_KERNEL(SobelMagnitudeRowSse2),
    .avx2 = VELMORA_AVX2_KERNEL(SobelMagnitudeRowAvx2),
};

}  // namespace

void SobelMagnitudeRow(const int32_t *dx, const int32_t *dy, size_t count, int32_t *magnitude) {
    SelectKernel(kMagnitudeRows)(dx, dy, count, magnitude);
}

void SobelDerivativesPortable(const uint8_t *above, const uint8_t *row, const uint8_t *below,
                              size_t begin, size_t end, int32_t *rowDx, int32_t *rowDy) {
    for (size_t x = begin; x < end; ++x) {
        const int32_t right = above[x + 1] + 2 * row[x + 1] + below[x + 1];
        const int32_t left = above[x - 1] + 2 * row[x - 1] + below[x - 1];
        rowDx[x] = right - left;
        const int32_t lower = below[x - 1] + 2 * below[x] + below[x + 1];
        const int32_t upper = above[x - 1] + 2 * above[x] + above[x + 1];
        rowDy[x] = lower - upper;
    }
}

namespace {

const KernelTable<SobelDerivativesKernel> kDerivativeRows = {
    .plain = SobelDerivativesPortable,
    .avx2 = VELMORA_AVX2_KERNEL(SobelDerivativesAvx2),
};

}  // namespace

void SobelGradientRow(const uint8_t *pixels, size_t width, size_t height, size_t y, int32_t *rowDx,
                      int32_t *rowDy, int32_t *rowMagnitude) {
    if (y == 0 || y + 1 >= height || width < 3) {
        std::fill_n(rowDx, width, 0);
        std::fill_n(rowDy, width, 0);
        std::fill_n(rowMagnitude, width, 0);
        return;
    }
    rowDx[0] = rowDx[width - 1] = 0;
    rowDy[0] = rowDy[width - 1] = 0;
    const uint8_t *above = pixels + (y - 1) * width;
    const uint8_t *row = above + width;
    const uint8_t *below = row + width;
    SelectKernel(kDerivativeRows)(above, row, below, 1, width - 1, rowDx, rowDy);
    SobelMagnitudeRow(rowDx, rowDy, width, rowMagnitude);
}

namespace {

// The fast path: the steps of GradientPlanes one row at a time, for buffers that do not
// overlap, so each plane entry is written once and the row stays in cache between
// the steps.
void GradientRows(const uint8_t *pixels, size_t width, size_t height, int32_t *dx, int32_t *dy,
                  int32_t *magnitude) {
    for (size_t y = 0; y < height; ++y)
        SobelGradientRow(pixels, width, height, y, dx + y * width, dy + y * width,
                         magnitude + y * width);
}

// The plain path: clear, then dx, then dy, then the magnitude, each over the whole
// plane.
void GradientPlanes(const uint8_t *pixels, size_t width, size_t height, int32_t *dx, int32_t *dy,
                    int32_t *magnitude) {
    const size_t count = width * height;
    std::fill_n(dx, count, 0);
    std::fill_n(dy, count, 0);
    std::fill_n(magnitude, count, 0);
    HorizontalDerivativeRows(pixels, width, height, dx);
    VerticalDerivativeRows(pixels, width, height, dy);
    MagnitudeEntries(dx, dy, count, magnitude);
}

// Row by row where no buffer overlaps another; overlapping buffers take the plain
// order of whole planes, which decides what each overlapping entry ends as.
void GradientRowsWhereDisjoint(const uint8_t *pixels, size_t width, size_t height, int32_t *dx,
                               int32_t *dy, int32_t *magnitude) {
    if (BuffersDisjoint(pixels, dx, dy, magnitude, width * height))
        GradientRows(pixels, width, height, dx, dy, magnitude);
    else
        GradientPlanes(pixels, width, height, dx, dy, magnitude);
}

using GradientPath = void (*)(const uint8_t *pixels, size_t width, size_t height, int32_t *dx,
                              int32_t *dy, int32_t *magnitude);

const KernelTable<GradientPath> kGradientPaths = {
    .plain = GradientPlanes,
    .portable = GradientRowsWhereDisjoint,
};

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result ComputeSobelGradients(const Gray8 *pixels, int32_t width,
                                                    int32_t height, IntPlane *dx, IntPlane *dy,
                                                    IntPlane *magnitude) {
    return Guarded([&]() -> Result {
        if (dx == nullptr || dy == nullptr || magnitude == nullptr) return 0;
        if (pixels == nullptr || width <= 0 || height <= 0) return 0;
        SelectKernel(kGradientPaths)(pixels, static_cast<size_t>(width),
                                     static_cast<size_t>(height), dx, dy, magnitude);
        return 1;
    });
}
