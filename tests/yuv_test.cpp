// Luma and colour-difference conversions: Y in the R slot, U = B - Y in the G slot,
// V = 0.6 R - Y in the B slot.
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/images.h"
#include "support/kit.h"
#include "velmora.h"

namespace {

using velmora::test::Bgra;
using velmora::test::Image32Of;

struct Triple {
    uint8_t first, second, third;  // byte 2, byte 1, byte 0
};

struct Case {
    Triple in;
    Triple out;
};

// Converts all cases as one row with distinct alpha values, and checks every byte.
void ExpectRow(Result (*convert)(Image32 *, int32_t, int32_t), const std::vector<Case> &cases) {
    std::vector<Bgra> in, out;
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto alpha = static_cast<uint8_t>(i * 37 + 1);
        const Case &c = cases[i];
        in.push_back({c.in.third, c.in.second, c.in.first, alpha});
        out.push_back({c.out.third, c.out.second, c.out.first, alpha});
    }
    std::vector<uint8_t> image = Image32Of(in);
    ASSERT_EQ(convert(image.data(), static_cast<int32_t>(cases.size()), 1), 1);
    EXPECT_EQ(image, Image32Of(out));
}

TEST(RgbToYuv, KnownColours) {
    ExpectRow(ConvertRgbToYuv,
              {
                  {{255, 255, 255}, {254, 0, 0}},  // Y = 254.99999999999997, truncated
                  {{0, 0, 0}, {0, 0, 0}},
                  {{255, 0, 0}, {76, 0, 76}},
                  {{0, 255, 0}, {149, 0, 0}},  // both differences negative: stored as 0
                  {{0, 0, 255}, {28, 226, 0}},
                  {{128, 128, 128}, {128, 0, 0}},
                  {{50, 100, 200}, {96, 103, 0}},
              });
}

TEST(YuvToRgb, KnownPixels) {
    ExpectRow(ConvertYuvToRgb,
              {
                  {{254, 0, 0}, {169, 255, 254}},  // G' above 255, clamped
                  {{76, 0, 76}, {101, 62, 76}},
                  {{128, 0, 0}, {85, 149, 128}},
                  {{0, 0, 0}, {0, 0, 0}},
                  {{0, 255, 0}, {0, 0, 255}},  // G' below 0, clamped
                  // R' = 340 and B' = 510 are clamped, but G' is computed from them unclamped.
                  {{255, 255, 255}, {255, 162, 255}},
                  // G' = 1.99999995 and 1.9999995 in double: truncated to 1. Computed in
                  // single precision, either rounds up to 2.
                  {{2, 0, 1}, {2, 1, 2}},
                  {{9, 7, 21}, {20, 1, 16}},
              });
}

TEST(LumaArguments, NullFailsAndEmptySizesSucceed) {
    std::vector<uint8_t> image = Image32Of({{1, 2, 3, 4}});
    const std::vector<uint8_t> original = image;
    for (auto [w, h] : velmora::test::EmptySizes()) {
        EXPECT_EQ(ConvertRgbToYuv(image.data(), w, h), 1);
        EXPECT_EQ(ConvertYuvToRgb(image.data(), w, h), 1);
    }
    EXPECT_EQ(image, original);
    EXPECT_EQ(ConvertRgbToYuv(nullptr, 1, 1), 0);
    EXPECT_EQ(ConvertYuvToRgb(nullptr, 1, 1), 0);
}

}  // namespace
