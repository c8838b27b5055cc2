// Gray conversion and the two-level maps of colour and gray images.
#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/images.h"
#include "support/kit.h"
#include "velmora.h"

namespace {

using velmora::test::Bgra;
using velmora::test::Image32Of;

// Holds one input pixel and the gray its three colour bytes should become. Bytes run blue, green,
// red, alpha, so {0, 0, 255, 1} is pure red. No alpha is listed as expected because the test
// compares it with in.a.
struct GrayCase {
    Bgra in;
    uint8_t gray;
};

// All cases go through one call as a single row, so pixel i starts at byte i * 4. Equal channels
// do not guarantee the same value back: 13 is expected as 12, while 128 stays 128.
TEST(ConvertToGray, KnownValuesAndAlphaKept) {
    const std::vector<GrayCase> cases = {
        {{255, 255, 255, 0}, 254},  // 254.99999999999997, truncated
        {{13, 13, 13, 255}, 12},   {{128, 128, 128, 7}, 128}, {{0, 0, 255, 1}, 76},
        {{0, 255, 0, 2}, 149},     {{255, 0, 0, 3}, 28},      {{200, 150, 100, 4}, 140},
        {{0, 0, 0, 9}, 0},
    };
    std::vector<Bgra> pixels;
    for (const GrayCase &c : cases) pixels.push_back(c.in);
    std::vector<uint8_t> image = Image32Of(pixels);
    ASSERT_EQ(ConvertToGray(image.data(), static_cast<int32_t>(cases.size()), 1), 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        const uint8_t *p = &image[i * 4];
        EXPECT_EQ(p[0], cases[i].gray) << i;
        EXPECT_EQ(p[1], cases[i].gray) << i;
        EXPECT_EQ(p[2], cases[i].gray) << i;
        // The alphas differ from case to case, so a value copied from a neighbouring pixel would
        // show.
        EXPECT_EQ(p[3], cases[i].in.a) << i;
    }
}

TEST(ConvertToGrayWeighted, WeightsAreClampedAndNormalised) {
    std::vector<uint8_t> image = Image32Of({{10, 20, 30, 40}, {1, 2, 250, 5}});
    // Conversion happens in place. The copy shows that the refused calls wrote nothing, which also
    // means the successful call below starts from the intended pixels.
    const std::vector<uint8_t> original = image;
    // Refused: no positive sum, a sum that is not a number, and weights whose
    // normalised values are not finite (infinite, or 1 / sum overflowing).
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // std::tuple is spelled out once so that the list's element type can be deduced. 1e-320 is
    // positive, but its reciprocal, 1e320, exceeds the largest double of about 1.8e308.
    for (auto [r, g, b] : {std::tuple{-1.0, 0.0, 0.0},
                           {0.0, 0.0, 0.0},
                           {kNaN, 1.0, 1.0},
                           {kInf, 0.0, 0.0},
                           {1.0, kInf, 1.0},
                           {1e-320, 0.0, 0.0}})
        EXPECT_EQ(ConvertToGrayWeighted(image.data(), 2, 1, r, g, b), 0) << r << " " << g;
    EXPECT_EQ(image, original);
    // (2, 0, 0) normalises to red only; a negative weight counts as 0.
    ASSERT_EQ(ConvertToGrayWeighted(image.data(), 2, 1, 2, 0, -5), 1);
    // Red is the third byte, so the pixels become 30 and 250 with alphas 40 and 5 kept. The clamp
    // has to come before the sum: 2 + 0 - 5 would be negative and refused.
    EXPECT_EQ(image, Image32Of({{30, 30, 30, 40}, {250, 250, 250, 5}}));
}

// An empty image counts as success for the gray conversions, unlike the two-level functions, which
// return 0 for the same sizes. A null pointer with a real size is still refused.
TEST(ConvertToGrayWeighted, EmptySizesSucceedWithoutWriting) {
    std::vector<uint8_t> image = Image32Of({{10, 20, 30, 40}});
    const std::vector<uint8_t> original = image;
    for (auto [w, h] : velmora::test::EmptySizes()) {
        EXPECT_EQ(ConvertToGrayWeighted(image.data(), w, h, 1, 1, 1), 1);
        EXPECT_EQ(ConvertToGray(image.data(), w, h), 1);
    }
    EXPECT_EQ(image, original);
    EXPECT_EQ(ConvertToGray(nullptr, 1, 1), 0);
}

TEST(BinarizeByBrightness, MeanAgainstLevel) {
    // Means: (1+1+0)/3 = 0, (90+90+91)/3 = 90, 255.
    std::vector<uint8_t> image = Image32Of({{1, 1, 0, 11}, {90, 90, 91, 22}, {255, 255, 255, 33}});
    // A packed colour has red in its low byte, while the image stores blue first, so 0x00332211
    // lands as bytes 0x33, 0x22, 0x11.
    const PackedColor below = 0x00332211;  // R 0x11, G 0x22, B 0x33
    const PackedColor above = 0xFFCCBBAA;  // bits 24-31 ignored
    // A mean equal to the level counts as above: 90 is not below 90, so the middle pixel gets the
    // second colour. Alpha bytes 11, 22 and 33 stay.
    ASSERT_EQ(BinarizeByBrightness(image.data(), 3, 1, 90, below, above), 1);
    EXPECT_EQ(image,
              Image32Of({{0x33, 0x22, 0x11, 11}, {0xCC, 0xBB, 0xAA, 22}, {0xCC, 0xBB, 0xAA, 33}}));
    // The colours are swapped from here on, and each call works on the previous result. After
    // level 0 the pixels have mean (51 + 34 + 17) / 3 = 34, which is below 256.
    ASSERT_EQ(BinarizeByBrightness(image.data(), 3, 1, 0, above, below), 1);
    EXPECT_EQ(image[0], 0x33);  // level 0: everything at or above
    ASSERT_EQ(BinarizeByBrightness(image.data(), 3, 1, 256, above, below), 1);
    EXPECT_EQ(image[8], 0xCC);  // level 256: everything below
}

// Levels outside 0 to 255 are accepted: -5 acts like 0 and 300 like 256. At 255 the value 255
// still counts as above.
TEST(ThresholdGray, LevelBoundariesAndLowBytes) {
    struct Case {
        int32_t level;
        std::vector<uint8_t> expected;
    };
    const std::vector<uint8_t> input = {0, 99, 100, 255};
    const std::vector<Case> cases = {
        {100, {7, 7, 200, 200}}, {0, {200, 200, 200, 200}}, {-5, {200, 200, 200, 200}},
        {300, {7, 7, 7, 7}},     {256, {7, 7, 7, 7}},       {255, {7, 7, 7, 200}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> gray = input;
        // Output values are cut to their low byte: 7 + 256 = 263 gives 7, and 200 - 512 = -312
        // gives 200.
        ASSERT_EQ(ThresholdGray(gray.data(), 2, 2, c.level, 7 + 256, 200 - 512), 1);
        EXPECT_EQ(gray, c.expected) << c.level;
    }
}

// The exact level is left open. With values up to 12 and from 239 on, any level from 13 to 239
// yields the expected split.
TEST(AutomaticLevels, SplitABimodalImage) {
    std::vector<uint8_t> gray = {10, 12, 11, 10, 240, 241, 10, 239};
    ASSERT_EQ(ThresholdGrayAuto(gray.data(), 4, 2, 0, 255), 1);
    EXPECT_EQ(gray, (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 0, 255}));

    std::vector<uint8_t> image =
        Image32Of({{10, 10, 10, 1}, {250, 250, 250, 2}, {20, 20, 20, 3}, {240, 240, 240, 4}});
    ASSERT_EQ(BinarizeAuto(image.data(), 2, 2, 0x000000, 0xFFFFFF), 1);
    EXPECT_EQ(image,
              Image32Of({{0, 0, 0, 1}, {255, 255, 255, 2}, {0, 0, 0, 3}, {255, 255, 255, 4}}));
}

TEST(PointArguments, FailedChecksWriteNothing) {
    std::vector<uint8_t> image = Image32Of({{1, 2, 3, 4}, {5, 6, 7, 8}});
    const std::vector<uint8_t> original = image;
    for (auto [w, h] : velmora::test::EmptySizes()) {
        EXPECT_EQ(BinarizeByBrightness(image.data(), w, h, 1, 0, 0), 0);
        EXPECT_EQ(BinarizeAuto(image.data(), w, h, 0, 0), 0);
        EXPECT_EQ(ThresholdGray(image.data(), w, h, 1, 0, 0), 0);
        EXPECT_EQ(ThresholdGrayAuto(image.data(), w, h, 0, 0), 0);
    }
    EXPECT_EQ(BinarizeByBrightness(nullptr, 1, 1, 1, 0, 0), 0);
    EXPECT_EQ(BinarizeAuto(nullptr, 1, 1, 0, 0), 0);
    EXPECT_EQ(ThresholdGray(nullptr, 1, 1, 1, 0, 0), 0);
    EXPECT_EQ(ThresholdGrayAuto(nullptr, 1, 1, 0, 0), 0);
    // A pixel count beyond int32 cannot be handed to the level function: fail before
    // touching the (one-pixel) buffer.
    EXPECT_EQ(BinarizeAuto(image.data(), 65536, 65536, 0, 0), 0);
    // 65536 x 32768 is 2^31, one more than int32 can hold, so this is the smallest overflow. The
    // 2^32 of the call above would wrap to 0 in 32 bits.
    EXPECT_EQ(ThresholdGrayAuto(image.data(), 65536, 32768, 0, 0), 0);
    EXPECT_EQ(image, original);
}

}  // namespace
