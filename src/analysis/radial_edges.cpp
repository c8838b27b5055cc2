// FindRadialEdges: samples the outline of a blob inside a region of a Gray8 image.
// The centroid of the bright pixels (after an automatic two-level threshold of a copy)
// is the origin of count rays at equal angles; on each ray the point of greatest Sobel
// magnitude of the caller's image inside the region is the answer.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/scratch.h"
#include "frame/tharnic_imports.h"

namespace velmora {
namespace {

constexpr int32_t kMinimumRays = 3;
constexpr double kOctantOfPi = 0.25;  // q = pi / 4 bounds the octants of the step table

// Columns first .. last and rows first .. last. The centroid reads the half-open
// ranges (last excluded), the rays the closed ones.
struct Region {
    int32_t xFirst, xLast, yFirst, yLast;

    bool ContainsClosed(int32_t x, int32_t y) const {
        return x >= xFirst && x <= xLast && y >= yFirst && y <= yLast;
    }
};

struct GridPoint {
    int32_t x;
    int32_t y;
};

// (first + last) / 2 with integer division, summed in 64 bits: on an image wider or
// taller than 2^30 the int32 sum would wrap and name a point outside the image.
int32_t Midpoint(int32_t first, int32_t last) {
    return static_cast<int32_t>((int64_t{first} + last) / 2);
}

// Centroid of the nonzero bytes of the half-open region, rounded; the region's centre
// (integer division) when it holds none.
GridPoint Centroid(const uint8_t *binary, size_t width, const Region &r) {
    uint64_t count = 0;
    double xSum = 0.0;
    double ySum = 0.0;
    for (int32_t y = r.yFirst; y < r.yLast; ++y) {
        const uint8_t *row = binary + static_cast<size_t>(y) * width;
        for (int32_t x = r.xFirst; x < r.xLast; ++x)
            if (row[x] != 0) {
                xSum += static_cast<double>(x);
                ySum += static_cast<double>(y);
                ++count;
            }
    }
    if (count == 0) return {Midpoint(r.xFirst, r.xLast), Midpoint(r.yFirst, r.yLast)};
    const auto n = static_cast<double>(count);
    return {RoundToInt(xSum / n), RoundToInt(ySum / n)};
}

struct Step {
    double x;
    double y;
};

// One pixel along the dominant axis, the slope along the other.
Step RayStep(double angle, double q) {
    if (angle > q && angle <= q * 3.0) return {1.0 / std::tan(angle), 1.0};
    if (angle > q * 3.0 && angle <= q * 5.0) return {-1.0, -std::tan(angle)};
    if (angle > q * 5.0 && angle <= q * 7.0) return {-1.0 / std::tan(angle), -1.0};
    return {1.0, std::tan(angle)};
}

// Walks from the centre until the grid point leaves the closed region; a later point
// with an equal magnitude wins, so ties move outward.
GridPoint StrongestOnRay(const int32_t *magnitude, size_t width, const Region &r, GridPoint centre,
                         Step step) {
    const auto at = [&](int32_t x, int32_t y) {
        return magnitude[static_cast<size_t>(y) * width + static_cast<size_t>(x)];
    };
    double fx = centre.x;
    double fy = centre.y;
    int32_t ix = centre.x;
    int32_t iy = centre.y;
    int32_t best = at(ix, iy);
    GridPoint answer = centre;
    do {
        if (at(ix, iy) >= best) {
            best = at(ix, iy);
            answer = {ix, iy};
        }
        fx += step.x;
        fy += step.y;
        ix = RoundToInt(fx);
        iy = RoundToInt(fy);
    } while (r.ContainsClosed(ix, iy));
    return answer;
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result FindRadialEdges(const Gray8 *pixels, int32_t width, int32_t height,
                                              int32_t *xs, int32_t *ys, int32_t count,
                                              int32_t xStart, int32_t xEnd, int32_t yFirst,
                                              int32_t yLast) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || width <= 0 || height <= 0) return 0;
        if (xs == nullptr || ys == nullptr || count < kMinimumRays) return 0;
        if (xStart < 0 || xStart >= width || xEnd < 0 || xEnd >= width) return 0;
        if (yLast < 0 || yLast >= height || yFirst < 0) return 0;
        if (xStart >= xEnd || yFirst >= yLast) return 0;
        const Region region{xStart, xEnd, yFirst, yLast};

        const size_t pixelCount = PixelCount(width, height);
        size_t planeBytes = 0;
        if (!CheckedBytes(pixelCount, 3 * sizeof(int32_t), &planeBytes)) return 0;
        const auto w = static_cast<size_t>(width);

        GridPoint centre{};
        {
            const auto binary = std::make_unique_for_overwrite<uint8_t[]>(pixelCount);
            std::copy_n(pixels, pixelCount, binary.get());
            if (ThresholdGrayAuto(binary.get(), width, height, 0, 1) == 0) return 0;
            centre = Centroid(binary.get(), w, region);
        }

        const LargeScratch<int32_t> planes(3 * pixelCount);
        int32_t *dx = planes.get();
        int32_t *dy = dx + pixelCount;
        int32_t *magnitude = dy + pixelCount;
        if (ComputeSobelGradients(pixels, width, height, dx, dy, magnitude) == 0) return 0;

        const double q = TharnicPi * kOctantOfPi;
        const double angleStep = (TharnicPi * 2.0) / static_cast<double>(count);
        double angle = 0.0;
        // Nothing fails once the rays start, so each answer goes straight to the caller.
        for (int32_t k = 0; k < count; ++k, angle += angleStep) {
            const GridPoint p = StrongestOnRay(magnitude, w, region, centre, RayStep(angle, q));
            xs[k] = p.x;
            ys[k] = p.y;
        }
        return 1;
    });
}
