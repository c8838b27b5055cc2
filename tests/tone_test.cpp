// Channel offsets, contrast, negative and gamma.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/images.h"
#include "support/kit.h"
#include "velmora.h"

namespace {

using velmora::test::Image32Of;

// 256 pixels in which each of R, G and B takes every value 0..255 once, in different
// orders, and alpha carries a marker of its own.
std::vector<uint8_t> AllValuesImage() {
    // Four bytes for each of 256 pixels, so the tests may pass any width and height whose product
    // is 256.
    std::vector<uint8_t> image(256 * 4);
    for (int v = 0; v < 256; ++v) {
        image[v * 4 + 0] = static_cast<uint8_t>(255 - v);              // B
        // 37 is odd, so multiplying by it modulo 256 hits each value exactly once: v = 0 gives 11,
        // v = 1 gives 48 and v = 7 gives 270 & 255 = 14. The three colours of a pixel therefore
        // mostly differ, and swapped channels show up.
        image[v * 4 + 1] = static_cast<uint8_t>((v * 37 + 11) & 255);  // G
        image[v * 4 + 2] = static_cast<uint8_t>(v);                    // R
        image[v * 4 + 3] = static_cast<uint8_t>(v ^ 0x5A);             // A
    }
    return image;
}

using Curve = std::function<int(int)>;

// The image after mapping R, G and B through their curves, alpha kept.
std::vector<uint8_t> Expected(const std::vector<uint8_t> &in, const Curve &red, const Curve &green,
                              const Curve &blue) {
    // Starting from a copy carries the alpha bytes over; the loop then replaces only the first
    // three bytes of each pixel. The curves arrive as red, green, blue while the bytes lie as
    // blue, green, red.
    std::vector<uint8_t> out = in;
    for (size_t i = 0; i < in.size(); i += 4) {
        out[i + 0] = static_cast<uint8_t>(blue(in[i + 0]));
        out[i + 1] = static_cast<uint8_t>(green(in[i + 1]));
        out[i + 2] = static_cast<uint8_t>(red(in[i + 2]));
    }
    return out;
}

// The curves below are the per-value formulas, written out straight.
Curve OffsetCurve(int32_t offset) {
    return [offset](int v) {
        // The sum is taken in 64 bits because the tests pass the largest int32_t as an offset, and
        // adding 255 to that would overflow an int.
        const int64_t sum = int64_t{v} + offset;
        return static_cast<int>(sum < 0 ? 0 : (sum > 255 ? 255 : sum));
    };
}

Curve ContrastCurve(int32_t level) {
    // Levels past 127 behave as 127 in either direction. The clamp also keeps 255 - 2 * level at 1
    // or more, so the divisors below cannot reach zero.
    level = level < -127 ? -127 : (level > 127 ? 127 : level);
    if (level == 0) return [](int v) { return v; };
    if (level > 0)
        return [level](int v) {
            if (v <= level) return 0;
            if (v >= 255 - level) return 255;
            // Stretches the values between the two cut-offs over the full range and truncates: at
            // level 64, 100 becomes 36 / (127 / 255.0) = 72.28, stored as 72. At level 127 the two
            // tests above already take every value.
            return static_cast<int>((v - level) / ((255 - 2 * level) / 255.0));
        };
    // A negative level squeezes the range and lifts it by -level: at -64, 100 becomes 49 + 64 =
    // 113. The truncation happens before the lift.
    return [level](int v) { return static_cast<int>(v / (255.0 / (2 * level + 255))) - level; };
}

Curve GammaCurve(double power) {
    return [power](int v) {
        // Both powers are taken first and divided afterwards, so the order of operations decides
        // the truncated result: 128 with power 2 gives 16384 / 65025 * 255 = 64.25, stored as 64.
        return static_cast<int>(std::pow(static_cast<double>(v), power) / std::pow(255.0, power) *
                                255.0);
    };
}

TEST(ToneCurves, EveryValueFollowsTheFormula) {
    const std::vector<uint8_t> input = AllValuesImage();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    // The offsets cover full saturation both ways, zero, small shifts and the ends of int32_t.
    // Naming std::tuple in the first element fixes the list's type, so the others can be plain
    // braces.
    for (auto [r, g, b] :
         {std::tuple{300, -300, 0}, {17, -40, 255}, {-1, 1, 128}, {kMax, kMin, kMax - 100}}) {
        std::vector<uint8_t> image = input;
        ASSERT_EQ(AdjustChannelOffsets(image.data(), 16, 16, r, g, b), 1);
        EXPECT_EQ(image, Expected(input, OffsetCurve(r), OffsetCurve(g), OffsetCurve(b)))
            << r << " " << g << " " << b;
    }
    for (int32_t level : {-1000, -127, -126, -64, -1, 1, 2, 64, 100, 126, 127, 1000}) {
        std::vector<uint8_t> image = input;
        ASSERT_EQ(AdjustContrast(image.data(), 256, 1, level), 1);
        const Curve curve = ContrastCurve(level);
        EXPECT_EQ(image, Expected(input, curve, curve, curve)) << level;
    }
    // The largest power here keeps 255^40 finite, at about 1.8e96, so GammaCurve never meets
    // infinity; overflowing powers have fixed results in the worked values.
    for (double power : {0.01, 0.5, 0.99, 1.01, 2.0, 3.7, 40.0}) {
        std::vector<uint8_t> image = input;
        ASSERT_EQ(ApplyGamma(image.data(), 1, 256, power), 1);
        const Curve curve = GammaCurve(power);
        EXPECT_EQ(image, Expected(input, curve, curve, curve)) << power;
    }
    std::vector<uint8_t> image = input;
    ASSERT_EQ(InvertColors(image.data(), 8, 32), 1);
    const Curve negative = [](int v) { return 255 - v; };
    EXPECT_EQ(image, Expected(input, negative, negative, negative));
    // 255 - (255 - v) is v again, so a second call has to restore the whole image.
    ASSERT_EQ(InvertColors(image.data(), 8, 32), 1);
    EXPECT_EQ(image, input);
}

struct WorkedValue {
    // A double so that one struct serves both the contrast level, cast back to int32_t, and the
    // gamma power.
    double parameter;
    uint8_t in, out;
};

TEST(AdjustContrast, WorkedValues) {
    const std::vector<WorkedValue> cases = {
        {64, 0, 0},      {64, 64, 0},     {64, 65, 2},      {64, 100, 72},    {64, 128, 128},
        {64, 190, 252},  {64, 191, 255},  {64, 255, 255},   {127, 127, 0},    {127, 128, 255},
        {500, 127, 0},   {500, 128, 255}, {-64, 0, 64},     {-64, 100, 113},  {-64, 128, 127},
        {-64, 255, 191}, {-127, 0, 127},  {-127, 254, 127}, {-127, 255, 128}, {-999, 255, 128},
        {0, 200, 200},
    };
    for (const WorkedValue &c : cases) {
        const auto level = static_cast<int32_t>(c.parameter);
        std::vector<uint8_t> pixel = Image32Of({{c.in, c.in, c.in, 77}});
        ASSERT_EQ(AdjustContrast(pixel.data(), 1, 1, level), 1);
        EXPECT_EQ(pixel, Image32Of({{c.out, c.out, c.out, 77}})) << level << " " << int{c.in};
    }
}

TEST(ApplyGamma, WorkedValues) {
    // The row with power 1.005 departs from the plain formula, which gives 2.93 and so 2 for an
    // input of 3. The expected 3 pins down that a power this close to 1 leaves the value alone,
    // while 1.01 already changes 128 to 127.
    const std::vector<WorkedValue> cases = {
        {2.0, 64, 16},
        {2.0, 128, 64},
        {2.0, 200, 156},
        {2.0, 254, 253},
        {2.0, 255, 255},
        {0.5, 1, 15},
        {0.5, 64, 127},
        {0.5, 128, 180},
        {1.01, 128, 127},
        {0.99, 255, 255},
        {1.0, 128, 128},
        {1.005, 3, 3},
        // Both pow terms overflow for a power this large: the quotient is NaN and is
        // stored as 0, the same as the finite small quotients.
        {500.0, 255, 0},
        {500.0, 254, 0},
        {500.0, 2, 0},
    };
    for (const WorkedValue &c : cases) {
        std::vector<uint8_t> pixel = Image32Of({{c.in, c.in, c.in, 77}});
        ASSERT_EQ(ApplyGamma(pixel.data(), 1, 1, c.parameter), 1);
        EXPECT_EQ(pixel, Image32Of({{c.out, c.out, c.out, 77}})) << c.parameter << " " << int{c.in};
    }
}

TEST(ToneArguments, NullFailsAndEmptySizesDoNothing) {
    std::vector<uint8_t> image = Image32Of({{1, 2, 3, 4}, {250, 251, 252, 253}});
    const std::vector<uint8_t> original = image;
    EXPECT_EQ(AdjustChannelOffsets(nullptr, 1, 1, 1, 1, 1), 0);
    EXPECT_EQ(AdjustContrast(nullptr, 1, 1, 10), 0);
    EXPECT_EQ(InvertColors(nullptr, 1, 1), 0);
    EXPECT_EQ(ApplyGamma(nullptr, 1, 1, 2.0), 0);
    // Negative zero compares equal to zero, so it has to be refused like the other powers that are
    // not above zero.
    for (double power : {0.0, -1.0, -0.0}) EXPECT_EQ(ApplyGamma(image.data(), 2, 1, power), 0);
    // No size check: 0 or less visits nothing, also when two negatives multiply.
    for (auto [w, h] : velmora::test::EmptySizes()) {
        EXPECT_EQ(AdjustChannelOffsets(image.data(), w, h, 9, 9, 9), 1);
        EXPECT_EQ(AdjustContrast(image.data(), w, h, 10), 1);
        EXPECT_EQ(InvertColors(image.data(), w, h), 1);
        EXPECT_EQ(ApplyGamma(image.data(), w, h, 2.0), 1);
    }
    // One comparison at the end covers every call above, the refused powers as well as the empty
    // sizes.
    EXPECT_EQ(image, original);
}

}  // namespace
