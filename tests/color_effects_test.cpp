// Pseudo-colour ramp and dominant channel.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "support/images.h"
#include "support/kit.h"
#include "velmora.h"

namespace {

using velmora::test::Bgra;
using velmora::test::Image32Of;

// The input is in byte order, blue first, while the expected colour reads red, green, blue: {10,
// 100, 90, 10} is B 10, G 100, R 90, A 10. No alpha is expected separately because it must come
// through unchanged.
struct ColorCase {
    Bgra in;
    uint8_t r, g, b;  // expected
};

// Runs all cases as one image and checks every pixel, alpha included.
void ExpectPixels(Result (*effect)(Image32 *, int32_t, int32_t),
                  const std::vector<ColorCase> &cases) {
    std::vector<Bgra> in, expected;
    for (const ColorCase &c : cases) {
        in.push_back(c.in);
        // Reorders the expected colour to blue first and takes alpha from the input, so an effect
        // that alters alpha fails here.
        expected.push_back({c.b, c.g, c.r, c.in.a});
    }
    std::vector<uint8_t> image = Image32Of(in);
    // The cases form a single row that the effect rewrites in place. A failed call ends this
    // helper before any pixel is compared.
    ASSERT_EQ(effect(image.data(), static_cast<int32_t>(cases.size()), 1), 1);
    const std::vector<uint8_t> want = Image32Of(expected);
    for (size_t i = 0; i < cases.size(); ++i)
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(image[i * 4 + k], want[i * 4 + k]) << "pixel " << i << " byte " << k;
}

// Values sit on both sides of each segment edge, at 63/64, 127/128 and 191/192. Within a segment
// one channel moves by 4 per brightness level: {10, 100, 90} gives 200 / 3 = 66, two above 64, so
// green is 2 + 8 = 10 and blue 254 - 8 = 246.
TEST(ApplyPseudoColor, SegmentEdges) {
    // Gray pixels have brightness equal to their value; the others show the integer
    // division of (R + G + B) / 3.
    ExpectPixels(ApplyPseudoColor, {
                                       {{0, 0, 0, 0}, 0, 254, 255},
                                       {{63, 63, 63, 1}, 0, 2, 255},
                                       {{64, 64, 64, 2}, 0, 2, 254},
                                       {{127, 127, 127, 3}, 0, 254, 2},
                                       {{128, 128, 128, 4}, 2, 255, 0},
                                       {{191, 191, 191, 5}, 254, 255, 0},
                                       {{192, 192, 192, 6}, 255, 254, 0},
                                       {{255, 255, 255, 255}, 255, 2, 0},
                                       {{0, 1, 1, 7}, 0, 254, 255},
                                       {{254, 255, 255, 8}, 255, 6, 0},
                                       {{0, 0, 192, 9}, 0, 2, 254},
                                       {{10, 100, 90, 10}, 0, 10, 246},
                                   });
}

// The winner becomes 255 and the others 0. Only two-way ties pick a channel: B = G = 200 gives
// blue, G = R = 200 gives green, but three equal values, as in 77, 77, 77, give black.
TEST(KeepDominantChannel, LargestWinsTiesGoToBlueThenGreen) {
    // Bgra lists blue first: {B, G, R, A}.
    ExpectPixels(KeepDominantChannel, {
                                          {{50, 100, 200, 0}, 255, 0, 0},
                                          {{200, 200, 10, 1}, 0, 0, 255},
                                          {{10, 200, 200, 2}, 0, 255, 0},
                                          {{77, 77, 77, 3}, 0, 0, 0},
                                          {{0, 0, 0, 4}, 0, 0, 0},
                                          {{0, 0, 1, 5}, 255, 0, 0},
                                          {{5, 9, 5, 6}, 0, 255, 0},
                                          {{9, 5, 9, 7}, 0, 0, 255},
                                          {{255, 255, 254, 255}, 0, 0, 255},
                                          {{0, 1, 1, 9}, 0, 255, 0},
                                      });
}

TEST(ColorEffectArguments, SizeChecksDiffer) {
    std::vector<uint8_t> image = Image32Of({{1, 2, 3, 4}, {200, 100, 50, 6}});
    const std::vector<uint8_t> original = image;
    EXPECT_EQ(ApplyPseudoColor(nullptr, 1, 1), 0);
    EXPECT_EQ(KeepDominantChannel(nullptr, 1, 1), 0);
    // For the same empty sizes one effect reports success and the other failure; the comparison
    // after the loop shows that neither touched the pixels.
    for (auto [w, h] : velmora::test::EmptySizes()) {
        EXPECT_EQ(ApplyPseudoColor(image.data(), w, h), 1);
        EXPECT_EQ(KeepDominantChannel(image.data(), w, h), 0);
    }
    EXPECT_EQ(image, original);
}

}  // namespace
