// BinarizeByBrightness, BinarizeAuto, ThresholdGray, ThresholdGrayAuto: two-level
// maps of colour and gray images, with fixed or automatic (Otsu) levels.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "frame/byte_histogram.h"
#include "frame/constants.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"
#include "frame/tharnic_imports.h"
#include "point/point_kernels.h"
#include "tharnic_levels.h"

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

// The automatic level of a gray plane: the support library's level of its bytes.
// The plain path hands it the plane; the fast paths count the plane's histogram in
// one pass and run the library's own Otsu on it (tharnic_levels.h, the code behind
// TharnicThresholdBytes), which gives the same level without the call's own pass.
int ByteLevel(const uint8_t *bytes, int32_t count, size_t stride) {
    ByteHistogram counted;
    counted.Count(bytes, static_cast<size_t>(count), stride);
    int64_t histogram[kByteLevels];
    counted.CopyTo(histogram);
    return tharnic::ByteLevelOfHistogram(histogram);
}

// BinarizeAuto's literal steps: the gray conversion and the binarisation are calls of
// the exports, the level comes from a copy of the R bytes.
Result BinarizeAutoPlain(Image32 *pixels, int32_t width, int32_t height, int32_t count,
                         PackedColor below, PackedColor atOrAbove) {
    if (ConvertToGrayWeighted(pixels, width, height, kGrayWeightRed, kGrayWeightGreen,
                              kGrayWeightBlue) == 0)
        return 0;
    int level = 0;
    {
        const auto plane = std::make_unique<uint8_t[]>(static_cast<size_t>(count));
        for (size_t i = 0; i < static_cast<size_t>(count); ++i)
            plane[i] = pixels[i * kBytesPerPixel + kRed];
        level = TharnicThresholdBytes(plane.get(), count);
    }
    return BinarizeByBrightness(pixels, width, height, level, below, atOrAbove);
}

// The same calls, with the level counted from the R bytes in place instead of a copy
// of them: no plane is allocated, so this path cannot fail for want of memory.
Result BinarizeAutoFast(Image32 *pixels, int32_t width, int32_t height, int32_t count,
                        PackedColor below, PackedColor atOrAbove) {
    if (ConvertToGrayWeighted(pixels, width, height, kGrayWeightRed, kGrayWeightGreen,
                              kGrayWeightBlue) == 0)
        return 0;
    const int level = ByteLevel(pixels + kRed, count, kBytesPerPixel);
    return BinarizeByBrightness(pixels, width, height, level, below, atOrAbove);
}

using BinarizeAutoPath = Result (*)(Image32 *pixels, int32_t width, int32_t height, int32_t count,
                                    PackedColor below, PackedColor atOrAbove);

const KernelTable<BinarizeAutoPath> kBinarizeAutoPaths = {
    .plain = BinarizeAutoPlain,
    .portable = BinarizeAutoFast,
};

// ThresholdGrayAuto: the support library's level of the bytes, then the call of
// ThresholdGray.
Result ThresholdGrayAutoPlain(Gray8 *pixels, int32_t width, int32_t height, int32_t count,
                              int32_t below, int32_t atOrAbove) {
    const int level = TharnicThresholdBytes(pixels, count);
    return ThresholdGray(pixels, width, height, level, below, atOrAbove);
}

// The level from a histogram of the bytes in place, then ThresholdGray's runs: its
// checks are the ones ThresholdGrayAuto has passed, so its call gives 1.
Result ThresholdGrayAutoFast(Gray8 *pixels, int32_t /*width*/, int32_t /*height*/, int32_t count,
                             int32_t below, int32_t atOrAbove) {
    const int level = ByteLevel(pixels, count, 1);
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
