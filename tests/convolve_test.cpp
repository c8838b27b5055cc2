// Kernel correlation of Image32 images.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "support/images.h"
#include "velmora.h"

namespace {

using velmora::test::Bgra;
using velmora::test::Image32Of;
using velmora::test::PatternImage;

struct Kernel {
    int32_t rows, columns;
    std::vector<double> weights;
};

// Direct correlation over the input, without window buffers: weights walk the window
// row by row, each byte's products added in that order; low byte of the truncation.
std::vector<uint8_t> ReferenceConvolve(const std::vector<uint8_t> &in, int32_t width,
                                       int32_t height, const Kernel &k, double divisor) {
    std::vector<uint8_t> out = in;
    const int32_t hy = k.rows / 2, hx = k.columns / 2;
    for (int32_t y = hy; y < height - hy; ++y)
        for (int32_t x = hx; x < width - hx; ++x)
            for (int32_t c = 0; c < 4; ++c) {
                double sum = 0.0;
                for (int32_t r = 0; r < k.rows; ++r)
                    for (int32_t q = 0; q < k.columns; ++q)
                        sum += static_cast<double>(
                                   in[((static_cast<size_t>(y - hy + r)) * width + (x - hx + q)) * 4 + c]) *
                               k.weights[static_cast<size_t>(r * k.columns + q)];
                out[(static_cast<size_t>(y) * width + x) * 4 + c] =
                    static_cast<uint8_t>(static_cast<int64_t>(sum / divisor) & 0xFF);
            }
    return out;
}

Kernel RandomKernel(int32_t rows, int32_t columns, uint32_t seed) {
    Kernel k{rows, columns, {}};
    for (int32_t i = 0; i < rows * columns; ++i) {
        seed = seed * 1664525u + 1013904223u;
        k.weights.push_back(static_cast<double>(seed >> 8) / 4194304.0 - 2.0);  // [-2, 2)
    }
    return k;
}

Kernel Impulse(int32_t rows, int32_t columns, int32_t row, int32_t column, double weight) {
    Kernel k{rows, columns, std::vector<double>(static_cast<size_t>(rows * columns), 0.0)};
    k.weights[static_cast<size_t>(row * columns + column)] = weight;
    return k;
}

Result Convolve(std::vector<uint8_t> &image, int32_t width, int32_t height, const Kernel &k,
                double divisor) {
    return ConvolveKernel(image.data(), width, height, k.weights.data(), k.rows, k.columns,
                          divisor);
}

// Sizes around each kernel size (smaller, equal, one larger, odd and even) against
// the direct correlation; negative weights and divisors make the stores wrap.
TEST(ConvolveKernel, MatchesDirectCorrelation) {
    const std::vector<std::pair<int32_t, int32_t>> sizes = {
        {1, 1}, {1, 6}, {6, 1}, {2, 2}, {3, 3}, {4, 3}, {3, 4}, {5, 5}, {6, 7}, {9, 4}, {13, 11}};
    const std::vector<std::pair<int32_t, int32_t>> kernelSizes = {
        {3, 3}, {3, 5}, {5, 3}, {5, 5}, {7, 3}};
    uint32_t seed = 7;
    for (auto [width, height] : sizes)
        for (auto [rows, columns] : kernelSizes)
            for (double divisor : {1.0, 3.7, -2.5}) {
                const Kernel k = RandomKernel(rows, columns, ++seed);
                const std::vector<uint8_t> input = PatternImage(width, height, 4, seed);
                std::vector<uint8_t> image = input;
                ASSERT_EQ(Convolve(image, width, height, k, divisor), 1);
                EXPECT_EQ(image, ReferenceConvolve(input, width, height, k, divisor))
                    << width << "x" << height << " kernel " << rows << "x" << columns
                    << " divisor " << divisor;
            }
}

TEST(ConvolveKernel, IdentityAndBoxOfOnes) {
    std::vector<uint8_t> image = PatternImage(6, 5, 4, 2);
    const std::vector<uint8_t> input = image;
    ASSERT_EQ(Convolve(image, 6, 5, Impulse(3, 3, 1, 1, 1.0), 1.0), 1);
    EXPECT_EQ(image, input);

    // Centre: blue 1..9 sums to 45 -> 5, green sums to 44 -> 4 (truncated), red stays
    // 255, alpha 10..90 sums to 450 -> 50. The frame keeps its values.
    std::vector<Bgra> pixels;
    const uint8_t greens[9] = {0, 4, 8, 0, 7, 9, 3, 6, 7};
    for (uint8_t i = 0; i < 9; ++i)
        pixels.push_back({static_cast<uint8_t>(i + 1), greens[i], 255, static_cast<uint8_t>(10 * (i + 1))});
    std::vector<uint8_t> box = Image32Of(pixels);
    std::vector<Bgra> expected = pixels;
    expected[4] = {5, 4, 255, 50};
    ASSERT_EQ(Convolve(box, 3, 3, Kernel{3, 3, std::vector<double>(9, 1.0)}, 9.0), 1);
    EXPECT_EQ(box, Image32Of(expected));
}

// The low 8 bits of the truncated quotient, with no clamp.
TEST(ConvolveKernel, StoresLowByteOfTruncatedQuotient) {
    struct Case {
        double weight;
        uint8_t level;
        double divisor;
        uint8_t expected;
    };
    const std::vector<Case> cases = {
        {-3.0, 1, 1.0, 253}, {300.0, 1, 1.0, 44},  {-1.5, 1, 1.0, 255},
        {256.7, 1, 1.0, 0},  {1.0, 255, -1.0, 1},  {1.0, 200, 0.5, 144},  // 400
        {0.999, 100, 1.0, 99},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> image(3 * 3 * 4, c.level);
        ASSERT_EQ(Convolve(image, 3, 3, Impulse(3, 3, 1, 1, c.weight), c.divisor), 1);
        for (size_t i = 0; i < image.size(); ++i)
            EXPECT_EQ(image[i], i / 4 == 4 ? c.expected : c.level) << c.weight << " byte " << i;
    }
}

// A quotient that no 64-bit integer holds (NaN, infinite, beyond 2^63) stores 0.
TEST(ConvolveKernel, UnrepresentableQuotientStoresZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (auto [weight, divisor] : {std::pair{nan, 1.0}, {1e300, 1e-9}, {1e19, 1.0}, {-1e19, 1.0},
                                   {1.0, nan}}) {
        std::vector<uint8_t> image(3 * 3 * 4, 7);
        ASSERT_EQ(Convolve(image, 3, 3, Impulse(3, 3, 1, 1, weight), divisor), 1);
        for (size_t i = 0; i < image.size(); ++i)
            EXPECT_EQ(image[i], i / 4 == 4 ? 0 : 7) << weight << " " << divisor;
    }
}

TEST(ConvolveKernel, KernelIsNotFlippedAndWindowsAreCentred) {
    // Weight 1 in the top-left corner: each interior pixel takes the input pixel one
    // row up and one column left.
    const std::vector<uint8_t> input = PatternImage(5, 4, 4, 9);
    std::vector<uint8_t> image = input;
    ASSERT_EQ(Convolve(image, 5, 4, Impulse(3, 3, 0, 0, 1.0), 1.0), 1);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            const bool interior = y >= 1 && y <= 2 && x >= 1 && x <= 3;
            const size_t from = interior ? (static_cast<size_t>(y - 1) * 5 + (x - 1)) * 4
                                         : (static_cast<size_t>(y) * 5 + x) * 4;
            for (size_t c = 0; c < 4; ++c)
                EXPECT_EQ(image[(static_cast<size_t>(y) * 5 + x) * 4 + c], input[from + c])
                    << x << "," << y;
        }

