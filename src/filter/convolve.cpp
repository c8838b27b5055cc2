// ConvolveKernel: in-place correlation of all four bytes of an Image32 with a caller
// kernel and divisor. Each window is cut from an untouched copy of the image; the
// frame of pixels whose window would leave the image keeps its values.
#include <emmintrin.h>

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

// Outputs computed side by side. Each output still adds its products in window
// order into its own accumulators; running several at once lets the additions of
// neighbouring outputs overlap instead of each waiting on its previous one.
constexpr size_t kLanes = 4;

// Two doubles per register (SSE2, present on every x86-64 processor): one pixel's
// blue and green in `low`, red and alpha in `high`. The vector multiplications and
// additions round exactly like their scalar forms, lane by lane.
struct PixelDoubles {
    __m128d low;
    __m128d high;
};

// The four bytes of the pixel at p, each converted to double.
PixelDoubles LoadPixel(const uint8_t *p) {
    int32_t bits = 0;
    std::memcpy(&bits, p, kBytesPerPixel);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(bits);
    const __m128i ints = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
    return {_mm_cvtepi32_pd(ints), _mm_cvtepi32_pd(_mm_shuffle_epi32(ints, 0xEE))};
}

// `count` consecutive output pixels (count <= kLanes) from the run of windows at
// `windows` (window i at windows + i * windowBytes; unused lanes hold stale or zero
// bytes and are not stored). The weights walk each window in row-major order, and
// each byte's products are added to that lane's accumulator in that order.
void CorrelateRun(const uint8_t *windows, size_t windowBytes, const double *kernel,
                  size_t kernelCount, double divisor, size_t count, uint8_t *out) {
    PixelDoubles sum[kLanes];
    for (PixelDoubles &s : sum) s = {_mm_setzero_pd(), _mm_setzero_pd()};
    for (size_t j = 0; j < kernelCount; ++j) {
        const __m128d weight = _mm_set1_pd(kernel[j]);
        for (size_t lane = 0; lane < kLanes; ++lane) {
            const PixelDoubles v = LoadPixel(windows + lane * windowBytes + j * kBytesPerPixel);
            sum[lane].low = _mm_add_pd(sum[lane].low, _mm_mul_pd(v.low, weight));
            sum[lane].high = _mm_add_pd(sum[lane].high, _mm_mul_pd(v.high, weight));
        }
    }
    const __m128d by = _mm_set1_pd(divisor);
    for (size_t lane = 0; lane < count; ++lane) {
        double quotient[kBytesPerPixel];
        _mm_storeu_pd(quotient, _mm_div_pd(sum[lane].low, by));
        _mm_storeu_pd(quotient + 2, _mm_div_pd(sum[lane].high, by));
        for (size_t c = 0; c < kBytesPerPixel; ++c)
            out[lane * kBytesPerPixel + c] = LowByteOfTruncated(quotient[c]);
    }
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
        size_t runBytes = 0;
        size_t imageBytes = 0;
        if (!CheckedBytes(kernelCount, kBytesPerPixel, &windowBytes)) return 0;
        if (!CheckedBytes(windowBytes, kLanes, &runBytes)) return 0;
        if (!CheckedBytes(PixelCount(width, height), kBytesPerPixel, &imageBytes)) return 0;
        // A failed allocation throws, is turned into 0 by the guard, and frees the
        // window buffers on the way out: the image is not yet touched. The windows
        // start zeroed so that the unused lanes of a short run read defined bytes.
        const auto windows = std::make_unique<uint8_t[]>(runBytes);
        const auto copy = std::make_unique_for_overwrite<uint8_t[]>(imageBytes);
        std::memcpy(copy.get(), image, imageBytes);

        const bool cut = ForEachInteriorWindowRun(
            CopyRegion32, copy.get(), width, height, windows.get(), windowBytes, kernelColumns,
            kernelRows, static_cast<int32_t>(kLanes), [&](size_t index, size_t count) {
                CorrelateRun(windows.get(), windowBytes, kernel, kernelCount, divisor, count,
                             image + index * kBytesPerPixel);
            });
        return cut ? 1 : 0;
    });
}
