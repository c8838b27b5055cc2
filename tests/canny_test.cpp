// Canny edge detection through the export: sizes, the step example, the ratio check
// and the five-pixel frame.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "support/images.h"
#include "velmora.h"

namespace {

using Gray = std::vector<uint8_t>;

// 20 x 20, columns 0..9 dark and 10..19 bright.
Gray StepImage20() {
    Gray image(400, 0);
    for (size_t y = 0; y < 20; ++y)
        for (size_t x = 10; x < 20; ++x) image[y * 20 + x] = 255;
    return image;
}

// `value` in columns 9 and 10 of rows 5..14 of a 20 x 20 image, 0 elsewhere.
Gray StepEdgeMap(uint8_t value) {
    Gray map(400, 0);
    for (size_t y = 5; y < 15; ++y) map[y * 20 + 9] = map[y * 20 + 10] = value;
    return map;
}

TEST(DetectEdgesCanny, FailedChecksLeaveTheImage) {
    Gray image = StepImage20();
    const Gray original = image;
    EXPECT_EQ(DetectEdgesCanny(nullptr, 20, 20, 0, 0.7, 0.4), 0);
    for (auto [w, h] : {std::pair{0, 20}, {20, 0}, {-1, 20}, {20, -1}})
        EXPECT_EQ(DetectEdgesCanny(image.data(), w, h, 0, 0.7, 0.4), 0);
    // A pixel count beyond int32 cannot size the planes: refused before any access
    // to the (much smaller) buffer.
    EXPECT_EQ(DetectEdgesCanny(image.data(), 65536, 65536, 0, 0.7, 0.4), 0);
    EXPECT_EQ(DetectEdgesCanny(image.data(), 46341, 46341, 0, 0.7, 0.4), 0);
    EXPECT_EQ(image, original);
}

TEST(DetectEdgesCanny, StepExample) {
    Gray image = StepImage20();
    ASSERT_EQ(DetectEdgesCanny(image.data(), 20, 20, 0, 0.7, 0.4), 1);
    EXPECT_EQ(image, StepEdgeMap(255));

    image = StepImage20();
    EXPECT_EQ(DetectEdgesCanny(image.data(), 20, 20, 0, 0.7, 0.7), 1);  // equal ratios
    EXPECT_EQ(image, StepEdgeMap(255));
}

TEST(DetectEdgesCanny, LowRatioAboveHighLeavesTheCandidateMap) {
    Gray image = StepImage20();
    EXPECT_EQ(DetectEdgesCanny(image.data(), 20, 20, 0, 0.7, 0.8), 0);
    EXPECT_EQ(image, StepEdgeMap(128));
}

TEST(DetectEdgesCanny, SmallAndFlatImagesComeBackBlank) {
    struct Case {
        int32_t w, h;
        double high, low;
    };
    const Case cases[] = {
        {10, 40, 0.7, 0.4}, {40, 10, 0.0, 0.0}, {10, 10, 1.0, 0.5},
        {1, 1, 0.7, 0.4},   {3, 17, 0.2, 0.1},  {11, 5, 0.9, 0.9},
    };
    for (const Case &c : cases) {
        Gray image = velmora::test::PatternImage(c.w, c.h, 1, 3);
        ASSERT_EQ(DetectEdgesCanny(image.data(), c.w, c.h, 0, c.high, c.low), 1);
        EXPECT_EQ(image, Gray(image.size(), 0)) << c.w << "x" << c.h;
    }
    Gray flat(30 * 25, 77);
    ASSERT_EQ(DetectEdgesCanny(flat.data(), 30, 25, 0, 0.7, 0.4), 1);
    EXPECT_EQ(flat, Gray(flat.size(), 0));
}

bool FrameIsBlankAndMapIsBinary(const Gray &map, int32_t w, int32_t h) {
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t v = map[static_cast<size_t>(y) * w + x];
            const bool frame = x < 5 || y < 5 || x >= w - 5 || y >= h - 5;
            if ((v != 0 && v != 255) || (frame && v != 0)) return false;
        }
    return true;
}

TEST(DetectEdgesCanny, NothingInTheFrameIsEverAnEdge) {
    // A checkerboard of 2-pixel squares puts strong edges everywhere, frame included.
    for (auto [w, h] : {std::pair{11, 11}, {12, 23}, {31, 16}}) {
        Gray image(static_cast<size_t>(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                image[static_cast<size_t>(y) * w + x] = ((x / 2 + y / 2) % 2) ? 255 : 0;
        ASSERT_EQ(DetectEdgesCanny(image.data(), w, h, 0, 0.0, 0.0), 1);
        EXPECT_TRUE(FrameIsBlankAndMapIsBinary(image, w, h)) << w << "x" << h;
    }
}

// Extreme ratios and floors never fail or misbehave; each gives the same map as an
// ordinary pair: products beyond int32 saturate, NaN counts as 0, and a threshold
// below every magnitude acts like 0.
TEST(DetectEdgesCanny, ExtremeRatiosActLikeTheirLimits) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int32_t w = 40, h = 30;
    const Gray input = velmora::test::PatternImage(w, h, 1, 5);
    auto run = [&](int32_t floor, double high, double low) {
        Gray image = input;
        EXPECT_EQ(DetectEdgesCanny(image.data(), w, h, floor, high, low), 1) << high << " " << low;
        EXPECT_TRUE(FrameIsBlankAndMapIsBinary(image, w, h));
        return image;
    };
    struct Case {
        int32_t floor;
        double high, low;
        int32_t sameFloor;
        double sameHigh, sameLow;
    };
    const int32_t maxInt = std::numeric_limits<int32_t>::max();
    const int32_t minInt = std::numeric_limits<int32_t>::min();
    const Case cases[] = {
        {0, nan, 0.0, 0, 0.0, 0.0},      {0, 0.5, nan, 0, 0.5, 0.0},
        {0, nan, nan, 0, 0.0, 0.0},      {0, 1e300, 0.4, 0, 1.0, 0.4},
        {0, inf, inf, 0, 1.0, 1.0},      {0, 2.0, 1.5, 0, 1.0, 1.0},
        {0, -inf, -inf, 0, 0.0, 0.0},    {0, -5.0, -10.0, 0, 0.0, 0.0},
        {minInt, 0.6, 0.3, 0, 0.6, 0.3}, {maxInt, 3.0, 3.0, maxInt, 0.5, 0.5},
    };
    const Gray ordinary = run(0, 0.6, 0.3);
    ASSERT_NE(ordinary, Gray(ordinary.size(), 0));  // the fixture has edges to lose
    for (const Case &c : cases)
        EXPECT_EQ(run(c.floor, c.high, c.low), run(c.sameFloor, c.sameHigh, c.sameLow))
            << c.floor << " " << c.high << " " << c.low;
    EXPECT_EQ(run(maxInt, 0.5, 0.5), Gray(input.size(), 0));  // floor above everything
}

}  // namespace
