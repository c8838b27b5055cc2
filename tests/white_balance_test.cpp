// Channel means (simple, automatic, marker mode) and white balance.
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "support/images.h"
#include "support/kit.h"
#include "tharnic.h"
#include "velmora.h"

namespace {

using velmora::test::Bgra;
using velmora::test::Image32Of;
using velmora::test::PatternImage;

using Means = std::array<int32_t, 3>;  // red, green, blue
constexpr int32_t kSentinel = -7;

// The three means measured into sentinels between guard zones.
Means MeasuredMeans(const std::vector<uint8_t> &image, int32_t width, int32_t height,
                    int32_t simple) {
    velmora::test::GuardedArray<int32_t> means(3, kSentinel);
    EXPECT_EQ(ComputeChannelMeans(image.data(), width, height, means.data(), simple), 1);
    EXPECT_TRUE(means.GuardsIntact()) << "written outside the three means";
    return {means[0], means[1], means[2]};
}

TEST(ComputeChannelMeans, SimpleModeAveragesNonzeroValues) {
    // Red 0 and 100 in equal numbers; green 10, 20, 30, 41; blue all 0.
    const std::vector<uint8_t> image =
        Image32Of({{0, 10, 0, 9}, {0, 20, 100, 9}, {0, 30, 0, 9}, {0, 41, 100, 9}});
    EXPECT_EQ(MeasuredMeans(image, 2, 2, 1), (Means{100, 25, 1}));
    EXPECT_EQ(MeasuredMeans(Image32Of({{0, 0, 0, 0}, {0, 0, 0, 255}}), 1, 2, 7), (Means{1, 1, 1}));
    // Means of 101.5, 15.5 and 7.5 are truncated, not rounded.
    EXPECT_EQ(MeasuredMeans(Image32Of({{7, 10, 100, 9}, {8, 21, 103, 9}}), 2, 1, 1),
              (Means{101, 15, 7}));
}

TEST(ComputeChannelMeans, MarkerPixelsAloneAreMeasured) {
    const std::vector<uint8_t> one =
        Image32Of({{90, 90, 90, 0}, {200, 50, 0, 1}, {250, 250, 250, 2}, {9, 9, 9, 255}});
    EXPECT_EQ(MeasuredMeans(one, 4, 1, 1), (Means{1, 50, 200}));
    const std::vector<uint8_t> two =
        Image32Of({{90, 90, 90, 0}, {200, 50, 10, 1}, {250, 250, 250, 2}, {100, 60, 30, 1}});
    EXPECT_EQ(MeasuredMeans(two, 2, 2, 1), (Means{20, 55, 150}));
}

TEST(ComputeChannelMeans, AutomaticModeTakesTwoPasses) {
    // (B + G + R + A) / 4 is 0, 0, 150, 165: the automatic level falls between the dark
    // and bright pixels. First pass: mean of 200 and 220 = 210; second: 220 alone.
    const std::vector<uint8_t> image =
        Image32Of({{0, 0, 0, 0}, {0, 0, 0, 0}, {200, 200, 200, 0}, {220, 220, 220, 0}});
    EXPECT_EQ(MeasuredMeans(image, 4, 1, 0), (Means{220, 220, 220}));

    // Both passes truncate: the first averages 201 and 202 to 201 (rounding would give
    // 202), so the second still counts both and gives 201 again.
    const std::vector<uint8_t> halves =
        Image32Of({{0, 0, 0, 0}, {0, 0, 0, 0}, {201, 201, 201, 0}, {202, 202, 202, 0}});
    EXPECT_EQ(MeasuredMeans(halves, 4, 1, 0), (Means{201, 201, 201}));

    // The alpha bytes lift every value above all channel values: nothing counts, and
    // the means stay at the automatic level.
    const std::vector<uint8_t> lifted =
        Image32Of({{10, 10, 10, 250}, {20, 20, 20, 255}, {10, 10, 10, 250}, {20, 20, 20, 255}});
    const std::vector<int32_t> values = {70, 78, 70, 78};
    const int32_t level = TharnicThresholdInts(values.data(), 4);
    ASSERT_GT(level, 20);
    EXPECT_EQ(MeasuredMeans(lifted, 2, 2, 0), (Means{level, level, level}));
}

TEST(ComputeChannelMeans, LargeImagesGiveExactMeans) {
    // 17,000,000 red values of 255 sum past 2^32; the mean must still be exact.
    constexpr int32_t kWidth = 4250, kHeight = 4000;
    std::vector<uint8_t> image(static_cast<size_t>(kWidth) * kHeight * 4);
    for (size_t i = 0; i < image.size(); i += 4) {
        image[i + 0] = 1;
        image[i + 1] = static_cast<uint8_t>(i % 8 == 0 ? 100 : 156);
        image[i + 2] = 255;
    }
    EXPECT_EQ(MeasuredMeans(image, kWidth, kHeight, 1), (Means{255, 128, 1}));
}

TEST(ComputeChannelMeans, FailedChecksWriteNothing) {
    const std::vector<uint8_t> image = Image32Of({{1, 2, 3, 4}});
    velmora::test::GuardedArray<int32_t> means(3, kSentinel);
    EXPECT_EQ(ComputeChannelMeans(nullptr, 1, 1, means.data(), 1), 0);
    EXPECT_EQ(ComputeChannelMeans(image.data(), 1, 1, nullptr, 1), 0);
    for (auto [w, h] : velmora::test::EmptySizes())
        EXPECT_EQ(ComputeChannelMeans(image.data(), w, h, means.data(), 0), 0);
    // The automatic level takes an int32 count: a larger image fails before reading.
    EXPECT_EQ(ComputeChannelMeans(image.data(), 65536, 32768, means.data(), 0), 0);
    EXPECT_TRUE(means.Holds(kSentinel));
}

TEST(AutoWhiteBalance, ScalesBrightPixelsTowardsTheCommonMean) {
    std::vector<uint8_t> uniform(6 * 4);
    for (size_t i = 0; i < uniform.size(); i += 4) {
        uniform[i + 0] = 50;
        uniform[i + 1] = 100;
        uniform[i + 2] = 200;
        uniform[i + 3] = static_cast<uint8_t>(i * 10);
    }
    ASSERT_EQ(AutoWhiteBalance(uniform.data(), 3, 2), 1);
    for (size_t i = 0; i < uniform.size(); i += 4)
        EXPECT_EQ(std::vector<uint8_t>(uniform.begin() + i, uniform.begin() + i + 4),
                  (std::vector<uint8_t>{116, 116, 116, static_cast<uint8_t>(i * 10)}));

    // The marker pixels (alpha 1) fix the means at 200, 100, 50, so overall is 116;
    // the others show the brightness boundary 81 / 82 and the limit at 255.
    struct Case {
        Bgra in;
        Bgra out;
    };
    const std::vector<Case> cases = {
        {{50, 100, 200, 1}, {116, 116, 116, 1}},
        {{50, 100, 200, 1}, {116, 116, 116, 1}},
        {{81, 81, 81, 0}, {81, 81, 81, 0}},
        {{82, 82, 82, 0}, {190, 95, 47, 0}},
        {{245, 0, 0, 3}, {245, 0, 0, 3}},
        {{246, 0, 0, 4}, {255, 0, 0, 4}},
        {{255, 255, 255, 255}, {255, 255, 147, 255}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    std::vector<Bgra> in, out;
    for (const Case &c : cases) {
        in.push_back(c.in);
        out.push_back(c.out);
    }
    std::vector<uint8_t> image = Image32Of(in);
    ASSERT_EQ(AutoWhiteBalance(image.data(), 4, 2), 1);
    EXPECT_EQ(image, Image32Of(out));
}

// White balance written out straight from the measured means.
std::vector<uint8_t> ReferenceBalance(std::vector<uint8_t> image, const Means &m) {
    const int32_t overall = (m[1] + m[2] + m[0]) / 3;
    const double f = overall;
    const double k[3] = {m[2] / f, m[1] / f, m[0] / f};  // blue, green, red
    for (size_t i = 0; i < image.size(); i += 4) {
        const double brightness = ((image[i] + image[i + 1] + image[i + 2]) / 3) / f;
        if (brightness < 0.7) continue;
        for (size_t c = 0; c < 3; ++c) {
            double v = image[i + c] / k[c];
            if (v > 255.0) v = 255.0;
            image[i + c] = static_cast<uint8_t>(static_cast<int32_t>(v));
        }
    }
    return image;
}

TEST(AutoWhiteBalance, MatchesTheFormulaOnPatterns) {
    for (auto [w, h] : velmora::test::SizeMatrixWith({{9, 1}, {31, 17}})) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            std::vector<uint8_t> image = PatternImage(w, h, 4, seed);
            const std::vector<uint8_t> expected =
                ReferenceBalance(image, MeasuredMeans(image, w, h, 1));
            ASSERT_EQ(AutoWhiteBalance(image.data(), w, h), 1);
            EXPECT_EQ(image, expected) << w << "x" << h << " seed " << seed;
        }
    }
}

TEST(AutoWhiteBalance, ArgumentsAndEmptySizes) {
    std::vector<uint8_t> image = Image32Of({{50, 100, 200, 0}});
    const std::vector<uint8_t> original = image;
    EXPECT_EQ(AutoWhiteBalance(nullptr, 1, 1), 0);
    for (auto [w, h] : velmora::test::EmptySizes())
        EXPECT_EQ(AutoWhiteBalance(image.data(), w, h), 1);
    EXPECT_EQ(image, original);
}

}  // namespace
