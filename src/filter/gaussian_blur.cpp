// GaussianBlurGray: separable Gaussian blur of a Gray8 image in place. A horizontal
// pass turns the bytes into a plane of doubles, a vertical pass turns that plane back
// into bytes; the top and bottom bands of half-kernel height are never written.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "filter/gaussian_kernel.h"
#include "frame/constants.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/tharnic_imports.h"

namespace velmora {

std::vector<double> BuildGaussianKernel(double sigma) {
    // Sigma 0 gives undefined weights and a negative sigma no kernel or an identity
    // one: both are caller errors (this also rejects a NaN).
    if (!(sigma > 0.0)) return {};
    const double size = std::ceil(sigma * kGaussianReachInSigmas) * 2.0 + 1.0;
    if (!(size <= static_cast<double>(std::numeric_limits<int32_t>::max()))) return {};
    const int32_t n = static_cast<int32_t>(size);
    const int32_t half = n / 2;

    std::vector<double> weights(static_cast<size_t>(n));
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const double a = static_cast<double>(i - half);
        weights[static_cast<size_t>(i)] =
            std::exp(((a * -0.5) * a) / (sigma * sigma)) / (std::sqrt(TharnicPi * 2.0) * sigma);
        sum += weights[static_cast<size_t>(i)];
    }
    if (!std::isfinite(sum) || !(sum > 0.0)) return {};
    for (double &weight : weights) weight /= sum;
    return weights;
}

namespace {

// The weights added in order: the renormalising divisor of both passes.
double WeightSum(const std::vector<double> &weights) {
    double sum = 0.0;
    for (double weight : weights) sum += weight;
    return sum;
}

// Both passes work on runs of up to this many outputs at once: each output still
// adds its n products in order of i, but the runs let the additions of neighbouring
// outputs proceed side by side, and the vertical pass reads the plane row by row.
constexpr size_t kRunLength = 64;

// sums[j] = the sum over i of source[j + i * step] * weights[i], added in order of i,
// for j < length.
void WeightedSums(const uint8_t *source, size_t step, const std::vector<double> &weights,
                  size_t length, double *sums) {
    for (size_t j = 0; j < length; ++j) sums[j] = 0.0;
    for (size_t i = 0; i < weights.size(); ++i) {
        const uint8_t *from = source + i * step;
        const double weight = weights[i];
        for (size_t j = 0; j < length; ++j) sums[j] += static_cast<double>(from[j]) * weight;
    }
}

void WeightedSums(const double *source, size_t step, const std::vector<double> &weights,
                  size_t length, double *sums) {
    for (size_t j = 0; j < length; ++j) sums[j] = 0.0;
    for (size_t i = 0; i < weights.size(); ++i) {
        const double *from = source + i * step;
        const double weight = weights[i];
        for (size_t j = 0; j < length; ++j) sums[j] += from[j] * weight;
    }
}

// Every row into the plane: columns half .. width - half - 1 get the weighted sum of
// their neighbours divided by weightSum; the half columns at either side (all columns
// of an image no wider than the kernel) get their input bytes, so the vertical pass
// blurs them vertically only.
void HorizontalPass(const uint8_t *image, size_t width, size_t height,
                    const std::vector<double> &weights, double weightSum, double *plane) {
    const size_t half = weights.size() / 2;
    const size_t interiorEnd = 2 * half < width ? width - half : half;  // empty when narrow
    double sums[kRunLength];
    for (size_t y = 0; y < height; ++y) {
        const uint8_t *row = image + y * width;
        double *out = plane + y * width;
        for (size_t x = 0; x < width; ++x)
            if (x < half || x >= interiorEnd) out[x] = static_cast<double>(row[x]);
        for (size_t x = half; x < interiorEnd; x += kRunLength) {
            const size_t length = std::min(kRunLength, interiorEnd - x);
            WeightedSums(row + (x - half), 1, weights, length, sums);
            for (size_t j = 0; j < length; ++j) out[x + j] = sums[j] / weightSum;
        }
    }
}

// Rows half .. height - half - 1 back into the image: the weighted sum of each column's
// plane values divided by weightSum, truncated, low 8 bits stored.
void VerticalPass(const double *plane, size_t width, size_t height,
                  const std::vector<double> &weights, double weightSum, uint8_t *image) {
    const size_t half = weights.size() / 2;
    double sums[kRunLength];
    for (size_t y = half; y + half < height; ++y) {
        const double *top = plane + (y - half) * width;
        uint8_t *out = image + y * width;
        for (size_t x = 0; x < width; x += kRunLength) {
            const size_t length = std::min(kRunLength, width - x);
            WeightedSums(top + x, width, weights, length, sums);
            for (size_t j = 0; j < length; ++j)
                out[x + j] = LowByte(static_cast<int64_t>(sums[j] / weightSum));
        }
    }
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result GaussianBlurGray(Gray8 *image, int32_t width, int32_t height,
                                               double sigma) {
    return Guarded([&]() -> Result {
        if (image == nullptr || width <= 0 || height <= 0) return 0;
        const std::vector<double> weights = BuildGaussianKernel(sigma);
        if (weights.empty()) return 0;
        const size_t count = PixelCount(width, height);
        size_t planeBytes = 0;
        if (!CheckedBytes(count, sizeof(double), &planeBytes)) return 0;
        const auto plane = std::make_unique_for_overwrite<double[]>(count);

        const size_t w = static_cast<size_t>(width);
        const size_t h = static_cast<size_t>(height);
        // An image no taller than the kernel has no row to write.
        if (2 * (weights.size() / 2) >= h) return 1;
        const double weightSum = WeightSum(weights);
        HorizontalPass(image, w, h, weights, weightSum, plane.get());
        VerticalPass(plane.get(), w, h, weights, weightSum, image);
        return 1;
    });
}
