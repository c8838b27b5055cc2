// RGB <-> HSI on 0..240 scales, for single pixels and whole images.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/images.h"
#include "support/kit.h"
#include "velmora.h"

namespace {

using velmora::test::Bgra;
using velmora::test::Image32Of;

// Three components in byte order 2, 1, 0: (R, G, B) for colour, (H, I, S) for HSI.
// The tables below spell HSI as (H, S, I), as it is usually written.
struct Triple {
    uint8_t first, second, third;
};

std::vector<uint8_t> RgbPixel(Triple rgb, uint8_t alpha = 0xA5) {
    return {rgb.third, rgb.second, rgb.first, alpha};
}
std::vector<uint8_t> HsiPixel(Triple hsi, uint8_t alpha = 0xA5) {
    return {hsi.second, hsi.third, hsi.first, alpha};  // S in byte 0, I in byte 1
}

struct Case {
    Triple rgb;
    Triple hsi;  // (H, S, I)
};

// Colours whose HSI form converts back to exactly the same colour.
const std::vector<Case> kRoundTrips = {
    {{255, 0, 0}, {0, 240, 80}},      {{0, 255, 0}, {80, 240, 80}},
    {{0, 0, 255}, {160, 240, 80}},    {{255, 255, 0}, {40, 240, 160}},
    {{0, 255, 255}, {120, 240, 160}}, {{255, 0, 255}, {200, 240, 160}},
    {{255, 255, 255}, {0, 0, 240}},   {{128, 128, 128}, {0, 0, 120}},
    {{0, 0, 0}, {0, 0, 0}},           {{10, 20, 30}, {140, 120, 19}},
};

TEST(RgbToHsi, KnownColours) {
    std::vector<Case> cases = kRoundTrips;
    cases.push_back({{200, 100, 50}, {13, 137, 110}});
    // Saturations whose real value lies exactly on a rounding step (200 and 218): the
    // double arithmetic decides, once below the step and once on it.
    cases.push_back({{12, 139, 9}, {79, 199, 50}});
    cases.push_back({{12, 139, 233}, {137, 218, 120}});
    for (const Case &c : cases) {
        const std::vector<uint8_t> source = RgbPixel(c.rgb);
        std::vector<uint8_t> destination(4, 0x5A);
        ASSERT_EQ(ConvertRgbPixelToHsi(source.data(), destination.data()), 1);
        EXPECT_EQ(destination, HsiPixel(c.hsi, 0x5A))
            << int{c.rgb.first} << "," << int{c.rgb.second} << "," << int{c.rgb.third};
    }
}

struct HsiCase {
    Triple hsi;  // (H, S, I)
    Triple rgb;
};

TEST(HsiToRgb, KnownPixels) {
    std::vector<HsiCase> cases;
    for (const Case &c : kRoundTrips) cases.push_back({c.hsi, c.rgb});
    const std::vector<HsiCase> more = {
        {{13, 137, 110}, {200, 101, 50}},
        // H = 240 is angle 0 of the third sector: blue, not red.
        {{240, 240, 80}, {0, 0, 255}},
        // 241..255 continue the third sector (H mod 80 = 10).
        {{250, 240, 80}, {54, 0, 201}},
        // S = 0: x and y are i, but z = 3i - (y + x) can round one step lower, and
        // the sector decides which channel takes z.
        {{0, 0, 56}, {60, 59, 60}},
        {{80, 0, 56}, {60, 60, 59}},
        {{160, 0, 56}, {59, 60, 60}},
        {{79, 0, 240}, {255, 255, 255}},
        // Components past 240 are only clamped at the end.
        {{0, 255, 255}, {255, 0, 0}},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    for (const HsiCase &c : cases) {
        const std::vector<uint8_t> source = HsiPixel(c.hsi);
        std::vector<uint8_t> destination(4, 0x5A);
        ASSERT_EQ(ConvertHsiPixelToRgb(source.data(), destination.data()), 1);
        EXPECT_EQ(destination, RgbPixel(c.rgb, 0x5A))
            << int{c.hsi.first} << "," << int{c.hsi.second} << "," << int{c.hsi.third};
    }
}

TEST(HsiPixels, SourceMayBeTheDestination) {
    std::vector<uint8_t> pixel = RgbPixel({200, 100, 50}, 7);
    ASSERT_EQ(ConvertRgbPixelToHsi(pixel.data(), pixel.data()), 1);
    EXPECT_EQ(pixel, HsiPixel({13, 137, 110}, 7));
    ASSERT_EQ(ConvertHsiPixelToRgb(pixel.data(), pixel.data()), 1);
    EXPECT_EQ(pixel, RgbPixel({200, 101, 50}, 7));
}

// Random bytes cover every hue including 241..255 and every sector boundary; the kit's
// other patterns add ramps, flat areas and 0/255-only blocks.
TEST(HsiImages, MatchThePixelExportsOnEveryPixel) {
    using velmora::test::Pattern;
    for (const auto s : velmora::test::SizeMatrixWith({{9, 1}, {31, 17}, {128, 64}})) {
        for (const Pattern pattern : velmora::test::kPatterns) {
            const std::string name =
                velmora::test::SizeName(s) + " " + velmora::test::PatternName(pattern);
            const std::vector<uint8_t> original = velmora::test::PatternBytes(
                s, 4, pattern, static_cast<uint32_t>(s.width * s.height));
            std::vector<uint8_t> toHsi = original, toRgb = original;
            std::vector<uint8_t> pixelHsi(original.size(), 0x5A), pixelRgb(original.size(), 0x5A);
            for (size_t i = 0; i < original.size(); i += 4) {
                pixelHsi[i + 3] = pixelRgb[i + 3] = original[i + 3];
                ASSERT_EQ(ConvertRgbPixelToHsi(&original[i], &pixelHsi[i]), 1);
                ASSERT_EQ(ConvertHsiPixelToRgb(&original[i], &pixelRgb[i]), 1);
            }
            ASSERT_EQ(ConvertRgbToHsi(toHsi.data(), s.width, s.height), 1);
            ASSERT_EQ(ConvertHsiToRgb(toRgb.data(), s.width, s.height), 1);
            EXPECT_EQ(toHsi, pixelHsi) << name;  // alpha included
            EXPECT_EQ(toRgb, pixelRgb) << name;
        }
    }
}

TEST(HsiImages, ConvertInMemoryOrderAndKeepAlpha) {
    std::vector<uint8_t> image = Image32Of({{0, 0, 255, 0}, {30, 20, 10, 255}, {0, 0, 0, 9}});
    ASSERT_EQ(ConvertRgbToHsi(image.data(), 3, 1), 1);
    EXPECT_EQ(image, Image32Of({{240, 80, 0, 0}, {120, 19, 140, 255}, {0, 0, 0, 9}}));
    ASSERT_EQ(ConvertHsiToRgb(image.data(), 1, 3), 1);
    EXPECT_EQ(image, Image32Of({{0, 0, 255, 0}, {30, 20, 10, 255}, {0, 0, 0, 9}}));
}

TEST(HsiArguments, ChecksAndEmptySizes) {
    std::vector<uint8_t> image = Image32Of({{1, 2, 3, 4}});
    const std::vector<uint8_t> original = image;
    for (auto [w, h] : velmora::test::EmptySizes()) {
        EXPECT_EQ(ConvertRgbToHsi(image.data(), w, h), 0);
        EXPECT_EQ(ConvertHsiToRgb(image.data(), w, h), 1);  // sizes unchecked: no work
    }
    EXPECT_EQ(ConvertRgbToHsi(nullptr, 1, 1), 0);
    EXPECT_EQ(ConvertHsiToRgb(nullptr, 1, 1), 0);
    std::vector<uint8_t> destination(4, 0x5A);
    EXPECT_EQ(ConvertRgbPixelToHsi(nullptr, destination.data()), 0);
    EXPECT_EQ(ConvertHsiPixelToRgb(nullptr, destination.data()), 0);
    EXPECT_EQ(ConvertRgbPixelToHsi(image.data(), nullptr), 0);
    EXPECT_EQ(ConvertHsiPixelToRgb(image.data(), nullptr), 0);
    EXPECT_EQ(image, original);
    EXPECT_EQ(destination, std::vector<uint8_t>(4, 0x5A));
}

}  // namespace
