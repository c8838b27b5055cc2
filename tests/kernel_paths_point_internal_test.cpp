// Every fast kernel of the point operations against the plain one, at every kernel level
// (support/kernel_paths.h runs the cases).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "frame/constants.h"
#include "point/point_kernels.h"
#include "support/kernel_paths.h"
#include "velmora.h"

namespace velmora {
namespace {

using namespace test;

// ---- point operations ----

// One pixel of every sum R + G + B from 0 to 765, so that every brightness, segment
// and least scaled sum is met.
std::vector<uint8_t> EverySumImage() {
    std::vector<uint8_t> sums;
    for (int sum = 0; sum <= 765; ++sum) {
        const int r = std::min(sum, 255), g = std::min(sum - r, 255), b = sum - r - g;
        sums.insert(sums.end(), {static_cast<uint8_t>(b), static_cast<uint8_t>(g),
                                 static_cast<uint8_t>(r), static_cast<uint8_t>(sum)});
    }
    return sums;
}

// Every byte value in every channel: pixel i holds i, i + 85 and i + 170 (mod 256) in
// blue, green and red and i in alpha, 771 pixels (257 x 3, an odd width).
std::vector<uint8_t> EveryValueImage() {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 257 * 3; ++i)
        pixels.insert(pixels.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i + 85),
                                     static_cast<uint8_t>(i + 170), static_cast<uint8_t>(i)});
    return pixels;
}

TEST(KernelPaths, GrayConversion) {
    struct Weights {
        double red, green, blue;
    };
    // The default weights, equal ones, fractions, one channel alone, weights whose sum
    // is not 1, and refused ones (negative only, infinite).
    const Weights kWeights[] = {{0.301, 0.586, 0.113},
                                {1, 1, 1},
                                {0.2126, 0.7152, 0.0722},
                                {2, 0, 0},
                                {0, 0, 3},
                                {0.1, 0.7, 0.2},
                                {1e-3, 5, -2},
                                {-1, 0, 0},
                                {1e308, 1e308, 0}};
    for (Weights w : kWeights)
        ExpectAllPathsAgree(
            PointCases("ConvertToGrayWeighted", [w](uint8_t *p, int32_t x, int32_t y) {
                return ConvertToGrayWeighted(p, x, y, w.red, w.green, w.blue);
            }));
    ExpectAllPathsAgree(InPlaceImageCases("ConvertToGray", ConvertToGray));
    ExpectAllPathsAgree(InPlaceGrayBoundaryCases("ConvertToGray", ConvertToGray));
    ExpectAllPathsAgree(InPlaceGrayBoundaryCases(
        "ConvertToGrayWeighted equal",
        [](uint8_t *p, int32_t x, int32_t y) { return ConvertToGrayWeighted(p, x, y, 1, 1, 1); }));
}

// Every colour in four images of 2^22 pixels (support/kernel_paths.h), 1021 wide so
// that rows end mid-vector, each followed by a short row of 17.
template <class Call>
std::vector<PathCase> EveryColourCases(const std::string &name, Call call) {
    constexpr int32_t kWidth = 1021;
    std::vector<PathCase> cases;
    for (int32_t block = 0; block < 4; ++block) {
        std::vector<uint8_t> bytes = EveryColourImage(block);
        const auto height = static_cast<int32_t>(bytes.size() / 4 / kWidth);
        bytes.resize(static_cast<size_t>(kWidth) * height * 4 + 4 * 17);
        cases.push_back({name + " every colour, red from " + std::to_string(block * 64),
                         {Input(std::move(bytes))},
                         [=](const std::vector<uint8_t *> &b) {
                             const size_t tail = static_cast<size_t>(kWidth) * height * 4;
                             return call(b[0], kWidth, height) + call(b[0] + tail, 17, 1);
                         }});
    }
    return cases;
}

TEST(KernelPaths, GrayOfEveryColour) {
    ExpectAllPathsAgree(EveryColourCases("ConvertToGray", ConvertToGray));
    ExpectAllPathsAgree(EveryColourCases(
        "ConvertToGrayWeighted 0.2126 0.7152 0.0722", [](uint8_t *p, int32_t x, int32_t y) {
            return ConvertToGrayWeighted(p, x, y, 0.2126, 0.7152, 0.0722);
        }));
}