    // 3 rows by 5 columns on a 5 x 3 image: only pixel (2, 1) has a whole window, and
    // weight 1 at row 2, column 4 brings it the bottom-right pixel.
    const std::vector<uint8_t> small = PatternImage(5, 3, 4, 4);
    image = small;
    ASSERT_EQ(Convolve(image, 5, 3, Impulse(3, 5, 2, 4, 1.0), 1.0), 1);
    std::vector<uint8_t> expected = small;
    std::copy(small.begin() + 14 * 4, small.begin() + 15 * 4, expected.begin() + 7 * 4);
    EXPECT_EQ(image, expected);
}

TEST(ConvolveKernel, FailedChecksLeaveImageUnchanged) {
    const std::vector<uint8_t> input = PatternImage(5, 5);
    const std::vector<double> weights(49, 1.0);
    struct Case {
        bool nullImage, nullKernel;
        int32_t width, height, rows, columns;
        double divisor;
    };
    const std::vector<Case> cases = {
        {true, false, 5, 5, 3, 3, 1.0},  {false, false, 0, 5, 3, 3, 1.0},
        {false, false, 5, -1, 3, 3, 1.0}, {false, true, 5, 5, 3, 3, 1.0},
        {false, false, 5, 5, 3, 3, 0.0},  {false, false, 5, 5, 3, 3, 1e-11},  // zero within tolerance
        {false, false, 5, 5, 3, 3, -0.0}, {false, false, 5, 5, 1, 3, 1.0},
        {false, false, 5, 5, 2, 3, 1.0},  {false, false, 5, 5, 4, 3, 1.0},
        {false, false, 5, 5, 3, 2, 1.0},  {false, false, 5, 5, 3, 4, 1.0},
        {false, false, 5, 5, -3, 3, 1.0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> image = input;
        EXPECT_EQ(ConvolveKernel(c.nullImage ? nullptr : image.data(), c.width, c.height,
                                 c.nullKernel ? nullptr : weights.data(), c.rows, c.columns,
                                 c.divisor),
                  0)
            << c.width << "x" << c.height << " " << c.rows << "x" << c.columns << " " << c.divisor;
        EXPECT_EQ(image, input);
    }
    // A kernel larger than the image is no error: nothing to rewrite.
    std::vector<uint8_t> image = PatternImage(2, 2);
    const std::vector<uint8_t> tiny = image;
    EXPECT_EQ(ConvolveKernel(image.data(), 2, 2, weights.data(), 3, 3, 1.0), 1);
    EXPECT_EQ(ConvolveKernel(image.data(), 2, 2, weights.data(), 7, 7, 1.0), 1);
    EXPECT_EQ(image, tiny);
}

}  // namespace
