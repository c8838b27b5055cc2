// Bayer demosaicing (green-red / blue-green).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/images.h"
#include "support/kit.h"
#include "velmora.h"

namespace {

using velmora::test::GuardedBuffer;
using velmora::test::PatternImage;

constexpr uint8_t kSentinel = 0xA5;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &) const = default;
};

template <typename Image>
Rgb ColourAt(const Image &image, int width, int x, int y) {
    const uint8_t *p = image.data() + (static_cast<size_t>(y) * width + x) * 4;
    return {p[2], p[1], p[0]};
}

// The row-by-row rules of the first row, the last row and the interior row pairs,
// written out as they are stated, with a mark for each position they set.
struct StatedRules {
    std::vector<Rgb> colour;
    std::vector<bool> set;
};

StatedRules ApplyStatedRules(const std::vector<uint8_t> &s, int w, int h) {
    StatedRules out{std::vector<Rgb>(size_t(w) * h), std::vector<bool>(size_t(w) * h, false)};
    const auto S = [&](int x, int y) -> int { return s[size_t(y) * w + x]; };
    const auto put = [&](int x, int y, int r, int g, int b) {
        out.colour[size_t(y) * w + x] = {r, g, b};
        out.set[size_t(y) * w + x] = true;
    };
    const auto half = [](int a, int b) { return (a + b) / 2; };
    const auto third = [](int a, int b, int c) { return (a + b + c) / 3; };
    const auto quarter = [](int a, int b, int c, int d) { return (a + b + c + d) / 4; };
    const int u = h - 2;
    for (int x = 0; x < w; x += 2) {
        const bool last = x + 1 == w - 1;
        if (x == 0) {
            put(0, 0, S(1, 0), S(0, 0), S(0, 1));
            put(0, h - 1, S(1, u), half(S(0, u), S(1, h - 1)), S(0, h - 1));
            continue;
        }
        put(x, 0, half(S(x - 1, 0), S(x + 1, 0)), S(x, 0), S(x, 1));
        put(x + 1, 0, S(x + 1, 0),
            last ? half(S(x + 1, 1), S(x, 0)) : third(S(x + 1, 1), S(x + 2, 0), S(x, 0)),
            last ? S(x, 1) : half(S(x, 1), S(x + 2, 1)));
        put(x, h - 1, half(S(x - 1, u), S(x + 1, u)),
            third(S(x + 1, h - 1), S(x, u), S(x - 1, h - 1)), S(x, h - 1));
        put(x + 1, h - 1, S(x + 1, u), S(x + 1, h - 1),
            last ? S(x, h - 1) : half(S(x, h - 1), S(x + 2, h - 1)));
    }
    for (int y = 1; y <= h - 3; y += 2)
        for (int x = 1; x <= w - 3; x += 2) {
            put(x, y, half(S(x, y - 1), S(x, y + 1)), S(x, y), half(S(x - 1, y), S(x + 1, y)));
            put(x + 1, y, quarter(S(x, y - 1), S(x + 2, y - 1), S(x, y + 1), S(x + 2, y + 1)),
                quarter(S(x, y), S(x + 2, y), S(x + 1, y - 1), S(x + 1, y + 1)), S(x + 1, y));
            put(x, y + 1, S(x, y + 1),
                quarter(S(x, y), S(x + 1, y + 1), S(x - 1, y + 1), S(x, y + 2)),
                quarter(S(x - 1, y), S(x + 1, y), S(x - 1, y + 2), S(x + 1, y + 2)));
            put(x + 1, y + 1, half(S(x, y + 1), S(x + 2, y + 1)), S(x + 1, y + 1),
                half(S(x + 1, y), S(x + 1, y + 2)));
        }
    return out;
}

TEST(DemosaicBayer, FollowsTheRowRulesOnASizeMatrix) {
    for (auto [w, h] : {std::pair{2, 2}, {2, 4}, {4, 2}, {4, 4}, {6, 8}, {10, 6}, {16, 16}}) {
        const std::vector<uint8_t> mosaic = PatternImage(w, h, 1, w * 7 + h);
        GuardedBuffer out(size_t(w) * h * 4, kSentinel);
        ASSERT_EQ(DemosaicBayer(mosaic.data(), w, h, out.data()), 1);
        EXPECT_TRUE(out.GuardsIntact()) << w << "x" << h;
        const StatedRules stated = ApplyStatedRules(mosaic, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!stated.set[size_t(y) * w + x]) continue;
                const Rgb expected = stated.colour[size_t(y) * w + x];
                const Rgb got = ColourAt(out, w, x, y);
                ASSERT_TRUE(got == expected) << w << "x" << h << " at " << x << "," << y;
            }
    }
}