#if VELMORA_X86_KERNELS
// The gray plane behind BinarizeAuto, whose levels would hide most wrong grays: the
// AVX2 kernel against the plain one on every colour, at an odd count.
TEST(KernelPaths, GrayPlaneOfEveryColour) {
    if (DetectedKernelLevel() < KernelLevel::kAvx2) GTEST_SKIP() << "no AVX2";
    GrayWeights w;
    ASSERT_TRUE(NormalisedGrayWeights(kGrayWeightRed, kGrayWeightGreen, kGrayWeightBlue, w));
    for (int32_t block = 0; block < 4; ++block) {
        const std::vector<uint8_t> pixels = EveryColourImage(block);
        const size_t count = pixels.size() / 4 - 3;
        std::vector<uint8_t> plain(count), fast(count);
        GrayPlaneRunPlain(pixels.data(), count, w, plain.data());
        GrayPlaneRunAvx2(pixels.data(), count, w, fast.data());
        EXPECT_EQ(plain, fast) << "red from " << block * 64;
    }
}
#endif

TEST(KernelPaths, Binarization) {
    for (int32_t level : {-5, 0, 1, 2, 85, 128, 254, 255, 256, 300})
        ExpectAllPathsAgree(
            PointCases("BinarizeByBrightness", [level](uint8_t *p, int32_t x, int32_t y) {
                return BinarizeByBrightness(p, x, y, level, 0x123456u, 0xFFA5C3u);
            }));
    ExpectAllPathsAgree(PointCases("BinarizeAuto", [](uint8_t *p, int32_t x, int32_t y) {
        return BinarizeAuto(p, x, y, 0x00FF00u, 0xFF00FFu);
    }));
    // Failing sizes.
    ExpectAllPathsAgree(
        InPlaceGrayBoundaryCases("BinarizeAuto", [](uint8_t *p, int32_t x, int32_t y) {
            return BinarizeAuto(p, x, y, 0x00FF00u, 0xFF00FFu);
        }));
    ExpectAllPathsAgree(PointCases("BinarizeAuto, width 0", [](uint8_t *p, int32_t, int32_t y) {
        return BinarizeAuto(p, 0, y, 0, 0xFFFFFFu);
    }));
}

TEST(KernelPaths, GrayThresholds) {
    std::vector<PathCase> cases;
    for (Size s : kSizes)
        for (Pattern p : kPatterns) {
            const std::string name = SizeName(s) + " " + PatternName(p);
            const Buffer gray = Input(PatternBytes(s, 1, p));
            for (int32_t level : {-5, 0, 1, 2, 100, 128, 254, 255, 256, 300})
                cases.push_back({"ThresholdGray level " + std::to_string(level) + " " + name,
                                 {gray},
                                 [=](const std::vector<uint8_t *> &b) {
                                     return ThresholdGray(b[0], s.width, s.height, level, 0x1FF,
                                                          -3);
                                 }});
            cases.push_back(
                {"ThresholdGrayAuto " + name, {gray}, [=](const std::vector<uint8_t *> &b) {
                     return ThresholdGrayAuto(b[0], s.width, s.height, 10, 0x3F0);
                 }});
            cases.push_back({"ThresholdGrayAuto height 0 " + name,
                             {gray},
                             [=](const std::vector<uint8_t *> &b) {
                                 return ThresholdGrayAuto(b[0], s.width, 0, 0, 255);
                             }});
        }
    ExpectAllPathsAgree(cases);
}

