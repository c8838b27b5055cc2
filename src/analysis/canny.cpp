// DetectEdgesCanny: Sobel planes, non-maximum suppression into a 128/0 candidate map,
// then hysteresis tracing into the final 255/0 edge map, all over the image itself.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "analysis/canny_stages.h"
#include "frame/export.h"
#include "frame/numeric.h"

namespace velmora {
namespace {

// The magnitude at the point one pixel along the gradient, or against it: a blend of
// the neighbour in the dominant direction and the diagonal one the gradient leans to.
inline double Interpolated(double t, int32_t adjacent, int32_t diagonal) {
    return (1.0 - t) * static_cast<double>(adjacent) + t * static_cast<double>(diagonal);
}

// Whether the magnitude at column x of the rows (above, row, below) is at least both
// interpolated neighbours along its gradient (gx, gy). y grows downward.
bool IsLocalMaximum(const int32_t *above, const int32_t *row, const int32_t *below, size_t x,
                    int32_t gx, int32_t gy) {
    const int32_t m = row[x];
    const int32_t ax = gx < 0 ? -gx : gx;
    const int32_t ay = gy < 0 ? -gy : gy;
    const bool agree = (gx > 0 && gy > 0) || (gx < 0 && gy < 0);
    double a = 0.0;
    double b = 0.0;
    if (ay > ax) {
        const double t = static_cast<double>(ax) / static_cast<double>(ay);
        a = Interpolated(t, above[x], agree ? above[x - 1] : above[x + 1]);
        b = Interpolated(t, below[x], agree ? below[x + 1] : below[x - 1]);
    } else {
        // A Sobel magnitude above 0 implies ax > 0 here; with no gradient at all the
        // blend would be 0 / 0 and no neighbour comparison could hold.
        if (ax == 0) return false;
        const double t = static_cast<double>(ay) / static_cast<double>(ax);
        a = Interpolated(t, row[x + 1], agree ? below[x + 1] : above[x + 1]);
        b = Interpolated(t, row[x - 1], agree ? above[x - 1] : below[x - 1]);
    }
    const double md = static_cast<double>(m);
    return md >= a && md >= b;
}

void SuppressRow(const int32_t *magnitude, const int32_t *dx, const int32_t *dy, size_t width,
                 size_t y, uint8_t *out) {
    const int32_t *row = magnitude + y * width;
    const int32_t *above = row - width;
    const int32_t *below = row + width;
    const int32_t *gxRow = dx + y * width;
    const int32_t *gyRow = dy + y * width;
    const auto frame = static_cast<size_t>(kCannyFrame);
    for (size_t x = 0; x < width; ++x) {
        const bool inside = x >= frame && x < width - frame;
        const bool candidate =
            inside && row[x] != 0 && IsLocalMaximum(above, row, below, x, gxRow[x], gyRow[x]);
        out[x] = candidate ? kCannyCandidate : kCannyNotCandidate;
    }
}

}  // namespace

Result SuppressNonMaxima(const IntPlane *magnitude, const IntPlane *dx, const IntPlane *dy,
                         Gray8 *image, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 1;
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    const auto frame = static_cast<size_t>(kCannyFrame);
    // Below 2 * 5 + 1 pixels on a side the frame covers everything.
    const bool hasInterior = w > 2 * frame && h > 2 * frame;
    for (size_t y = 0; y < h; ++y) {
        uint8_t *out = image + y * w;
        if (!hasInterior || y < frame || y >= h - frame) {
            for (size_t x = 0; x < w; ++x) out[x] = kCannyNotCandidate;
            continue;
        }
        SuppressRow(magnitude, dx, dy, w, y, out);
    }
    return 1;
}

}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result DetectEdgesCanny(Gray8 *image, int32_t width, int32_t height,
                                               int32_t highFloor, double highRatio,
                                               double lowRatio) {
    return Guarded([&]() -> Result {
        if (image == nullptr || width <= 0 || height <= 0) return 0;
        // The planes are sized by a 32-bit pixel count: larger images fail before
        // anything is allocated or written.
        int32_t count = 0;
        if (!PixelCountAsInt32(width, height, &count)) return 0;
        const auto entries = static_cast<size_t>(count);
        // Not zeroed here: the Sobel call clears all three planes itself.
        const auto dx = std::make_unique_for_overwrite<IntPlane[]>(entries);
        const auto dy = std::make_unique_for_overwrite<IntPlane[]>(entries);
        const auto magnitude = std::make_unique_for_overwrite<IntPlane[]>(entries);

        if (ComputeSobelGradients(image, width, height, dx.get(), dy.get(), magnitude.get()) == 0)
            return 0;
        if (SuppressNonMaxima(magnitude.get(), dx.get(), dy.get(), image, width, height) == 0)
            return 0;
        // The ratios are compared only after suppression: when the low ratio is the
        // larger, the image keeps the candidate map.
        if (lowRatio > highRatio) return 0;
        return TraceEdgesHysteresis(magnitude.get(), image, width, height, highFloor, lowRatio,
                                    highRatio);
    });
}
