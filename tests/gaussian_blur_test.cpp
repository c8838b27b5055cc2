// Separable Gaussian blur of Gray8 images: worked values, a peer, refused arguments.
// The fast paths are held to the plain one in kernel_paths_filter_internal_test.cpp.
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/images.h"
#include "velmora.h"

namespace {

using velmora::test::PatternImage;

// A peer: OpenCV's separable filter in doubles with a Gaussian kernel of its own
// making (the same size, normalised), over the whole image with a replicated border.
// Its sums run in another order and its weights differ in the last bits, so only the
// values that are not within 1e-9 of an integer can be compared after truncation:
// those must match, on every row of the blurred area and in the interior columns.
TEST(GaussianBlurGray, AgreesWithOpenCvAwayFromIntegers) {
    for (auto [width, height, sigma] : {std::tuple{40, 30, 1.0}, {57, 41, 2.0}, {33, 29, 0.5}}) {
        const std::vector<uint8_t> input = PatternImage(width, height, 1, 11);
        std::vector<uint8_t> image = input;
        ASSERT_EQ(GaussianBlurGray(image.data(), width, height, sigma), 1);
        const int n = static_cast<int>(std::ceil(sigma * 3.0) * 2.0 + 1.0), k = n / 2;
        cv::Mat source(height, width, CV_8UC1, const_cast<uint8_t *>(input.data())), wide, peer;
        source.convertTo(wide, CV_64F);
        const cv::Mat weights = cv::getGaussianKernel(n, sigma, CV_64F);
        cv::sepFilter2D(wide, peer, CV_64F, weights, weights, cv::Point(-1, -1), 0,
                        cv::BORDER_REPLICATE);
        int compared = 0;
        for (int y = k; y < height - k; ++y)
            for (int x = k; x < width - k; ++x) {
                const double value = peer.at<double>(y, x);
                if (std::fabs(value - std::round(value)) < 1e-9) continue;
                ++compared;
                EXPECT_EQ(image[static_cast<size_t>(y) * width + x], static_cast<int>(value))
                    << width << "x" << height << " sigma " << sigma << " at " << x << "," << y;
            }
        EXPECT_GT(compared, (width - 2 * k) * (height - 2 * k) / 2);
    }
}

TEST(GaussianBlurGray, BandsOfHalfKernelHeightStay) {
    // Sigma 1: k = 3. Six rows have no row to write; on seven rows only row 3 is.
    std::vector<uint8_t> six = PatternImage(6, 6, 1, 8);
    const std::vector<uint8_t> sixInput = six;
    ASSERT_EQ(GaussianBlurGray(six.data(), 6, 6, 1.0), 1);
    EXPECT_EQ(six, sixInput);

    const std::vector<uint8_t> input = PatternImage(7, 7, 1, 9);
    std::vector<uint8_t> image = input;
    ASSERT_EQ(GaussianBlurGray(image.data(), 7, 7, 1.0), 1);
    for (size_t i = 0; i < image.size(); ++i)
        if (i / 7 != 3) {
            EXPECT_EQ(image[i], input[i]) << "row " << i / 7;
        }
    EXPECT_NE(image[3 * 7 + 3], input[3 * 7 + 3]);
}

TEST(GaussianBlurGray, UniformLevels) {
    // The renormalised sums of level 15 fall just below 15 and truncate to 14 inside
    // the blurred area; these other levels come back exactly.
    for (uint8_t level : {16, 100, 128, 255}) {
        std::vector<uint8_t> image(12 * 12, level);
        ASSERT_EQ(GaussianBlurGray(image.data(), 12, 12, 1.0), 1);
        EXPECT_EQ(image, std::vector<uint8_t>(12 * 12, level)) << int{level};
    }
    std::vector<uint8_t> image(12 * 12, 15);
    ASSERT_EQ(GaussianBlurGray(image.data(), 12, 12, 1.0), 1);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 3; x < 9; ++x)
            EXPECT_EQ(image[static_cast<size_t>(y) * 12 + x], y >= 3 && y < 9 ? 14 : 15)
                << x << "," << y;
}

TEST(GaussianBlurGray, BrightPixelSpreadsSymmetrically) {
    constexpr int32_t kSize = 21, kCentre = 10;
    std::vector<uint8_t> image(kSize * kSize, 0);
    image[kCentre * kSize + kCentre] = 255;
    ASSERT_EQ(GaussianBlurGray(image.data(), kSize, kSize, 1.0), 1);
    // Peak: 255 x 0.399050^2 = 40.6, truncated.
    EXPECT_EQ(image[kCentre * kSize + kCentre], 40);
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) {
            const uint8_t v = image[static_cast<size_t>(y) * kSize + x];
            EXPECT_LE(v, 40);
            EXPECT_EQ(v, image[static_cast<size_t>(x) * kSize + y]);
            EXPECT_EQ(v, image[static_cast<size_t>(kSize - 1 - y) * kSize + (kSize - 1 - x)]);
        }
    EXPECT_EQ(image[kCentre * kSize + kCentre + 1], 24);  // 255 x 0.399050 x 0.242036
}

TEST(GaussianBlurGray, RejectedArgumentsLeaveImageUnchanged) {
    const std::vector<uint8_t> input = PatternImage(9, 9, 1);
    struct Case {
        bool nullImage;
        int32_t width, height;
        double sigma;
    };
    const std::vector<Case> cases = {
        {true, 9, 9, 1.0},
        {false, 0, 9, 1.0},
        {false, 9, -1, 1.0},
        {false, 9, 9, 0.0},
        {false, 9, 9, -0.0},
        {false, 9, 9, -0.2},  // undefined or identity kernels
        {false, 9, 9, -1.0 / 3.0},
        {false, 9, 9, -5.0},
        {false, 9, 9, std::numeric_limits<double>::quiet_NaN()},
        {false, 9, 9, std::numeric_limits<double>::infinity()},
        {false, 9, 9, 1e9},     // more weights than an int32 counts
        {false, 9, 9, 1e-300},  // sigma squared underflows: undefined weights
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> image = input;
        EXPECT_EQ(
            GaussianBlurGray(c.nullImage ? nullptr : image.data(), c.width, c.height, c.sigma), 0)
            << c.width << "x" << c.height << " sigma " << c.sigma;
        EXPECT_EQ(image, input);
    }
}

}  // namespace
