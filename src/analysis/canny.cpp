// DetectEdgesCanny: Sobel planes, non-maximum suppression into a 128/0 candidate map,
// then hysteresis tracing into the final 255/0 edge map, all over the image itself.
#include <algorithm>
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

// Whether the magnitude at index i of a plane with rows of `width` values is a
// candidate: above 0 and at least both interpolated neighbours along its gradient
// (gx, gy); y grows downward. Written without branches, since the gradient's
// direction changes from pixel to pixel and branches on it mispredict:
// - the blend factor is min / max of |gx| and |gy|, which is |gx| / |gy| when the
//   gradient is steep (|gy| > |gx|) and |gy| / |gx| otherwise;
// - the neighbours behind the point mirror those ahead of it, so one adjacent and
//   one diagonal offset serve both sides;
// - with no gradient at all the blend would be 0 / 0 and no comparison could hold,
//   so the divisor is made 1 and the result is masked instead.
inline bool IsCandidate(const int32_t *magnitude, size_t i, ptrdiff_t width, int32_t gx,
                        int32_t gy) {
    const int32_t ax = gx < 0 ? -gx : gx;
    const int32_t ay = gy < 0 ? -gy : gy;
    const bool steep = ay > ax;
    const bool agree = int64_t{gx} * int64_t{gy} > 0;
    const ptrdiff_t adjacent = steep ? -width : 1;
    const ptrdiff_t diagonal = steep ? (agree ? -width - 1 : -width + 1)
                                     : (agree ? width + 1 : -width + 1);
    const int32_t larger = std::max(ax, ay);
    const bool hasGradient = larger != 0;
    const double t = static_cast<double>(std::min(ax, ay)) /
                     static_cast<double>(hasGradient ? larger : 1);
    const int32_t *m = magnitude + i;
    const double a = Interpolated(t, m[adjacent], m[diagonal]);
    const double b = Interpolated(t, m[-adjacent], m[-diagonal]);
    const double md = static_cast<double>(*m);
    return (*m != 0) & hasGradient & (md >= a) & (md >= b);
}

// The frame columns are written without a test per pixel; only the interior is
// examined.
void SuppressRow(const int32_t *magnitude, const int32_t *dx, const int32_t *dy, size_t width,
                 size_t y, uint8_t *out) {
    const size_t rowStart = y * width;
    const auto frame = static_cast<size_t>(kCannyFrame);
    for (size_t x = 0; x < frame; ++x) out[x] = kCannyNotCandidate;
    for (size_t x = frame; x < width - frame; ++x) {
        const size_t i = rowStart + x;
        const bool candidate =
            IsCandidate(magnitude, i, static_cast<ptrdiff_t>(width), dx[i], dy[i]);
        out[x] = candidate ? kCannyCandidate : kCannyNotCandidate;
    }
    for (size_t x = width - frame; x < width; ++x) out[x] = kCannyNotCandidate;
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
