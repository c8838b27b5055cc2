// BinarizeByBrightness, BinarizeAuto, ThresholdGray, ThresholdGrayAuto: two-level
// maps of colour and gray images, with fixed or automatic (Otsu) levels.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "frame/constants.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"
#include "frame/tharnic_imports.h"
#include "point/level_arrays.h"
#include "point/point_kernels.h"

namespace velmora {

void BinarizeRunPlain(uint8_t *pixels, size_t count, int32_t level, uint32_t belowWord,
                      uint32_t atOrAboveWord) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * kBytesPerPixel;
        const int32_t mean = (p[kBlue] + p[kGreen] + p[kRed]) / 3;
        const uint32_t colour = mean < level ? belowWord : atOrAboveWord;
        p[kRed] = static_cast<uint8_t>(WordChannel(colour, kRed));
        p[kGreen] = static_cast<uint8_t>(WordChannel(colour, kGreen));
        p[kBlue] = static_cast<uint8_t>(WordChannel(colour, kBlue));
    }
}

void ThresholdRunPlain(uint8_t *bytes, size_t count, int32_t level, uint8_t below,
                       uint8_t atOrAbove) {
    for (size_t i = 0; i < count; ++i) bytes[i] = int32_t{bytes[i]} < level ? below : atOrAbove;
}

void BinarizePlaneRunPlain(uint8_t *pixels, const uint8_t *plane, size_t count, int32_t level,
                           uint32_t belowWord, uint32_t atOrAboveWord) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * kBytesPerPixel;
        const uint32_t colour = int32_t{plane[i]} < level ? belowWord : atOrAboveWord;
        StoreWord(p, (LoadWord(p) & kAlphaWordMask) | colour);
    }
}

void CopyRedPlanePlain(const uint8_t *pixels, size_t count, uint8_t *plane) {
    for (size_t i = 0; i < count; ++i) plane[i] = pixels[i * kBytesPerPixel + kRed];
}

