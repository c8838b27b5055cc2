// Median and mean window filters of Image32 and Gray8 images.
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "support/images.h"
#include "support/kit.h"
#include "velmora.h"

namespace {

using velmora::test::Bgra;
using velmora::test::Image32Of;
using velmora::test::PatternImage;

using WindowFilter = Result (*)(uint8_t *, int32_t, int32_t, int32_t, int32_t);

TEST(WindowFilters, FailedChecksAndOneByOneLeaveImageUnchanged) {
    struct Case {
        bool nullImage;
        int32_t width, height, ww, wh;
        Result expected;
    };
    const std::vector<Case> cases = {
        {true, 5, 5, 3, 3, 0},  {false, 0, 5, 3, 3, 0},  {false, 5, -2, 3, 3, 0},
        {false, 5, 5, 0, 3, 0}, {false, 5, 5, 3, -1, 0}, {false, 5, 5, 5, 3, 0},
        {false, 5, 5, 3, 5, 0}, {false, 3, 3, 3, 3, 0},  {false, 5, 5, 2, 3, 0},
        {false, 5, 5, 3, 2, 0}, {false, 5, 5, 4, 4, 0},  {false, 5, 5, 1, 1, 1},
        {false, 1, 1, 1, 1, 0},  // a 1 x 1 window must still be smaller than the image
    };
    for (auto [name, function, channels] :
         {std::tuple<const char *, WindowFilter, int>{"MedianFilter32", MedianFilter32, 4},
          {"MeanFilter32", MeanFilter32, 4},
          {"MedianFilterGray", MedianFilterGray, 1}}) {
        const std::vector<uint8_t> input = PatternImage(5, 5, channels);
        for (const Case &c : cases) {
            std::vector<uint8_t> image = input;
            EXPECT_EQ(function(c.nullImage ? nullptr : image.data(), c.width, c.height, c.ww, c.wh),
                      c.expected)
                << name << " " << c.width << "x" << c.height << " window " << c.ww << "x" << c.wh;
            EXPECT_EQ(image, input) << name;
        }
    }
}

TEST(MedianFilterGray, RewritesOnlyElementsWithWholeWindows) {
    // 3 x 3 on 4 x 4: the four centre pixels take the largest of the five frame
    // values in their window (the four 200s sort above them).
    std::vector<uint8_t> image = {1, 2,   3,   4,  //
                                  5, 200, 200, 6,  //
                                  7, 200, 200, 8,  //
                                  9, 10,  11,  12};
    ASSERT_EQ(MedianFilterGray(image.data(), 4, 4, 3, 3), 1);
    EXPECT_EQ(image, (std::vector<uint8_t>{1, 2, 3, 4, 5, 7, 8, 6, 7, 11, 12, 8, 9, 10, 11, 12}));

    // 1 x 3 filters each column vertically; the top and bottom rows stay.
    std::vector<uint8_t> columns = {9, 0, 1, 8, 5, 2, 3, 7};
    ASSERT_EQ(MedianFilterGray(columns.data(), 2, 4, 1, 3), 1);
    EXPECT_EQ(columns, (std::vector<uint8_t>{9, 0, 5, 2, 3, 7, 3, 7}));

    // 3 x 1 filters every row, the first and last included; the end columns stay.
    std::vector<uint8_t> rows = {9, 1, 5, 3, 0, 8, 2, 7};
    ASSERT_EQ(MedianFilterGray(rows.data(), 4, 2, 3, 1), 1);
    EXPECT_EQ(rows, (std::vector<uint8_t>{9, 5, 3, 3, 0, 2, 7, 7}));

    // A single bright pixel in a dark area disappears.
    std::vector<uint8_t> speck(25, 0);
    speck[12] = 255;
    ASSERT_EQ(MedianFilterGray(speck.data(), 5, 5, 3, 3), 1);
    EXPECT_EQ(speck, std::vector<uint8_t>(25, 0));
}

// The 3 x 3 window of pixel (1, 1) of a 4 x 4 image holds the given pixels; the
// rest of the image is 0.
std::vector<uint8_t> WindowAtOneOne(const std::vector<Bgra> &window) {
    std::vector<Bgra> pixels(16, Bgra{0, 0, 0, 0});
    for (size_t i = 0; i < 9; ++i) pixels[(i / 3) * 4 + i % 3] = window[i];
    return Image32Of(pixels);
}

TEST(MedianFilter32, ByteLanesAreIndependent) {
    // Red 3 9 1 7 2 8 4 6 5 and green 1..9: red's median pixel (the last) has green 9,
    // but each lane is sorted on its own: red 5, green 5. Blue 9..1 gives 5; alpha
    // alternating 255/0 gives 255.
    const uint8_t reds[9] = {3, 9, 1, 7, 2, 8, 4, 6, 5};
    std::vector<Bgra> window;
    for (uint8_t i = 0; i < 9; ++i)
        window.push_back({static_cast<uint8_t>(9 - i), static_cast<uint8_t>(i + 1), reds[i],
                          static_cast<uint8_t>(i % 2 ? 0 : 255)});
    std::vector<uint8_t> image = WindowAtOneOne(window);
    ASSERT_EQ(MedianFilter32(image.data(), 4, 4, 3, 3), 1);
    const uint8_t *p = &image[(1 * 4 + 1) * 4];
    EXPECT_EQ(p[2], 5);
    EXPECT_EQ(p[1], 5);
    EXPECT_EQ(p[0], 5);
    EXPECT_EQ(p[3], 255);

    // An isolated alpha 0 in an area of alpha 255 is filtered away like any byte.
    std::vector<uint8_t> alpha = Image32Of(std::vector<Bgra>(25, Bgra{10, 20, 30, 255}));
    alpha[12 * 4 + 3] = 0;
    ASSERT_EQ(MedianFilter32(alpha.data(), 5, 5, 3, 3), 1);
    EXPECT_EQ(alpha, Image32Of(std::vector<Bgra>(25, Bgra{10, 20, 30, 255})));
}

TEST(MeanFilter32, TruncatedMeanPerByte) {
    // Red sums to 44 -> 4; green 8 -> 0; blue 9 x 255 -> 255; alpha 2000 -> 222.
    const uint8_t reds[9] = {0, 10, 2, 7, 1, 9, 5, 4, 6};
    const uint8_t alphas[9] = {250, 250, 250, 250, 250, 250, 250, 125, 125};
    std::vector<Bgra> window;
    for (size_t i = 0; i < 9; ++i)
        window.push_back({255, static_cast<uint8_t>(i == 4 ? 8 : 0), reds[i], alphas[i]});
    std::vector<uint8_t> image = WindowAtOneOne(window);
    ASSERT_EQ(MeanFilter32(image.data(), 4, 4, 3, 3), 1);
    const uint8_t *p = &image[(1 * 4 + 1) * 4];
    EXPECT_EQ(p[2], 4);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[3], 222);
}

