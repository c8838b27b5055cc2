// ConvertRgbToYuv, ConvertYuvToRgb: luma and two colour differences, in place.
// Y goes to the R slot, U = B - Y to the G slot, V = 0.6 R - Y to the B slot; the
// differences carry no offset, so negative ones are stored as 0 and the inverse,
// with its own factors, does not restore the image.
#include <cstddef>
#include <cstdint>

#include "color/yuv_kernels.h"
#include "frame/constants.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"

namespace velmora {
namespace {

// Clamped to 0.0..255.0, then truncated toward zero.
uint8_t ClampedByte(double value) {
    const double clamped = value < 0.0 ? 0.0 : (value > 255.0 ? 255.0 : value);
    return static_cast<uint8_t>(TruncToInt(clamped));
}

// One pixel each way, in double with the operations in the order written; every
// result goes through ClampedByte.
void RgbToYuvPixel(uint8_t *p) {
    const double r = p[kRed];
    const double g = p[kGreen];
    const double b = p[kBlue];
    const double y = (g * kGrayWeightGreen + r * kGrayWeightRed) + b * kGrayWeightBlue;
    const double u = b - y;
    const double v = r * kRedDifferenceWeight - y;
    p[kRed] = ClampedByte(y);
    p[kGreen] = ClampedByte(u);
    p[kBlue] = ClampedByte(v);
}

void YuvToRgbPixel(uint8_t *p) {
    const int32_t y = p[kRed];
    const int32_t u = p[kGreen];
    const int32_t v = p[kBlue];
    const double red = static_cast<double>(v + y) * kYuvChromaScale;
    const double blue = static_cast<double>(u + y);
    const double green = ((y - red * kGrayWeightRed) - blue * kGrayWeightBlue) * kYuvInverseScale;
    p[kRed] = ClampedByte(red);
    p[kGreen] = ClampedByte(green);
    p[kBlue] = ClampedByte(blue);
}

}  // namespace

void RgbToYuvRowPlain(uint8_t *pixels, size_t count) {
    for (size_t n = 0; n < count; ++n) RgbToYuvPixel(pixels + n * kBytesPerPixel);
}

void YuvToRgbRowPlain(uint8_t *pixels, size_t count) {
    for (size_t n = 0; n < count; ++n) YuvToRgbPixel(pixels + n * kBytesPerPixel);
}

namespace {

const KernelTable<PixelRowKernel> kRgbToYuvRows = {
    .plain = RgbToYuvRowPlain,
    .sse2 = VELMORA_SSE2_KERNEL(RgbToYuvRowSse2),
    .avx2 = VELMORA_AVX2_KERNEL(RgbToYuvRowAvx2),
};

const KernelTable<PixelRowKernel> kYuvToRgbRows = {
    .plain = YuvToRgbRowPlain,
    .sse2 = VELMORA_SSE2_KERNEL(YuvToRgbRowSse2),
    .avx2 = VELMORA_AVX2_KERNEL(YuvToRgbRowAvx2),
};

}  // namespace
}  // namespace velmora

using namespace velmora;

// Sizes are not checked by either export: an empty or negative size converts nothing.

extern "C" VELMORA_API Result ConvertRgbToYuv(Image32 *pixels, int32_t width, int32_t height) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr) return 0;
        if (width > 0 && height > 0) SelectKernel(kRgbToYuvRows)(pixels, PixelCount(width, height));
        return 1;
    });
}

extern "C" VELMORA_API Result ConvertYuvToRgb(Image32 *pixels, int32_t width, int32_t height) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr) return 0;
        if (width > 0 && height > 0) SelectKernel(kYuvToRgbRows)(pixels, PixelCount(width, height));
        return 1;
    });
}