namespace {

const KernelTable<BinarizeRun> kBinarizeRuns = {
    .plain = BinarizeRunPlain,
    .sse2 = VELMORA_SSE2_KERNEL(BinarizeRunSse2),
    .avx2 = VELMORA_AVX2_KERNEL(BinarizeRunAvx2),
};

const KernelTable<ThresholdRun> kThresholdRuns = {
    .plain = ThresholdRunPlain,
    .sse2 = VELMORA_SSE2_KERNEL(ThresholdRunSse2),
    .avx2 = VELMORA_AVX2_KERNEL(ThresholdRunAvx2),
};

const KernelTable<RedPlaneRun> kRedPlaneRuns = {
    .plain = CopyRedPlanePlain,
    .sse2 = VELMORA_SSE2_KERNEL(CopyRedPlaneSse2),
    .avx2 = VELMORA_AVX2_KERNEL(CopyRedPlaneAvx2),
};

// The gray of every pixel into a plane, and the binarisation by a plane: the two
// halves of the fused path.
const KernelTable<GrayPlaneRun> kGrayPlaneRuns = {
    .plain = GrayPlaneRunPlain,
    .avx2 = VELMORA_AVX2_KERNEL(GrayPlaneRunAvx2),
};

const KernelTable<BinarizePlaneRun> kBinarizePlaneRuns = {
    .plain = BinarizePlaneRunPlain,
    .avx2 = VELMORA_AVX2_KERNEL(BinarizePlaneRunAvx2),
};

// BinarizeAuto's literal steps: the gray conversion and the binarisation are calls of
// the exports, the level is the support library's level of a copy of the R bytes.
Result BinarizeAutoPlain(Image32 *pixels, int32_t width, int32_t height, int32_t count,
                         PackedColor below, PackedColor atOrAbove) {
    if (ConvertToGrayWeighted(pixels, width, height, kGrayWeightRed, kGrayWeightGreen,
                              kGrayWeightBlue) == 0)
        return 0;
    int level = 0;
    {
        const auto plane = std::make_unique<uint8_t[]>(static_cast<size_t>(count));
        CopyRedPlanePlain(pixels, static_cast<size_t>(count), plane.get());
        level = TharnicThresholdBytes(plane.get(), count);
    }
    return BinarizeByBrightness(pixels, width, height, level, below, atOrAbove);
}

// The same calls in the same order, with the plane copied by the fast kernel. The
// pointer is valid and the weights are positive, so the gray conversion gives 1; the
// checks of the binarisation are those BinarizeAuto has passed, so its call gives 1.
Result BinarizeAutoFast(Image32 *pixels, int32_t width, int32_t height, int32_t count,
                        PackedColor below, PackedColor atOrAbove) {
    if (ConvertToGrayWeighted(pixels, width, height, kGrayWeightRed, kGrayWeightGreen,
                              kGrayWeightBlue) == 0)
        return 0;
    const size_t n = static_cast<size_t>(count);
    const std::unique_ptr<uint8_t[]> plane(new (std::nothrow) uint8_t[n]);
    if (plane == nullptr) return 0;  // the image stays gray, as on the literal path
    SelectKernel(kRedPlaneRuns)(pixels, n, plane.get());
    const int level = TharnicThresholdBytes(plane.get(), count);
    SelectKernel(kBinarizeRuns)(pixels, n, level, PackedColorWord(below),
                                PackedColorWord(atOrAbove));
    return 1;
}

// The same result in fewer passes, where the gray and the binarisation by a plane are
// vector kernels. The plane is allocated first; when that fails the image is
// converted to gray and the call fails, as on the literal path. The gray of every
// pixel goes into the plane only, which is the plane of R bytes the literal path
// copies after its conversion; the support library gets it. Then every pixel takes
// its colour by its plane byte: after the literal conversion its R, G and B are that
// gray g, their mean (3 g) / 3 is g, and the binarisation writes R, G and B of every
// pixel (the size is at least 1 x 1), so the gray bytes never survive and need not be
// written; alpha is kept on both paths.
Result BinarizeAutoFused(Image32 *pixels, int32_t width, int32_t height, int32_t count,
                         PackedColor below, PackedColor atOrAbove) {
    const size_t n = static_cast<size_t>(count);
    const std::unique_ptr<uint8_t[]> plane(new (std::nothrow) uint8_t[n]);
    if (plane == nullptr) {
        ConvertToGrayWeighted(pixels, width, height, kGrayWeightRed, kGrayWeightGreen,
                              kGrayWeightBlue);
        return 0;
    }
    GrayWeights weights;
    NormalisedGrayWeights(kGrayWeightRed, kGrayWeightGreen, kGrayWeightBlue, weights);
    SelectKernel(kGrayPlaneRuns)(pixels, n, weights, plane.get());
    const int level = TharnicThresholdBytes(plane.get(), count);
    SelectKernel(kBinarizePlaneRuns)(pixels, plane.get(), n, level, PackedColorWord(below),
                                     PackedColorWord(atOrAbove));
    return 1;
}

using BinarizeAutoPath = Result (*)(Image32 *pixels, int32_t width, int32_t height, int32_t count,
                                    PackedColor below, PackedColor atOrAbove);

const KernelTable<BinarizeAutoPath> kBinarizeAutoPaths = {
    .plain = BinarizeAutoPlain,
    .portable = BinarizeAutoFast,
    .avx2 = VELMORA_AVX2_KERNEL(BinarizeAutoFused),
};

// ThresholdGrayAuto: the support library's level of the bytes, then the call of
// ThresholdGray.
Result ThresholdGrayAutoPlain(Gray8 *pixels, int32_t width, int32_t height, int32_t count,
                              int32_t below, int32_t atOrAbove) {
    const int level = TharnicThresholdBytes(pixels, count);
    return ThresholdGray(pixels, width, height, level, below, atOrAbove);
}

// The same level, then ThresholdGray's runs: its checks are the ones
// ThresholdGrayAuto has passed, so its call gives 1.
Result ThresholdGrayAutoFast(Gray8 *pixels, int32_t /*width*/, int32_t /*height*/, int32_t count,
                             int32_t below, int32_t atOrAbove) {
    const int level = TharnicThresholdBytes(pixels, count);
    SelectKernel(kThresholdRuns)(pixels, static_cast<size_t>(count), level, LowByte(below),
                                 LowByte(atOrAbove));
    return 1;
}

using ThresholdGrayAutoPath = Result (*)(Gray8 *pixels, int32_t width, int32_t height,
                                         int32_t count, int32_t below, int32_t atOrAbove);

const KernelTable<ThresholdGrayAutoPath> kThresholdGrayAutoPaths = {
    .plain = ThresholdGrayAutoPlain,
    .portable = ThresholdGrayAutoFast,
};

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result BinarizeByBrightness(Image32 *pixels, int32_t width, int32_t height,
                                                   int32_t level, PackedColor below,
                                                   PackedColor atOrAbove) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || width <= 0 || height <= 0) return 0;
        SelectKernel(kBinarizeRuns)(pixels, PixelCount(width, height), level,
                                    PackedColorWord(below), PackedColorWord(atOrAbove));
        return 1;
    });
}

extern "C" VELMORA_API Result BinarizeAuto(Image32 *pixels, int32_t width, int32_t height,
                                           PackedColor below, PackedColor atOrAbove) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || width <= 0 || height <= 0) return 0;
        int32_t count = 0;
        // The level function takes an int32 count: larger images fail before any write.
        if (!PixelCountAsInt32(width, height, &count)) return 0;
        return SelectKernel(kBinarizeAutoPaths)(pixels, width, height, count, below, atOrAbove);
    });
}

extern "C" VELMORA_API Result ThresholdGray(Gray8 *pixels, int32_t width, int32_t height,
                                            int32_t level, int32_t below, int32_t atOrAbove) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || width <= 0 || height <= 0) return 0;
        SelectKernel(kThresholdRuns)(pixels, PixelCount(width, height), level, LowByte(below),
                                     LowByte(atOrAbove));
        return 1;
    });
}

extern "C" VELMORA_API Result ThresholdGrayAuto(Gray8 *pixels, int32_t width, int32_t height,
                                                int32_t below, int32_t atOrAbove) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || width <= 0 || height <= 0) return 0;
        int32_t count = 0;
        if (!PixelCountAsInt32(width, height, &count)) return 0;
        return SelectKernel(kThresholdGrayAutoPaths)(pixels, width, height, count, below,
                                                     atOrAbove);
    });
}