// A peer: OpenCV's bilinear demosaicing of the same layout (its code for it is
// COLOR_BayerGB2BGR, OpenCV naming its patterns from another origin). It rounds its averages where
// these truncate, so inside the frame every channel must lie within 1 of it; a wrong site, a
// swapped channel or a neighbour taken from the wrong row is off by far more on random mosaics.
TEST(DemosaicBayer, InteriorWithinOneOfOpenCv) {
    for (const velmora::test::Size matrixSize : velmora::test::SizeMatrix()) {
        const int w = matrixSize.width & ~1, h = matrixSize.height & ~1;  // even sides only
        if (w < 4 || h < 4) continue;
        const std::vector<uint8_t> mosaic = velmora::test::RandomBytes(size_t(w) * h, 11);
        GuardedBuffer out(size_t(w) * h * 4, kSentinel);
        ASSERT_EQ(DemosaicBayer(mosaic.data(), w, h, out.data()), 1);
        const cv::Mat source(h, w, CV_8UC1, const_cast<uint8_t *>(mosaic.data()));
        cv::Mat peer;
        cv::cvtColor(source, peer, cv::COLOR_BayerGB2BGR);
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int ours = out[(size_t(y) * w + x) * 4 + c];
                    const int theirs = peer.at<cv::Vec3b>(y, x)[c];
                    ASSERT_LE(std::abs(ours - theirs), 1)
                        << w << "x" << h << " at " << x << "," << y << " channel " << c;
                }
    }
}

TEST(DemosaicBayer, BorderPositionsTakeTheirInsideNeighbours) {
    // Mosaic value 16 y + 4 x. The positions the row rules leave out (column 1 of the
    // first and last rows, columns 0 and 3 of the interior rows) average the samples
    // of the colour they miss that lie inside the image.
    std::vector<uint8_t> mosaic(16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            mosaic[size_t(y) * 4 + x] = static_cast<uint8_t>(16 * y + 4 * x);
    struct Case {
        int x, y;
        Rgb expected;
    };
    const std::vector<Case> cases = {
        {1, 0, {4, (0 + 8 + 20) / 3, (16 + 24) / 2}},     // red site: 3 greens, 2 blues
        {0, 1, {(4 + 36) / 2, (0 + 32 + 20) / 3, 16}},    // blue site: 2 reds, 3 greens
        {3, 1, {(12 + 44) / 2, 28, 24}},                  // green site: blue on the left only
        {0, 2, {36, 32, (16 + 48) / 2}},                  // green site: red on the right only
        {3, 2, {44, (28 + 60 + 40) / 3, (24 + 56) / 2}},  // red site at the right edge
        {1, 3, {36, 52, (48 + 56) / 2}},                  // green site: red above only
    };
    std::vector<uint8_t> out(16 * 4, kSentinel);
    ASSERT_EQ(DemosaicBayer(mosaic.data(), 4, 4, out.data()), 1);
    for (const Case &c : cases)
        EXPECT_TRUE(ColourAt(out, 4, c.x, c.y) == c.expected) << c.x << "," << c.y;
}

TEST(DemosaicBayer, UniformPlanesAtEverySiteType) {
    struct Case {
        int w, h;
        uint8_t green, red, blue;
    };
    for (const Case c : {Case{4, 4, 100, 100, 100}, Case{4, 4, 0, 200, 50}, Case{2, 2, 0, 200, 50},
                         Case{8, 6, 255, 255, 255}}) {
        std::vector<uint8_t> mosaic(size_t(c.w) * c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                mosaic[size_t(y) * c.w + x] =
                    (x + y) % 2 == 0 ? c.green : (y % 2 == 0 ? c.red : c.blue);
        std::vector<uint8_t> out(size_t(c.w) * c.h * 4, kSentinel);
        ASSERT_EQ(DemosaicBayer(mosaic.data(), c.w, c.h, out.data()), 1);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                EXPECT_TRUE(ColourAt(out, c.w, x, y) == (Rgb{c.red, c.green, c.blue}))
                    << c.w << "x" << c.h << " at " << x << "," << y;
    }
}

TEST(DemosaicBayer, EveryPixelIsWrittenAndAlphaKept) {
    constexpr int kWidth = 12, kHeight = 10;
    const std::vector<uint8_t> mosaic = PatternImage(kWidth, kHeight, 1, 5);
    GuardedBuffer low(kWidth * kHeight * 4, 0x00);
    GuardedBuffer high(kWidth * kHeight * 4, 0xFF);
    ASSERT_EQ(DemosaicBayer(mosaic.data(), kWidth, kHeight, low.data()), 1);
    ASSERT_EQ(DemosaicBayer(mosaic.data(), kWidth, kHeight, high.data()), 1);
    EXPECT_TRUE(low.GuardsIntact());
    EXPECT_TRUE(high.GuardsIntact());
    for (size_t i = 0; i < low.size(); ++i) {
        if (i % 4 == 3) {
            EXPECT_EQ(low[i], 0x00);
            EXPECT_EQ(high[i], 0xFF);
        } else {
            EXPECT_EQ(low[i], high[i]) << "pixel " << i / 4;
        }
    }
}

TEST(DemosaicBayer, RejectsBadArgumentsBeforeWriting) {
    const std::vector<uint8_t> mosaic(64, 9);
    GuardedBuffer out(64 * 4, kSentinel);
    EXPECT_EQ(DemosaicBayer(nullptr, 4, 4, out.data()), 0);
    EXPECT_EQ(DemosaicBayer(mosaic.data(), 4, 4, nullptr), 0);
    for (auto [w, h] : {std::pair{0, 4},
                        {4, 0},
                        {-4, 4},
                        {4, -2},
                        {1, 4},
                        {4, 1},
                        {1, 1},
                        {3, 4},
                        {4, 5},
                        {7, 7}})
        EXPECT_EQ(DemosaicBayer(mosaic.data(), w, h, out.data()), 0) << w << "x" << h;
    EXPECT_TRUE(out.Holds(kSentinel));
}

}  // namespace
