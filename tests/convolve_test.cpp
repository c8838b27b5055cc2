// Kernel correlation of Image32 images: worked values and refused arguments. The
// fast paths are held to the plain one in kernel_paths_filter_internal_test.cpp.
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
        pixels.push_back(
            {static_cast<uint8_t>(i + 1), greens[i], 255, static_cast<uint8_t>(10 * (i + 1))});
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
        {-3.0, 1, 1.0, 253},   {300.0, 1, 1.0, 44}, {-1.5, 1, 1.0, 255},
        {256.7, 1, 1.0, 0},    {1.0, 255, -1.0, 1}, {1.0, 200, 0.5, 144},  // 400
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
    for (auto [weight, divisor] :
         {std::pair{nan, 1.0}, {1e300, 1e-9}, {1e19, 1.0}, {-1e19, 1.0}, {1.0, nan}}) {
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
        {true, false, 5, 5, 3, 3, 1.0},
        {false, false, 0, 5, 3, 3, 1.0},
        {false, false, 5, -1, 3, 3, 1.0},
        {false, true, 5, 5, 3, 3, 1.0},
        {false, false, 5, 5, 3, 3, 0.0},
        {false, false, 5, 5, 3, 3, 1e-11},  // zero within tolerance
        {false, false, 5, 5, 3, 3, -0.0},
        {false, false, 5, 5, 1, 3, 1.0},
        {false, false, 5, 5, 2, 3, 1.0},
        {false, false, 5, 5, 4, 3, 1.0},
        {false, false, 5, 5, 3, 2, 1.0},
        {false, false, 5, 5, 3, 4, 1.0},
        {false, false, 5, 5, -3, 3, 1.0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> image = input;
        EXPECT_EQ(
            ConvolveKernel(c.nullImage ? nullptr : image.data(), c.width, c.height,
                           c.nullKernel ? nullptr : weights.data(), c.rows, c.columns, c.divisor),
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
