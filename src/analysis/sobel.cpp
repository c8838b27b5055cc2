// ComputeSobelGradients: the dx, dy and rounded magnitude planes of a Gray8 image
// from the 3 x 3 Sobel kernels. dx grows to the right, dy downward; the one-pixel
// frame of every plane is 0. Canny and the radial edge search build on these planes.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "frame/export.h"
#include "frame/numeric.h"

namespace velmora {
namespace {

// Right column of each 3 x 3 window minus its left column, weights 1, 2, 1.
void HorizontalDerivativeRows(const uint8_t *pixels, size_t width, size_t height,
                              int32_t *dx) {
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
void VerticalDerivativeRows(const uint8_t *pixels, size_t width, size_t height,
                            int32_t *dy) {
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

// |dx| and |dy| never exceed 1020, so both squares are exact in int32; the sum and
// the square root are taken in double and the length is rounded half up.
void MagnitudeEntries(const int32_t *dx, const int32_t *dy, size_t count,
                      int32_t *magnitude) {
    for (size_t i = 0; i < count; ++i) {
        const int32_t gx = dx[i];
        const int32_t gy = dy[i];
        const double sum = static_cast<double>(gx * gx) + static_cast<double>(gy * gy);
        magnitude[i] = RoundToInt(std::sqrt(sum));
    }
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result ComputeSobelGradients(const Gray8 *pixels, int32_t width,
                                                    int32_t height, IntPlane *dx, IntPlane *dy,
                                                    IntPlane *magnitude) {
    return Guarded([&]() -> Result {
        if (dx == nullptr || dy == nullptr || magnitude == nullptr) return 0;
        if (pixels == nullptr || width <= 0 || height <= 0) return 0;
        const size_t count = PixelCount(width, height);
        const auto w = static_cast<size_t>(width);
        const auto h = static_cast<size_t>(height);
        // Clear, then dx, then dy, then the magnitude, each over the whole plane.
        std::fill_n(dx, count, 0);
        std::fill_n(dy, count, 0);
        std::fill_n(magnitude, count, 0);
        HorizontalDerivativeRows(pixels, w, h, dx);
        VerticalDerivativeRows(pixels, w, h, dy);
        MagnitudeEntries(dx, dy, count, magnitude);
        return 1;
    });
}
