// Every fast kernel of the point operations against the plain one, at every kernel level
// (support/kernel_paths.h runs the cases).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "frame/channel_table.h"
#include "frame/constants.h"
#include "frame/cpu.h"
#include "point/channel_ramp.h"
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
    // Every value of every channel through each table lookup, at every contrast level:
    // most levels' tables match a ramp (whole part 0, 1 or more), a few (-100, -3, 105,
    // 110 among them) differ from every ramp at some value and keep the lookup.
    std::vector<PathCase> everyValue;
    for (int32_t level = -127; level <= 127; ++level)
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

// A ramp is taken for a table only when it gives every entry: one entry off, or a
// ramp that passes 255 before its base, is refused.
TEST(KernelPaths, RampMatchesOnlyItsOwnTable) {
    const ChannelRamp stretch = WithSlope({.from = 40, .span = 175}, 255, 175, true);
    const ChannelRamp compress = WithSlope({.base = 64}, 127, 255, true);
    for (const ChannelRamp &ramp : {stretch, compress}) {
        const ChannelTable table = MakeChannelTable([&](int32_t v) {
            return static_cast<uint8_t>(RampValue(ramp, static_cast<uint32_t>(v)));
        });
        EXPECT_TRUE(RampMatches(ramp, table));
        for (size_t v : {0, 41, 128, 255}) {
            ChannelTable changed = table;
            changed[v] ^= 1;
            EXPECT_FALSE(RampMatches(ramp, changed)) << "entry " << v;
        }
    }
    ChannelRamp over = stretch;
    over.base = 1;  // 255 + 1 wraps to 0 in the byte
    EXPECT_FALSE(RampMatches(over, MakeChannelTable([&](int32_t v) {
                                 return static_cast<uint8_t>(
                                     RampSlopeValue(over, static_cast<uint32_t>(v)) + 1);
                             })));
}

#if VELMORA_X86_KERNELS
// The vector ramp kernels with a different ramp in each channel, against the tables of
// the same ramps, over every value and a tail: one set with whole parts of 0 and 1
// only (the masked form), one with a large whole part.
TEST(KernelPaths, RampKernelsPlaceEachChannel) {
    const ChannelRamps small = {WithSlope({.from = 9, .span = 200}, 255, 200, true),
                                WithSlope({.base = 3}, 200, 255, false),
                                WithSlope({.from = 2, .span = 250}, 255, 251, true)};
    const ChannelRamps large = {WithSlope({.from = 100, .span = 27}, 255, 27, true), small[1],
                                small[0]};
    const auto table = [](const ChannelRamp &ramp) {
        return MakeChannelTable([&](int32_t v) {
            return static_cast<uint8_t>(RampValue(ramp, static_cast<uint32_t>(v)));
        });
    };
    const std::vector<uint8_t> input = EveryValueImage();
    const size_t count = input.size() / 4;
    for (const ChannelRamps *ramps : {&small, &large}) {
        std::vector<uint8_t> expected = input;
        MapChannels(expected.data(), count, table((*ramps)[0]), table((*ramps)[1]),
                    table((*ramps)[2]));
        std::vector<uint8_t> sse2 = input;
        RampRunSse2(sse2.data(), count, *ramps);
        EXPECT_EQ(sse2, expected);
        if (DetectedKernelLevel() >= KernelLevel::kAvx2) {
            std::vector<uint8_t> avx2 = input;
            RampRunAvx2(avx2.data(), count, *ramps);
            EXPECT_EQ(avx2, expected);
        }
    }
}

// The same with topped ramps (cut to 255, one far past it), only in the pixels whose
// R + G + B reaches a least sum, against the ramps' values.
TEST(KernelPaths, ScaledRampKernelsCutAndKeep) {
    const ChannelRamps ramps = {WithSlope({.topped = true}, 200, 72, true),
                                WithSlope({.topped = true}, 90, 200, false),
                                WithSlope({.span = 200, .topped = true}, 255, 3, true)};
    const std::vector<uint8_t> input = EverySumImage();
    const size_t count = input.size() / 4;
    for (int32_t scaledFrom : {0, 300, 765, 766}) {
        std::vector<uint8_t> expected = input;
        for (size_t i = 0; i < count; ++i) {
            uint8_t *p = expected.data() + 4 * i;
            if (p[0] + p[1] + p[2] < scaledFrom) continue;
            for (size_t c = 0; c < 3; ++c)  // red, green, blue at bytes 2, 1, 0
                p[2 - c] = static_cast<uint8_t>(RampValue(ramps[c], p[2 - c]));
        }
        std::vector<uint8_t> sse2 = input;
        ScaledRampRunSse2(sse2.data(), count, ramps, scaledFrom);
        EXPECT_EQ(sse2, expected) << "from sum " << scaledFrom;
        if (DetectedKernelLevel() >= KernelLevel::kAvx2) {
            std::vector<uint8_t> avx2 = input;
            ScaledRampRunAvx2(avx2.data(), count, ramps, scaledFrom);
            EXPECT_EQ(avx2, expected) << "from sum " << scaledFrom;
        }
    }
}
#endif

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
    // Images of several runs of vectors read as parallel streams, with vectors and
    // pixels left over after them (or none); all values 255 fill every count lane of a
    // run. In the balanced image the first half of the pixels is blue 101, green 99
    // (bytes 0 and 1), the second half blue 99, green 101 (an odd middle pixel 100, 100):
    // both means are exactly 100, and a run of pixels of one half missed or counted twice
    // moves one of them below.
    for (Size s : {Size{300, 37}, Size{517, 64}, Size{301, 37}}) {
        auto images = PointImages(s);
        images.push_back({"all 255", std::vector<uint8_t>(Bytes(s, 4), 255)});
        std::vector<uint8_t> balanced = RandomBytes(Bytes(s, 4), 17);
        const size_t count = Bytes(s, 1);
        for (size_t i = 0; i < count; ++i) {
            const bool middle = count % 2 == 1 && i == count / 2;
            const bool first = i < count / 2;
            balanced[i * 4 + 0] = middle ? 100 : (first ? 101 : 99);
            balanced[i * 4 + 1] = middle ? 100 : (first ? 99 : 101);
            balanced[i * 4 + 3] = 0;
        }
        images.push_back({"balanced", balanced});
        for (auto &[imageName, bytes] : images)
            for (int32_t simple : {0, 1}) {
                cases.push_back({"ComputeChannelMeans simple " + std::to_string(simple) + " " +
                                     SizeName(s) + " " + imageName,
                                 {Input(bytes), Output(12)},
                                 [=](const std::vector<uint8_t *> &b) {
                                     return ComputeChannelMeans(b[0], s.width, s.height,
                                                                reinterpret_cast<int32_t *>(b[1]),
                                                                simple);
                                 }});
            }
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
    // Means 7, 1, 1 (overall 3): red's scaling by 3 / 7 matches no ramp and keeps its
    // table, green and blue (by 3) match; the scaled pixels all have their alpha.
    std::vector<uint8_t> offRamp;
    for (int i = 0; i < 45; ++i) offRamp.insert(offRamp.end(), {1, 1, 7, static_cast<uint8_t>(i)});
    ExpectAllPathsAgree(
        {{"AutoWhiteBalance, a channel off every ramp",
          {Input(offRamp)},
          [](const std::vector<uint8_t *> &b) { return AutoWhiteBalance(b[0], 15, 3); }}});
}

}  // namespace
}  // namespace velmora