TEST(KernelPaths, ToneCurves) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const int32_t kOffsets[][3] = {{300, -300, 0},   {kMax, kMin, 5},   {-1, 1, 0},
                                   {255, -255, 128}, {-256, 256, -128}, {7, -13, 250}};
    for (const auto &o : kOffsets)
        ExpectAllPathsAgree(
            PointCases("AdjustChannelOffsets", [o](uint8_t *p, int32_t x, int32_t y) {
                return AdjustChannelOffsets(p, x, y, o[0], o[1], o[2]);
            }));
    for (int32_t level : {kMin, -128, -127, -64, -1, 0, 1, 40, 64, 126, 127, 128, kMax})
        ExpectAllPathsAgree(PointCases("AdjustContrast", [level](uint8_t *p, int32_t x, int32_t y) {
            return AdjustContrast(p, x, y, level);
        }));
    ExpectAllPathsAgree(InPlaceImageCases("InvertColors", InvertColors));
    // Near 1 on both sides of the identity band, far from 1, and refused powers.
    for (double power : {0.5, 0.99, 0.9900001, 1.0, 1.005, 1.0099999, 1.01, 2.2, 1e-3, 1e3, 1e300,
                         0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        ExpectAllPathsAgree(PointCases("ApplyGamma", [power](uint8_t *p, int32_t x, int32_t y) {
            return ApplyGamma(p, x, y, power);
        }));
    // Every value of every channel through each table lookup.
    std::vector<PathCase> everyValue;
    for (int32_t level : {-127, -64, 1, 40, 126})
        everyValue.push_back(
            {"AdjustContrast, every value, level " + std::to_string(level),
             {Input(EveryValueImage())},
             [=](const std::vector<uint8_t *> &b) { return AdjustContrast(b[0], 257, 3, level); }});
    for (double power : {0.5, 2.2})
        everyValue.push_back(
            {"ApplyGamma, every value, power " + std::to_string(power),
             {Input(EveryValueImage())},
             [=](const std::vector<uint8_t *> &b) { return ApplyGamma(b[0], 257, 3, power); }});
    ExpectAllPathsAgree(everyValue);
    // Sizes that visit nothing.
    ExpectAllPathsAgree(PointCases("ApplyGamma, negative size", [](uint8_t *p, int32_t x, int32_t) {
        return ApplyGamma(p, x, -2, 2.0);
    }));
}

TEST(KernelPaths, ColorEffects) {
    ExpectAllPathsAgree(PointCases("ApplyPseudoColor", [](uint8_t *p, int32_t x, int32_t y) {
        return ApplyPseudoColor(p, x, y);
    }));
    ExpectAllPathsAgree(PointCases("KeepDominantChannel", [](uint8_t *p, int32_t x, int32_t y) {
        return KeepDominantChannel(p, x, y);
    }));
    ExpectAllPathsAgree(
        PointCases("KeepDominantChannel, height 0",
                   [](uint8_t *p, int32_t x, int32_t) { return KeepDominantChannel(p, x, 0); }));
    ExpectAllPathsAgree(
        {{"ApplyPseudoColor, every sum",
          {Input(EverySumImage())},
          [](const std::vector<uint8_t *> &b) { return ApplyPseudoColor(b[0], 766, 1); }}});
}

TEST(KernelPaths, ChannelMeansAndWhiteBalance) {
    std::vector<PathCase> cases;
    for (Size s : kSizes)
        for (auto &[imageName, bytes] : PointImages(s))
            for (int32_t simple : {0, 1, -4}) {
                cases.push_back({"ComputeChannelMeans simple " + std::to_string(simple) + " " +
                                     SizeName(s) + " " + imageName,
                                 {Input(bytes), Output(12)},
                                 [=](const std::vector<uint8_t *> &b) {
                                     return ComputeChannelMeans(b[0], s.width, s.height,
                                                                reinterpret_cast<int32_t *>(b[1]),
                                                                simple);
                                 }});
            }
    // Failing sizes write no means.
    cases.push_back({"ComputeChannelMeans width 0",
                     {Input(RandomBytes(64, 3)), Output(12)},
                     [](const std::vector<uint8_t *> &b) {
                         return ComputeChannelMeans(b[0], 0, 4, reinterpret_cast<int32_t *>(b[1]),
                                                    0);
                     }});
    ExpectAllPathsAgree(cases);
    ExpectAllPathsAgree(PointCases("AutoWhiteBalance", [](uint8_t *p, int32_t x, int32_t y) {
        return AutoWhiteBalance(p, x, y);
    }));
    ExpectAllPathsAgree(
        {{"AutoWhiteBalance, every sum",
          {Input(EverySumImage())},
          [](const std::vector<uint8_t *> &b) { return AutoWhiteBalance(b[0], 766, 1); }},
         {"AutoWhiteBalance, every sum in 2 rows",
          {Input(EverySumImage())},
          [](const std::vector<uint8_t *> &b) { return AutoWhiteBalance(b[0], 383, 2); }}});
}

}  // namespace
}  // namespace velmora
