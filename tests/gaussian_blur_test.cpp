// Separable Gaussian blur of Gray8 images.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "support/images.h"
#include "tharnic.h"
#include "velmora.h"

namespace {

using velmora::test::PatternImage;

std::vector<double> Weights(double sigma) {
    const int32_t n = static_cast<int32_t>(std::ceil(sigma * 3.0) * 2.0 + 1.0);
    std::vector<double> w;
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const double a = static_cast<double>(i - n / 2);
        w.push_back(std::exp(((a * -0.5) * a) / (sigma * sigma)) /
                    (std::sqrt(TharnicPi * 2.0) * sigma));
        sum += w.back();
    }
    for (double &v : w) v /= sum;
    return w;
}

// The two passes as written: rows into a plane of doubles (the k columns at either
// side keep their input bytes), then column by column back into the bytes.
std::vector<uint8_t> ReferenceBlur(const std::vector<uint8_t> &in, int32_t width,
                                   int32_t height, double sigma) {
    const std::vector<double> w = Weights(sigma);
    const int32_t n = static_cast<int32_t>(w.size()), k = n / 2;
    double t = 0.0;
    for (double v : w) t += v;
    auto at = [width](int32_t y, int32_t x) { return static_cast<size_t>(y) * width + x; };
    std::vector<double> plane(in.size());
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            plane[at(y, x)] = in[at(y, x)];
            if (k < width - k && x >= k && x < width - k) {
                double s = 0.0;
                for (int32_t i = 0; i < n; ++i) s += static_cast<double>(in[at(y, x - k + i)]) * w[i];
                plane[at(y, x)] = s / t;
            }
        }
    std::vector<uint8_t> out = in;
    for (int32_t x = 0; x < width; ++x)
        if (k < height - k)
            for (int32_t y = k; y < height - k; ++y) {
                double s = 0.0;
                for (int32_t i = 0; i < n; ++i) s += plane[at(y - k + i, x)] * w[i];
                out[at(y, x)] = static_cast<uint8_t>(static_cast<int64_t>(s / t) & 0xFF);
            }
    return out;
}

// Sizes below, at and just past 2k + 1 in each direction, rows longer than the
// 64-output runs of the passes, and kernels of 3 to 17 weights.
TEST(GaussianBlurGray, MatchesTheTwoPasses) {
    const std::vector<std::pair<int32_t, int32_t>> sizes = {
        {1, 1}, {1, 9}, {9, 1}, {6, 6}, {7, 7}, {8, 13}, {13, 8}, {20, 17}, {33, 5}, {5, 33},
        {65, 18}, {150, 21}};
    uint32_t seed = 3;
    for (auto [width, height] : sizes)
        for (double sigma : {0.2, 0.5, 1.0, 1.2, 2.5}) {
            const std::vector<uint8_t> input = PatternImage(width, height, 1, ++seed);
            std::vector<uint8_t> image = input;
            ASSERT_EQ(GaussianBlurGray(image.data(), width, height, sigma), 1);
            EXPECT_EQ(image, ReferenceBlur(input, width, height, sigma))
                << width << "x" << height << " sigma " << sigma;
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
        {true, 9, 9, 1.0}, {false, 0, 9, 1.0}, {false, 9, -1, 1.0},
        {false, 9, 9, 0.0}, {false, 9, 9, -0.0}, {false, 9, 9, -0.2},  // undefined or identity kernels
        {false, 9, 9, -1.0 / 3.0}, {false, 9, 9, -5.0},
        {false, 9, 9, std::numeric_limits<double>::quiet_NaN()},
        {false, 9, 9, std::numeric_limits<double>::infinity()},
        {false, 9, 9, 1e9},    // more weights than an int32 counts
        {false, 9, 9, 1e-300}, // sigma squared underflows: undefined weights
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> image = input;
        EXPECT_EQ(GaussianBlurGray(c.nullImage ? nullptr : image.data(), c.width, c.height, c.sigma), 0)
            << c.width << "x" << c.height << " sigma " << c.sigma;
        EXPECT_EQ(image, input);
    }
}

}  // namespace
