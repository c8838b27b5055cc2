// ConvolveKernel: in-place correlation of all four bytes of an Image32 with a caller
// kernel and divisor. Each window is cut from an untouched copy of the image; the
// frame of pixels whose window would leave the image keeps its values.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "filter/window_scan.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"
#include "frame/tharnic_imports.h"

namespace velmora {
namespace {

constexpr int32_t kMinKernelSize = 3;

// Low 8 bits of the quotient truncated to a signed 64-bit integer. A quotient that
// no int64 can hold (a NaN or infinite one included) stores 0, the low byte of the
// x86-64 conversion's "indefinite" result, instead of an undefined conversion.
uint8_t LowByteOfTruncated(double quotient) {
    constexpr double kInt64Bound = 9223372036854775808.0;  // 2^63
    if (!(quotient >= -kInt64Bound && quotient < kInt64Bound)) return 0;
    return LowByte(static_cast<int64_t>(quotient));
}

// One output pixel from the window buffer: the weights walk the window in row-major
// order, and each byte's products are added to its accumulator in that order.
void CorrelateWindow(const uint8_t *window, const double *kernel, size_t kernelCount,
                     double divisor, uint8_t *out) {
    double sum[kBytesPerPixel] = {0.0, 0.0, 0.0, 0.0};
    for (size_t j = 0; j < kernelCount; ++j) {
        const uint8_t *p = window + j * kBytesPerPixel;
        const double weight = kernel[j];
        for (size_t c = 0; c < kBytesPerPixel; ++c)
            sum[c] += static_cast<double>(p[c]) * weight;
    }
    for (size_t c = 0; c < kBytesPerPixel; ++c) out[c] = LowByteOfTruncated(sum[c] / divisor);
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result ConvolveKernel(Image32 *image, int32_t width, int32_t height,
                                             const double *kernel, int32_t kernelRows,
                                             int32_t kernelColumns, double divisor) {
    return Guarded([&]() -> Result {
        if (image == nullptr || width < 1 || height < 1) return 0;
        if (kernel == nullptr) return 0;
        if (TharnicIsEqual(divisor, 0.0) != 0) return 0;
        if (kernelRows < kMinKernelSize || kernelRows % 2 == 0) return 0;
        if (kernelColumns < kMinKernelSize || kernelColumns % 2 == 0) return 0;

        const size_t kernelCount = PixelCount(kernelColumns, kernelRows);
        size_t windowBytes = 0;
        size_t imageBytes = 0;
        if (!CheckedBytes(kernelCount, kBytesPerPixel, &windowBytes)) return 0;
        if (!CheckedBytes(PixelCount(width, height), kBytesPerPixel, &imageBytes)) return 0;
        // A failed allocation throws, is turned into 0 by the guard, and frees the
        // window buffer on the way out: the image is not yet touched.
        const auto window = std::make_unique_for_overwrite<uint8_t[]>(windowBytes);
        const auto copy = std::make_unique_for_overwrite<uint8_t[]>(imageBytes);
        std::memcpy(copy.get(), image, imageBytes);

        const bool cut = ForEachInteriorWindow(
            CopyRegion32, copy.get(), width, height, window.get(), kernelColumns, kernelRows,
            [&](size_t index) {
                CorrelateWindow(window.get(), kernel, kernelCount, divisor,
                                image + index * kBytesPerPixel);
            });
        return cut ? 1 : 0;
    });
}
