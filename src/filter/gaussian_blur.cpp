// GaussianBlurGray: separable Gaussian blur of a Gray8 image in place. A horizontal
// pass turns the bytes into a plane of doubles, a vertical pass turns that plane back
// into bytes; the top and bottom bands of half-kernel height are never written.
#include <emmintrin.h>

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

// Outputs per block: eight doubles in four SSE2 registers (present on every x86-64
// processor). Each output still adds its n products in order of i; a block lets the
// additions of eight neighbouring outputs proceed side by side in registers. The
// vector multiplications, additions and divisions round exactly like scalar ones.
constexpr size_t kBlock = 8;
constexpr size_t kBlockRegisters = kBlock / 2;

// out[j] = (the sum over i of source[j + i * step] * weights[i], added in order of i)
// / weightSum, for j < kBlock.
void BlockOfQuotients(const double *source, size_t step, const std::vector<double> &weights,
                      double weightSum, double *out) {
    __m128d sum[kBlockRegisters];
    for (__m128d &s : sum) s = _mm_setzero_pd();
    for (size_t i = 0; i < weights.size(); ++i) {
        const double *from = source + i * step;
        const __m128d weight = _mm_set1_pd(weights[i]);
        for (size_t k = 0; k < kBlockRegisters; ++k)
            sum[k] = _mm_add_pd(sum[k], _mm_mul_pd(_mm_loadu_pd(from + 2 * k), weight));
    }
    // The weights often add up to exactly 1, and then a quotient is its sum bit for
    // bit: the costly division is left out.
    if (weightSum != 1.0) {
        const __m128d by = _mm_set1_pd(weightSum);
        for (__m128d &s : sum) s = _mm_div_pd(s, by);
    }
    for (size_t k = 0; k < kBlockRegisters; ++k) _mm_storeu_pd(out + 2 * k, sum[k]);
}

// The same for one output.
double Quotient(const double *source, size_t step, const std::vector<double> &weights,
                double weightSum) {
    double sum = 0.0;
    for (size_t i = 0; i < weights.size(); ++i) sum += source[i * step] * weights[i];
    return sum / weightSum;
}

// out[j] for j < length as above: whole blocks, then the remaining outputs one by one.
void Quotients(const double *source, size_t step, const std::vector<double> &weights,
               double weightSum, size_t length, double *out) {
    size_t j = 0;
    for (; j + kBlock <= length; j += kBlock)
        BlockOfQuotients(source + j, step, weights, weightSum, out + j);
    for (; j < length; ++j) out[j] = Quotient(source + j, step, weights, weightSum);
}

// Every row into the plane: columns half .. width - half - 1 get the weighted sum of
// their neighbours divided by weightSum; the half columns at either side (all columns
// of an image no wider than the kernel) get their input bytes, so the vertical pass
// blurs them vertically only. Each row's bytes become doubles once, in `row`.
void HorizontalPass(const uint8_t *image, size_t width, size_t height,
                    const std::vector<double> &weights, double weightSum, double *row,
                    double *plane) {
    const size_t half = weights.size() / 2;
    const size_t interiorEnd = 2 * half < width ? width - half : half;  // empty when narrow
    for (size_t y = 0; y < height; ++y) {
        const uint8_t *bytes = image + y * width;
        double *out = plane + y * width;
        for (size_t x = 0; x < width; ++x) row[x] = static_cast<double>(bytes[x]);
        for (size_t x = 0; x < std::min(half, width); ++x) out[x] = row[x];
        for (size_t x = interiorEnd; x < width; ++x) out[x] = row[x];
        if (half < interiorEnd)
            Quotients(row, 1, weights, weightSum, interiorEnd - half, out + half);
    }
}

// Rows half .. height - half - 1 back into the image: the weighted sum of each column's
// plane values divided by weightSum, truncated, low 8 bits stored. `row` holds the
// quotients of one row.
void VerticalPass(const double *plane, size_t width, size_t height,
                  const std::vector<double> &weights, double weightSum, double *row,
                  uint8_t *image) {
    const size_t half = weights.size() / 2;
    for (size_t y = half; y + half < height; ++y) {
        Quotients(plane + (y - half) * width, width, weights, weightSum, width, row);
        uint8_t *out = image + y * width;
        for (size_t x = 0; x < width; ++x) out[x] = LowByte(static_cast<int64_t>(row[x]));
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
        const auto row = std::make_unique_for_overwrite<double[]>(w);
        HorizontalPass(image, w, h, weights, weightSum, row.get(), plane.get());
        VerticalPass(plane.get(), w, h, weights, weightSum, row.get(), image);
        return 1;
    });
}
