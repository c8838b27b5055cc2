// Histograms of gray, red, green or blue, and per-channel equalisation.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/images.h"
#include "support/kit.h"
#include "velmora.h"

namespace {

using velmora::test::Bgra;
using velmora::test::Image32Of;

using velmora::test::GuardedArray;

using Histogram = std::vector<int32_t>;

constexpr int32_t kSentinel = -7;

// 256 bins of kSentinel between guard zones.
GuardedArray<int32_t> Sentinels() { return GuardedArray<int32_t>(256, kSentinel); }

// The bins a call left, once no entry outside them was written.
Histogram Bins(const GuardedArray<int32_t> &histogram) {
    EXPECT_TRUE(histogram.GuardsIntact()) << "written outside the 256 bins";
    return histogram.values();
}

// The bin that the weighted gray of one neutral pixel (v, v, v) lands in.
int GrayBinOf(uint8_t v, uint8_t alpha) {
    const std::vector<uint8_t> pixel = Image32Of({{v, v, v, alpha}});
    GuardedArray<int32_t> histogram = Sentinels();
    EXPECT_EQ(ComputeHistogram(pixel.data(), 1, 1, histogram.data(), 0), 1);
    EXPECT_TRUE(histogram.GuardsIntact());
    const auto bin = std::find(histogram.begin(), histogram.end(), 1);
    EXPECT_EQ(std::count(histogram.begin(), histogram.end(), 0), 255);
    return static_cast<int>(bin - histogram.begin());
}

TEST(ComputeHistogram, NeutralGraysLandInTheirBinOrOneBelow) {
    int oneBelow = 0;
    for (int v = 0; v < 256; ++v) {
        const int bin = GrayBinOf(static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v));
        ASSERT_TRUE(bin == v || bin == v - 1) << v;
        if (bin == v - 1) ++oneBelow;
    }
    // The inexact weights put 50 of the grays one bin low.
    EXPECT_EQ(oneBelow, 50);
    for (int v : {13, 100, 200, 255}) EXPECT_EQ(GrayBinOf(static_cast<uint8_t>(v), 0), v - 1);
    for (int v : {0, 1, 128, 254}) EXPECT_EQ(GrayBinOf(static_cast<uint8_t>(v), 0), v);
    // White is the brightest pixel there is, so nothing reaches bin 255.
}

TEST(ComputeHistogram, EachChannelCountsItsOwnByte) {
    // Pixels in (B, G, R, A) order; alpha 7 everywhere must not be counted.
    const std::vector<uint8_t> image = Image32Of(
        {{3, 2, 7, 7}, {3, 9, 7, 7}, {4, 9, 7, 7}, {3, 2, 7, 7}, {5, 2, 7, 7}, {3, 9, 7, 7}});
    struct Case {
        int32_t channel;
        std::vector<std::pair<int, int32_t>> bins;  // the nonzero bins
    };
    const std::vector<Case> cases = {
        {1, {{7, 6}}},
        {2, {{2, 3}, {9, 3}}},
        {3, {{3, 4}, {4, 1}, {5, 1}}},
        // Gray of (7, 2, 3): 3.449; of (7, 9, 3): 7.551; of (7, 9, 4) and (7, 2, 5):
        // 7.664 and 3.675.
        {0, {{3, 3}, {7, 3}}},
    };
    for (const Case &c : cases) {
        Histogram expected(256, 0);
        for (auto [bin, count] : c.bins) expected[bin] = count;
        GuardedArray<int32_t> histogram = Sentinels();
        ASSERT_EQ(ComputeHistogram(image.data(), 3, 2, histogram.data(), c.channel), 1);
        EXPECT_EQ(Bins(histogram), expected) << c.channel;
    }
}

TEST(ComputeHistogram, UnknownChannelLeavesTheHistogramCleared) {
    const std::vector<uint8_t> image = Image32Of({{1, 2, 3, 4}});
    for (int32_t channel : {4, -1, 1 << 30}) {
        GuardedArray<int32_t> histogram = Sentinels();
        EXPECT_EQ(ComputeHistogram(image.data(), 1, 1, histogram.data(), channel), 0);
        EXPECT_EQ(Bins(histogram), Histogram(256, 0)) << channel;
    }
}

