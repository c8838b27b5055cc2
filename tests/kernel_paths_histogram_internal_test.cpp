// Every fast kernel of the histograms and the OpenCV tone operations against the plain one, at
// every kernel level (support/kernel_paths.h runs the cases).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "histogram/histogram_kernels.h"
#include "support/kernel_paths.h"
#include "velmora.h"

namespace velmora {
namespace {

using namespace test;

// ---- histograms ----

TEST(KernelPaths, Histograms) {
    std::vector<PathCase> cases;
    for (Size s : kSizes)
        for (auto &[imageName, bytes] : PointImages(s))
            for (int32_t channel : {-1, 0, 1, 2, 3, 4})
                cases.push_back({"ComputeHistogram channel " + std::to_string(channel) + " " +
                                     SizeName(s) + " " + imageName,
                                 {Input(bytes), Output(1024)},
                                 [=](const std::vector<uint8_t *> &b) {
                                     return ComputeHistogram(b[0], s.width, s.height,
                                                             reinterpret_cast<int32_t *>(b[1]),
                                                             channel);
                                 }});
    // The gray levels' fast estimate steps aside near every truncation step: colours
    // whose weighted sums are whole or within 0.001 of it, in every lane.
    for (PathCase &c : GrayBoundaryCases(
             "ComputeHistogram gray",
             [](const std::vector<uint8_t *> &b, int32_t width, int32_t height) {
                 return ComputeHistogram(b[0], width, height, reinterpret_cast<int32_t *>(b[1]), 0);
             },
             1024))
        cases.push_back(std::move(c));
    ExpectAllPathsAgree(cases);
    ExpectAllPathsAgree(PointCases("EqualizeHistogramRgb", [](uint8_t *p, int32_t x, int32_t y) {
        return EqualizeHistogramRgb(p, x, y);
    }));
}

#if VELMORA_X86_KERNELS
// The gray levels of the histogram, which its counts could hide when two wrong levels
// trade places: the AVX2 kernel against the plain one on every colour, at an odd count.
TEST(KernelPaths, GrayLevelsOfEveryColour) {
    if (DetectedKernelLevel() < KernelLevel::kAvx2) GTEST_SKIP() << "no AVX2";
    for (int32_t block = 0; block < 4; ++block) {
        const std::vector<uint8_t> pixels = EveryColourImage(block);
        const size_t count = pixels.size() / 4 - 3;
        std::vector<uint8_t> plain(count), fast(count);
        GrayLevelsPlain(pixels.data(), count, plain.data());
        GrayLevelsAvx2(pixels.data(), count, fast.data());
        EXPECT_EQ(plain, fast) << "red from " << block * 64;
    }
}
#endif

TEST(KernelPaths, OpenCvToneOperations) {
    ExpectAllPathsAgree(PointCases("EqualizeLuminance", [](uint8_t *p, int32_t x, int32_t y) {
        return EqualizeLuminance(p, x, y);
    }));
    ExpectAllPathsAgree(PointCases("SharpenUnsharpMask", [](uint8_t *p, int32_t x, int32_t y) {
        return SharpenUnsharpMask(p, x, y);
    }));
    ExpectAllPathsAgree(
        PointCases("SharpenUnsharpMask, width 0",
                   [](uint8_t *p, int32_t, int32_t y) { return SharpenUnsharpMask(p, 0, y); }));
}

}  // namespace
}  // namespace velmora
