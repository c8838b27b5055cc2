// Unsharp-mask sharpening against the 3 x 3 Gaussian blur: worked values and OpenCV as a
// peer.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/images.h"
#include "support/kit.h"
#include "velmora.h"

namespace {

using velmora::test::Bgra;
using velmora::test::Image32Of;
using velmora::test::PatternImage;
using velmora::test::UniformImage32;

using velmora::test::Size;

// ---- SharpenUnsharpMask ----------------------------------------------------------

// A peer: 2 * value - blur, saturated, with the blur OpenCV's 3 x 3 Gaussian (the
// 1 2 1 x 1 2 1 / 16 window, rounded half up) over edge-repeated pixels; alpha as it was.
std::vector<uint8_t> SharpenedByOpenCv(const std::vector<uint8_t> &image, int width, int height) {
    const cv::Mat source(height, width, CV_8UC4, const_cast<uint8_t *>(image.data()));
    cv::Mat blurred;
    cv::GaussianBlur(source, blurred, cv::Size(3, 3), 0, 0, cv::BORDER_REPLICATE);
    std::vector<uint8_t> out = image;
    for (size_t i = 0; i < out.size(); ++i)
        if (i % 4 != 3) out[i] = cv::saturate_cast<uint8_t>(2 * int{image[i]} - blurred.data[i]);
    return out;
}

TEST(SharpenUnsharpMask, UniformImagesAreUnchanged) {
    for (const Bgra colour : {Bgra{0, 0, 0, 0}, Bgra{255, 255, 255, 255}, Bgra{1, 128, 254, 77}})
        for (const Size s : {Size{1, 1}, Size{3, 2}, Size{1, 5}}) {
            std::vector<uint8_t> image = UniformImage32(colour, s.width, s.height);
            ASSERT_EQ(SharpenUnsharpMask(image.data(), s.width, s.height), 1);
            EXPECT_EQ(image, UniformImage32(colour, s.width, s.height));
        }
}

TEST(SharpenUnsharpMask, SinglePeakSaturatesAndDarkensItsRing) {
    // Black with one white pixel: 2 * 255 - 64 saturates at 255, and every other
    // pixel gets 2 * 0 - blurred < 0, which saturates at 0.
    std::vector<uint8_t> black = UniformImage32({0, 0, 0, 40}, 5, 5);
    std::fill_n(black.begin() + 12 * 4, 3, 255);
    const std::vector<uint8_t> peak = black;
    ASSERT_EQ(SharpenUnsharpMask(black.data(), 5, 5), 1);
    EXPECT_EQ(black, peak);

    // Gray 100 with one 200: the peak gets 2 * 200 - 125 = 275, saturated to 255; its
    // side neighbours 2 * 100 - 113 (112.5 rounded up) = 87, its diagonal neighbours
    // 2 * 100 - 106 (106.25) = 94; the rest stays 100.
    std::vector<uint8_t> gray = UniformImage32({100, 100, 100, 9}, 5, 5);
    std::fill_n(gray.begin() + 12 * 4, 3, 200);
    ASSERT_EQ(SharpenUnsharpMask(gray.data(), 5, 5), 1);
    const uint8_t expected[5][5] = {{100, 100, 100, 100, 100},
                                    {100, 94, 87, 94, 100},
                                    {100, 87, 255, 87, 100},
                                    {100, 94, 87, 94, 100},
                                    {100, 100, 100, 100, 100}};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            const uint8_t *p = &gray[static_cast<size_t>(y * 5 + x) * 4];
            const uint8_t v = expected[y][x];
            EXPECT_EQ((std::vector<uint8_t>(p, p + 4)), (std::vector<uint8_t>{v, v, v, 9}))
                << x << "," << y;
        }
}

TEST(SharpenUnsharpMask, BorderRepeatsTheEdgePixels) {
    // Red channel of a 3 x 3 image; blue and green stay 0; alpha varies and is kept.
    //    10  50  90
    //    20 200  30
    //    70  40 120
    // Top edge (1, 0): rows 0, 0, 1 give 200 + 2 * 200 + 450 = 1050, / 16 = 65.625 -> 66,
    // so 2 * 50 - 66 = 34. Corner (2, 2): rows 1, 2, 2 give 290 + 3 * 400 = 1490,
    // / 16 = 93.125 -> 93, so 2 * 120 - 93 = 147. Centre: 2 * 200 - 86 saturates.
    const uint8_t red[9] = {10, 50, 90, 20, 200, 30, 70, 40, 120};
    const uint8_t alpha[9] = {0, 255, 7, 128, 1, 254, 64, 32, 16};
    std::vector<Bgra> pixels;
    for (int i = 0; i < 9; ++i) pixels.push_back({0, 0, red[i], alpha[i]});
    std::vector<uint8_t> image = Image32Of(pixels);
    const std::vector<uint8_t> expected = SharpenedByOpenCv(image, 3, 3);
    ASSERT_EQ(SharpenUnsharpMask(image.data(), 3, 3), 1);
    EXPECT_EQ(image[1 * 4 + 2], 34);
    EXPECT_EQ(image[8 * 4 + 2], 147);
    EXPECT_EQ(image[4 * 4 + 2], 255);
    EXPECT_EQ(image, expected);
}

TEST(SharpenUnsharpMask, MatchesOpenCvAndKeepsAlpha) {
    using velmora::test::Pattern;
    for (const auto s :
         velmora::test::SizeMatrixWith({{7, 1}, {1, 7}, {2, 2}, {5, 3}, {3, 5}, {17, 9}})) {
        for (const Pattern pattern : velmora::test::kPatterns) {
            std::vector<uint8_t> image = velmora::test::PatternBytes(s, 4, pattern);
            const std::vector<uint8_t> expected = SharpenedByOpenCv(image, s.width, s.height);
            ASSERT_EQ(SharpenUnsharpMask(image.data(), s.width, s.height), 1);
            EXPECT_EQ(image, expected)
                << velmora::test::SizeName(s) << " " << velmora::test::PatternName(pattern);
        }
        for (uint32_t seed : {1u, 2u}) {
            std::vector<uint8_t> image = PatternImage(s.width, s.height, 4, seed);
            const std::vector<uint8_t> expected = SharpenedByOpenCv(image, s.width, s.height);
            ASSERT_EQ(SharpenUnsharpMask(image.data(), s.width, s.height), 1);
            EXPECT_EQ(image, expected) << s.width << "x" << s.height << " seed " << seed;
        }
    }
}

// ---- Arguments -------------------------------------------------------------------

TEST(SharpenUnsharpMask, FailedChecksWriteNothing) {
    std::vector<uint8_t> image = Image32Of({{1, 2, 3, 4}, {5, 6, 7, 8}});
    const std::vector<uint8_t> original = image;
    {
        const auto run = &SharpenUnsharpMask;
        EXPECT_EQ(run(nullptr, 1, 1), 0);
        for (auto [w, h] : velmora::test::EmptySizes())
            EXPECT_EQ(run(image.data(), w, h), 0) << w << "x" << h;
        // Byte counts of 2^31 and more, and pixel counts beyond int32, fail before the
        // (two-pixel) buffer is read or written.
        for (auto [w, h] : {std::pair{65536, 8192},
                            {8192, 65536},
                            {46341, 46341},
                            {INT32_MAX, INT32_MAX},
                            {INT32_MAX, 1}})
            EXPECT_EQ(run(image.data(), w, h), 0) << w << "x" << h;
        EXPECT_EQ(image, original);
    }
}

}  // namespace
