// ConvertToGrayWeighted, ConvertToGray: weighted gray written to R, G and B.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "frame/constants.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"
#include "point/point_kernels.h"

namespace velmora {

// The pixel's bytes as unsigned values in double; the sum (G + R) + B of the weighted
// values, in that order, truncated toward zero; its low byte into R, G and B.
inline uint8_t GrayOf(const uint8_t *p, const GrayWeights &w) {
    const double gray =
        (static_cast<double>(p[kGreen]) * w.green + static_cast<double>(p[kRed]) * w.red) +
        static_cast<double>(p[kBlue]) * w.blue;
    return LowByte(TruncToInt(gray));
}

void GrayRunPlain(uint8_t *pixels, size_t count, const GrayWeights &w) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * kBytesPerPixel;
        const uint8_t value = GrayOf(p, w);
        p[kRed] = value;
        p[kGreen] = value;
        p[kBlue] = value;
    }
}

void GrayPlaneRunPlain(const uint8_t *pixels, size_t count, const GrayWeights &w, uint8_t *plane) {
    for (size_t i = 0; i < count; ++i) plane[i] = GrayOf(pixels + i * kBytesPerPixel, w);
}

bool NormalisedGrayWeights(double red, double green, double blue, GrayWeights &w) {
    w = {red < 0.0 ? 0.0 : red, green < 0.0 ? 0.0 : green, blue < 0.0 ? 0.0 : blue};
    const double sum = (w.red + w.green) + w.blue;
    if (!(sum > 0.0)) return false;  // also a NaN sum: there is nothing to normalise by
    const double k = 1.0 / sum;
    w.red *= k;
    w.green *= k;
    w.blue *= k;
    // An infinite weight, or weights so small that 1 / sum overflows, leave no finite
    // normalised weights: every gray would be NaN or infinite, which has no integer
    // value to store. Such weights are refused like a sum of 0.
    return std::isfinite(w.red) && std::isfinite(w.green) && std::isfinite(w.blue);
}

namespace {

const KernelTable<GrayRun> kGrayRuns = {
    .plain = GrayRunPlain,
    .sse2 = VELMORA_SSE2_KERNEL(GrayRunSse2),
    .avx2 = VELMORA_AVX2_KERNEL(GrayRunAvx2),
};

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result ConvertToGrayWeighted(Image32 *pixels, int32_t width, int32_t height,
                                                    double weightRed, double weightGreen,
                                                    double weightBlue) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr) return 0;
        GrayWeights w;
        if (!NormalisedGrayWeights(weightRed, weightGreen, weightBlue, w)) return 0;
        // Rows of width pixels follow each other without gaps, so the rows in memory
        // order are one run of width * height pixels.
        if (width > 0 && height > 0) SelectKernel(kGrayRuns)(pixels, PixelCount(width, height), w);
        return 1;
    });
}

extern "C" VELMORA_API Result ConvertToGray(Image32 *pixels, int32_t width, int32_t height) {
    return ConvertToGrayWeighted(pixels, width, height, kGrayWeightRed, kGrayWeightGreen,
                                 kGrayWeightBlue);
}