// Windows at the limit of the narrower sums (255 x 257 = 65535 elements) and past it
// (257 x 257) over 255s with one red byte lowered by 1: every window holds it, so each
// written pixel's red sum is 255 n - 1 and truncates to 254; nothing else may change.
TEST(MeanFilter32, WindowsAroundTheWideSumLimit) {
    using velmora::test::Limits;
    constexpr int32_t kSide = 259, kLowered = 129;
    for (const velmora::test::Size window :
         {Limits::kMeanWindowAtScanLimit, Limits::kMeanWindowPastScanLimit}) {
        std::vector<uint8_t> image(size_t{kSide} * kSide * 4, 255);
        image[(size_t{kLowered} * kSide + kLowered) * 4 + 2] = 254;
        const std::vector<uint8_t> before = image;
        ASSERT_EQ(MeanFilter32(image.data(), kSide, kSide, window.width, window.height), 1);
        const auto written = [&](size_t offset) {
            const int32_t x = static_cast<int32_t>(offset / 4 % kSide);
            const int32_t y = static_cast<int32_t>(offset / 4 / kSide);
            return offset % 4 == 2 && x >= window.width / 2 && x < kSide - window.width / 2 &&
                   y >= window.height / 2 && y < kSide - window.height / 2;
        };
        velmora::test::ExpectOnlyChanged(before, image, written);
        for (size_t offset = 0; offset < image.size(); ++offset)
            if (written(offset)) {
                ASSERT_EQ(image[offset], 254)
                    << velmora::test::SizeName(window) << " at pixel " << offset / 4;
            }
    }
}

// OpenCV's median blur as an independent peer: with square windows both agree on
// every byte whose window lies inside the image, for gray planes and for each byte
// lane of 32-bit pixels.
TEST(MedianFilters, MatchOpenCvMedianBlurInside) {
    constexpr int32_t kWidth = 41, kHeight = 29;
    for (auto [name, filter, channels] :
         {std::tuple<const char *, WindowFilter, int>{"MedianFilterGray", MedianFilterGray, 1},
          {"MedianFilter32", MedianFilter32, 4}}) {
        const std::vector<uint8_t> input = PatternImage(kWidth, kHeight, channels, 5);
        for (int32_t size : {3, 5, 7, 9}) {
            std::vector<uint8_t> image = input;
            ASSERT_EQ(filter(image.data(), kWidth, kHeight, size, size), 1);
            const cv::Mat source(kHeight, kWidth, CV_8UC(channels),
                                 const_cast<uint8_t *>(input.data()));
            cv::Mat peer;
            cv::medianBlur(source, peer, size);
            const int32_t half = size / 2;
            for (int32_t y = 0; y < kHeight; ++y)
                for (int32_t x = 0; x < kWidth; ++x) {
                    const bool inside =
                        y >= half && y < kHeight - half && x >= half && x < kWidth - half;
                    for (int32_t c = 0; c < channels; ++c) {
                        const size_t at = (static_cast<size_t>(y) * kWidth + x) * channels + c;
                        const uint8_t expected =
                            inside ? peer.ptr<uint8_t>(y)[x * channels + c] : input[at];
                        ASSERT_EQ(image[at], expected)
                            << name << " size " << size << " at " << x << "," << y << " lane " << c;
                    }
                }
        }
    }
}

}  // namespace