TEST(ComputeHistogram, FailedChecksLeaveTheHistogramUntouched) {
    const std::vector<uint8_t> image = Image32Of({{1, 2, 3, 4}});
    GuardedArray<int32_t> histogram = Sentinels();
    for (auto [w, h] : velmora::test::EmptySizes())
        EXPECT_EQ(ComputeHistogram(image.data(), w, h, histogram.data(), 1), 0);
    EXPECT_EQ(ComputeHistogram(nullptr, 1, 1, histogram.data(), 1), 0);
    // More pixels than an int32 bin can count: refused before reading the (one-pixel)
    // buffer.
    EXPECT_EQ(ComputeHistogram(image.data(), 65536, 32768, histogram.data(), 1), 0);
    EXPECT_TRUE(histogram.Holds(kSentinel));
    EXPECT_EQ(ComputeHistogram(image.data(), 1, 1, nullptr, 1), 0);
}

TEST(EqualizeHistogramRgb, SingleLevelsBecomeWhiteAndAlphaIsKept) {
    std::vector<uint8_t> pixel = Image32Of({{0, 9, 200, 33}});
    ASSERT_EQ(EqualizeHistogramRgb(pixel.data(), 1, 1), 1);
    EXPECT_EQ(pixel, Image32Of({{255, 255, 255, 33}}));

    std::vector<uint8_t> image = Image32Of({{4, 0, 1, 0}, {4, 0, 2, 255}, {4, 0, 3, 1}});
    ASSERT_EQ(EqualizeHistogramRgb(image.data(), 1, 3), 1);
    // Red in thirds: 1/3 and 2/3 of 255, plus 0.5, truncate to 85 and 170.
    EXPECT_EQ(image, Image32Of({{255, 255, 85, 0}, {255, 255, 170, 255}, {255, 255, 255, 1}}));
}

TEST(EqualizeHistogramRgb, TwoLevelsSplitAtHalf) {
    std::vector<uint8_t> image = Image32Of({{50, 60, 10, 1}, {50, 60, 20, 2}});
    ASSERT_EQ(EqualizeHistogramRgb(image.data(), 2, 1), 1);
    EXPECT_EQ(image, Image32Of({{255, 255, 128, 1}, {255, 255, 255, 2}}));
}

TEST(EqualizeHistogramRgb, TableIsAccumulatedInSinglePrecision) {
    // Red: two pixels at 10, seven at 20, one at 30 (10 pixels). At level 20 the float
    // steps give 0.2f + 0.7f = 0.9f, times 255 rounds to 229.5f, plus 0.5f -> 230; the
    // same steps in double (0.8999999999999999 * 255 + 0.5) stay below 230 and give 229.
    // Blue runs the levels the other way round, green has one level.
    const std::vector<uint8_t> red = {10, 20, 20, 20, 30, 20, 20, 10, 20, 20};
    std::vector<Bgra> pixels;
    for (size_t i = 0; i < red.size(); ++i)
        pixels.push_back({static_cast<uint8_t>(40 - red[i]), 99, red[i], static_cast<uint8_t>(i)});
    std::vector<uint8_t> image = Image32Of(pixels);
    ASSERT_EQ(EqualizeHistogramRgb(image.data(), 5, 2), 1);
    // Blue: one at 10 (0.1f -> 26), seven at 20 (0.8f -> 204), two at 30 (255).
    const std::vector<uint8_t> redMapped = {51, 230, 230, 230, 255, 230, 230, 51, 230, 230};
    const std::vector<uint8_t> blueMapped = {255, 204, 204, 204, 26, 204, 204, 255, 204, 204};
    for (size_t i = 0; i < red.size(); ++i) {
        EXPECT_EQ(image[i * 4 + 2], redMapped[i]) << i;
        EXPECT_EQ(image[i * 4 + 1], 255) << i;
        EXPECT_EQ(image[i * 4 + 0], blueMapped[i]) << i;
        EXPECT_EQ(image[i * 4 + 3], i) << i;
    }
}

TEST(EqualizeHistogramRgb, ArgumentsAndEmptySizes) {
    std::vector<uint8_t> image = Image32Of({{1, 2, 3, 4}, {5, 6, 7, 8}});
    const std::vector<uint8_t> original = image;
    for (auto [w, h] : velmora::test::EmptySizes())
        EXPECT_EQ(EqualizeHistogramRgb(image.data(), w, h), 1);
    EXPECT_EQ(EqualizeHistogramRgb(nullptr, 1, 1), 0);
    // A pixel count that does not fit int32 fails before the two-pixel buffer is read.
    EXPECT_EQ(EqualizeHistogramRgb(image.data(), 65536, 32768), 0);
    EXPECT_EQ(image, original);
}

}  // namespace
