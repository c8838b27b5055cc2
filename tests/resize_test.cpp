// Integer bilinear resampling, single-precision region resampling and fitting into
// a frame.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "support/images.h"
#include "support/kit.h"
#include "velmora.h"

namespace {

using velmora::test::Bgra;
using velmora::test::Image32Of;
using velmora::test::PatternImage;

using velmora::test::GuardedBuffer;
using velmora::test::Limits;

constexpr uint8_t kSentinel = 0xA5;

// A destination of width x height pixels filled with `fill`, between guard zones.
GuardedBuffer Destination(size_t width, size_t height, uint8_t fill = kSentinel) {
    return GuardedBuffer(width * height * 4, fill);
}

// Pixel (x, y) of an Image32 held in a vector or a guarded destination.
template <typename Image>
const uint8_t *Pixel(const Image &image, size_t width, size_t x, size_t y) {
    return image.data() + (y * width + x) * 4;
}

// ---- ResizeBilinear -------------------------------------------------------------

// One byte of the corner-aligned integer resampling, evaluated by its formula with
// divisions (64-bit, so it is exact for any size the tests use).
uint8_t ReferenceBilinearByte(const std::vector<uint8_t> &source, int64_t sourceWidth,
                              int64_t sourceHeight, int64_t width, int64_t height, int64_t x,
                              int64_t y, int channel) {
    const int64_t ay = y * (sourceHeight - 1);
    const int64_t sy = ay / (height - 1), fy = ay % (height - 1), wy0 = (height - 1) - fy;
    const int64_t ax = x * (sourceWidth - 1);
    const int64_t sx = ax / (width - 1), fx = ax % (width - 1), wx0 = (width - 1) - fx;
    const int64_t lowerRow = fy != 0 ? sy + 1 : sy;
    const int64_t rightColumn = fx != 0 ? sx + 1 : sx;
    const auto sample = [&](int64_t px, int64_t py) -> int64_t {
        return source[static_cast<size_t>((py * sourceWidth + px) * 4 + channel)];
    };
    const int64_t d = (width - 1) * (height - 1);
    const int64_t value =
        (sample(sx, sy) * wx0 * wy0 + sample(rightColumn, sy) * fx * wy0 +
         sample(sx, lowerRow) * wx0 * fy + sample(rightColumn, lowerRow) * fx * fy + d / 2) /
        d;
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

TEST(ResizeBilinear, MatchesTheFormulaOnASizeMatrix) {
    const std::vector<std::pair<int, int>> sources = {{1, 1}, {1, 5}, {5, 1}, {2, 1},
                                                      {3, 7}, {8, 8}, {13, 4}};
    const std::vector<std::pair<int, int>> targets = {{1, 1}, {2, 2},  {1, 6},  {6, 1}, {3, 2},
                                                      {7, 5}, {16, 9}, {4, 13}, {8, 8}};
    for (auto [sw, sh] : sources) {
        const std::vector<uint8_t> source = PatternImage(sw, sh, 4, sw * 31 + sh);
        for (auto [requestedWidth, requestedHeight] : targets) {
            const int w = requestedWidth == 1 ? 2 : requestedWidth;
            const int h = requestedHeight == 1 ? 2 : requestedHeight;
            GuardedBuffer out = Destination(w, h);
            ASSERT_EQ(
                ResizeBilinear(source.data(), sw, sh, out.data(), requestedWidth, requestedHeight),
                1);
            EXPECT_TRUE(out.GuardsIntact());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 4; ++c)
                        ASSERT_EQ(Pixel(out, w, x, y)[c],
                                  ReferenceBilinearByte(source, sw, sh, w, h, x, y, c))
                            << sw << "x" << sh << " -> " << requestedWidth << "x" << requestedHeight
                            << " at " << x << "," << y << " byte " << c;
        }
    }
}

TEST(ResizeBilinear, WorkedExamples) {
    // 2 x 1 with red 0 and 90 to 3 x 2: (0*1*1 + 90*1*1 + 1) / 2 = 45 in the middle.
    const std::vector<uint8_t> pair = Image32Of({{10, 20, 0, 200}, {30, 40, 90, 100}});
    GuardedBuffer out = Destination(3, 2);
    ASSERT_EQ(ResizeBilinear(pair.data(), 2, 1, out.data(), 3, 2), 1);
    const std::vector<uint8_t> row =
        Image32Of({{10, 20, 0, 200}, {20, 30, 45, 150}, {30, 40, 90, 100}});
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 12), row);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 12, out.begin() + 24), row);
    EXPECT_TRUE(out.GuardsIntact());

    // 1 x 1 is raised to 2 x 2: the four corners of the source.
    const std::vector<uint8_t> source = PatternImage(5, 3);
    out = Destination(2, 2);
    ASSERT_EQ(ResizeBilinear(source.data(), 5, 3, out.data(), 1, 1), 1);
    for (auto [x, y, sx, sy] : {std::array{0, 0, 0, 0}, {1, 0, 4, 0}, {0, 1, 0, 2}, {1, 1, 4, 2}})
        EXPECT_EQ(std::vector<uint8_t>(Pixel(out, 2, x, y), Pixel(out, 2, x, y) + 4),
                  std::vector<uint8_t>(Pixel(source, 5, sx, sy), Pixel(source, 5, sx, sy) + 4));
    EXPECT_TRUE(out.GuardsIntact());

    // The same size copies; so does a 2 x 2 source asked for 1 x 2.
    out = Destination(5, 3);
    ASSERT_EQ(ResizeBilinear(source.data(), 5, 3, out.data(), 5, 3), 1);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 60), source);
    const std::vector<uint8_t> square = PatternImage(2, 2);
    out = Destination(2, 2);
    ASSERT_EQ(ResizeBilinear(square.data(), 2, 2, out.data(), 1, 2), 1);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 16), square);
}

TEST(ResizeBilinear, StaysExactPastThe32BitLimit) {
    // D = 1 x 8,405,025: a 32-bit sum 255 * D + D / 2 would overflow.
    constexpr int kHeight = 8405026;
    const std::vector<uint8_t> source =
        Image32Of({{255, 255, 255, 255}, {255, 0, 7, 255}, {255, 128, 255, 0}, {0, 255, 1, 255}});
    GuardedBuffer out = Destination(2, kHeight);
    ASSERT_EQ(ResizeBilinear(source.data(), 2, 2, out.data(), 2, kHeight), 1);
    EXPECT_TRUE(out.GuardsIntact());
    for (int y : {0, 1, 2, kHeight / 3, kHeight / 2, kHeight - 2, kHeight - 1})
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(Pixel(out, 2, x, y)[c],
                          ReferenceBilinearByte(source, 2, 2, 2, kHeight, x, y, c))
                    << x << "," << y << " byte " << c;
    EXPECT_EQ(Pixel(out, 2, 0, 0)[0], 255);  // all-255 column stays 255
    EXPECT_EQ(Pixel(out, 2, 0, kHeight / 2)[0], 255);
}

TEST(ResizeBilinear, WideDestinationsMatchTheFormula) {
    // W - 1 = 32767 is the widest span of 16-bit column weights; one more column
    // takes the 64-bit sums. Both must give the formula's bytes.
    const std::vector<uint8_t> source = PatternImage(7, 3, 4, 99);
    for (int w : {Limits::kBilinearWidthAtWeightLimit, Limits::kBilinearWidthPastWeightLimit}) {
        GuardedBuffer out = Destination(w, 3);
        ASSERT_EQ(ResizeBilinear(source.data(), 7, 3, out.data(), w, 3), 1);
        EXPECT_TRUE(out.GuardsIntact());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(Pixel(out, w, x, y)[c],
                              ReferenceBilinearByte(source, 7, 3, w, 3, x, y, c))
                        << w << " wide at " << x << "," << y << " byte " << c;
    }
}

TEST(ResizeBilinear, FailedChecksWriteNothing) {
    const std::vector<uint8_t> source = PatternImage(2, 2);
    GuardedBuffer out = Destination(2, 2);
    struct Case {
        const uint8_t *source;
        uint8_t *destination;
        int sw, sh, dw, dh;
    };
    const std::vector<Case> cases = {
        {nullptr, out.data(), 2, 2, 2, 2},       {source.data(), nullptr, 2, 2, 2, 2},
        {source.data(), out.data(), 0, 2, 2, 2}, {source.data(), out.data(), 2, -1, 2, 2},
        {source.data(), out.data(), 2, 2, 0, 2}, {source.data(), out.data(), 2, 2, 2, -7},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ResizeBilinear(c.source, c.sw, c.sh, c.destination, c.dw, c.dh), 0);
    EXPECT_TRUE(out.Holds(kSentinel));
}

// ---- ResizeBilinearRegion ---------------------------------------------------------

TEST(ResizeBilinearRegion, SideLimitsAndNulls) {
    struct Case {
        uint32_t sw, sh, dw, dh;
        Result expected;
    };
    const uint32_t negative = static_cast<uint32_t>(-2);
    const std::vector<Case> cases = {
        {2, 2, 2, 2, 1},        {8192, 2, 2, 8192, 1}, {2, 8192, 8192, 2, 1},
        {1, 2, 2, 2, 0},        {2, 1, 2, 2, 0},       {2, 2, 1, 2, 0},
        {2, 2, 2, 1, 0},        {8193, 2, 2, 2, 0},    {2, 8193, 2, 2, 0},
        {2, 2, 8193, 2, 0},     {2, 2, 2, 8193, 0},    {negative, 2, 2, 2, 0},
        {2, 2, negative, 2, 0}, {0, 2, 2, 2, 0},
    };
    const std::vector<uint8_t> source = PatternImage(8192, 2);  // big enough for every case
    GuardedBuffer out = Destination(8192, 2);
    for (const Case &c : cases) {
        std::fill(out.begin(), out.end(), kSentinel);
        EXPECT_EQ(ResizeBilinearRegion(source.data(), c.sw, c.sh, out.data(), c.dw, c.dh, nullptr),
                  c.expected)
            << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
        if (c.expected == 0) {
            EXPECT_TRUE(out.Holds(kSentinel));
        }
    }
    std::fill(out.begin(), out.end(), kSentinel);
    EXPECT_EQ(ResizeBilinearRegion(nullptr, 2, 2, out.data(), 2, 2, nullptr), 0);
    EXPECT_EQ(ResizeBilinearRegion(source.data(), 2, 2, nullptr, 2, 2, nullptr), 0);
    EXPECT_TRUE(out.Holds(kSentinel));
}

TEST(ResizeBilinearRegion, HalvingComputesOnePixelAndRepeatsIt) {
    // Steps are 1 (1.0 / 2.0 truncates to 0); the pull-back leaves pixel (0, 0) only.
    const std::vector<uint8_t> source = PatternImage(4, 4);
    GuardedBuffer out = Destination(2, 2);
    ASSERT_EQ(ResizeBilinearRegion(source.data(), 4, 4, out.data(), 2, 2, nullptr), 1);
    const std::vector<uint8_t> first = {source[0], source[1], source[2], kSentinel};
    for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}})
        EXPECT_EQ(std::vector<uint8_t>(Pixel(out, 2, x, y), Pixel(out, 2, x, y) + 4), first)
            << x << "," << y;
    EXPECT_TRUE(out.GuardsIntact());
}

TEST(ResizeBilinearRegion, InterpolatesInSinglePrecisionAndKeepsAlpha) {
    // 6 x 6 -> 8 x 8: scale 0.75, so destination (1, 1) samples (0.75, 0.75) with
    // weights 1/16, 3/16, 3/16, 9/16 (all exact in float).
    std::vector<uint8_t> source = PatternImage(6, 6);
    const auto set = [&](int x, int y, Bgra p) {
        uint8_t *q = &source[(y * 6 + x) * 4];
        q[0] = p.b, q[1] = p.g, q[2] = p.r, q[3] = p.a;
    };
    set(0, 0, {0, 255, 1, 9});
    set(1, 0, {100, 255, 2, 9});
    set(0, 1, {200, 255, 3, 9});
    set(1, 1, {40, 255, 250, 9});
    GuardedBuffer out = Destination(8, 8);
    for (size_t i = 0; i < 64; ++i) out[i * 4 + 3] = static_cast<uint8_t>(i);
    ASSERT_EQ(ResizeBilinearRegion(source.data(), 6, 6, out.data(), 8, 8, nullptr), 1);
    // blue: 200*3/16 + 0 + 100*3/16 + 40*9/16 = 78.75 and red: 3*3/16 + 1/16 + 2*3/16 +
    // 250*9/16 = 141.625, truncated; green 255 throughout.
    EXPECT_EQ(Pixel(out, 8, 1, 1)[0], 78);
    EXPECT_EQ(Pixel(out, 8, 1, 1)[1], 255);
    EXPECT_EQ(Pixel(out, 8, 1, 1)[2], 141);
    // Interpolated pixels (columns and rows 0..6) keep alpha; column 7 repeats column
    // 6 and row 7 repeats row 6, all four bytes.
    for (size_t y = 0; y < 8; ++y)
        for (size_t x = 0; x < 8; ++x) {
            const size_t from = std::min<size_t>(y, 6) * 8 + std::min<size_t>(x, 6);
            EXPECT_EQ(Pixel(out, 8, x, y)[3], from) << x << "," << y;
        }
    EXPECT_EQ(std::vector<uint8_t>(Pixel(out, 8, 7, 3), Pixel(out, 8, 7, 3) + 4),
              std::vector<uint8_t>(Pixel(out, 8, 6, 3), Pixel(out, 8, 6, 3) + 4));
    EXPECT_EQ(std::vector<uint8_t>(Pixel(out, 8, 0, 7), Pixel(out, 8, 0, 8)),
              std::vector<uint8_t>(Pixel(out, 8, 0, 6), Pixel(out, 8, 0, 7)));
}

TEST(ResizeBilinearRegion, EnlargementsDefineEveryPixel) {
    // By 2 or more the pull-back leaves several columns and rows uninterpolated; they
    // repeat the last interpolated column and the row above. 2 -> 14 gets step 6
    // (1 / (2/14) rounds below 7), and its float positions reach a hair past the last
    // source pixel: the sanitizer build shows any read beyond the 2 x 2 source.
    struct Case {
        uint32_t from, to, interpolated;
    };
    for (const Case c : {Case{4, 8, 6}, Case{2, 14, 8}, Case{5, 16, 13}, Case{3, 100, 67}}) {
        const std::vector<uint8_t> source = PatternImage(c.from, c.from);
        GuardedBuffer low = Destination(c.to, c.to, 0x00);
        GuardedBuffer high = Destination(c.to, c.to, 0xFF);
        ASSERT_EQ(
            ResizeBilinearRegion(source.data(), c.from, c.from, low.data(), c.to, c.to, nullptr),
            1);
        ASSERT_EQ(
            ResizeBilinearRegion(source.data(), c.from, c.from, high.data(), c.to, c.to, nullptr),
            1);
        for (size_t y = 0; y < c.to; ++y)
            for (size_t x = 0; x < c.to; ++x) {
                const uint8_t *p = Pixel(low, c.to, x, y);
                const uint8_t *q = Pixel(high, c.to, x, y);
                ASSERT_EQ(std::vector<uint8_t>(p, p + 3), std::vector<uint8_t>(q, q + 3))
                    << c.from << " -> " << c.to << " at " << x << "," << y;
                const size_t fromX = std::min<size_t>(x, c.interpolated - 1);
                const size_t fromY = std::min<size_t>(y, c.interpolated - 1);
                const uint8_t *origin = Pixel(low, c.to, fromX, fromY);
                ASSERT_EQ(std::vector<uint8_t>(p, p + 4), std::vector<uint8_t>(origin, origin + 4))
                    << c.from << " -> " << c.to << " at " << x << "," << y;
            }
    }
}

class RegionUpdate : public ::testing::Test {
protected:
    // 6 x 6 -> 8 x 8 (scale 0.75: a span's first position, a product, equals the
    // running sum of a whole-destination call, so the bytes can be compared).
    static constexpr uint32_t kFrom = 6, kTo = 8;
    std::vector<uint8_t> before_ = PatternImage(kFrom, kFrom, 4, 1);
    std::vector<uint8_t> after_ = PatternImage(kFrom, kFrom, 4, 2);

    std::vector<uint8_t> Whole(const std::vector<uint8_t> &source) {
        GuardedBuffer out = Destination(kTo, kTo);
        EXPECT_EQ(ResizeBilinearRegion(source.data(), kFrom, kFrom, out.data(), kTo, kTo, nullptr),
                  1);
        EXPECT_TRUE(out.GuardsIntact());
        return out.bytes();
    }
};

TEST_F(RegionUpdate, RewritesItsSpanAndTheColumnAfterIt) {
    // After each row of the span the pixel at the column end (right + 1, or the
    // pulled-back end at the far edge) repeats the pixel before it.
    struct Case {
        ResizeRect rect;
        uint32_t left, top, right, bottom;  // expected span, inclusive
        int32_t copied;                     // column end outside the span, or -1
    };
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const std::vector<Case> cases = {
        {{2, 2, 4, 4}, 1, 1, 4, 4, 5},       // interior: column 5 repeats column 4
        {{0, 3, 2, 3}, 0, 2, 2, 3, 3},       // clipped at the left
        {{5, 5, 7, 7}, 4, 4, 7, 7, -1},      // at the far corner: the edge fills
        {{7, 0, 7, 7}, 6, 0, 7, 7, -1},      // the last column alone
        {{-9, -9, 99, 99}, 0, 0, 7, 7, -1},  // beyond the destination: the whole of it
        {{kMin, kMin, kMax, kMax}, 0, 0, 7, 7, -1},
    };
    const std::vector<uint8_t> old = Whole(before_);
    const std::vector<uint8_t> fresh = Whole(after_);
    for (const Case &c : cases) {
        GuardedBuffer out(old);
        ASSERT_EQ(ResizeBilinearRegion(after_.data(), kFrom, kFrom, out.data(), kTo, kTo, &c.rect),
                  1);
        for (uint32_t y = 0; y < kTo; ++y)
            for (uint32_t x = 0; x < kTo; ++x) {
                const bool rows = y >= c.top && y <= c.bottom;
                const bool inside = x >= c.left && x <= c.right && rows;
                const bool copied = rows && static_cast<int32_t>(x) == c.copied;
                const std::vector<uint8_t> &expected = inside || copied ? fresh : old;
                const uint32_t from = copied ? x - 1 : x;
                EXPECT_EQ(std::vector<uint8_t>(Pixel(out, kTo, x, y), Pixel(out, kTo, x, y) + 4),
                          std::vector<uint8_t>(Pixel(expected, kTo, from, y),
                                               Pixel(expected, kTo, from, y) + 4))
                    << "rect " << c.rect.left << "," << c.rect.top << " at " << x << "," << y;
            }
        EXPECT_TRUE(out.GuardsIntact());
    }
}

TEST(ResizeBilinearRegion, ColumnEndCopiesThePixelBeforeIt) {
    // Destinations pre-filled with a pattern, so that every copied or untouched pixel
    // shows. Each case names the column end and the rows whose column end is copied.
    struct Case {
        uint32_t sw, sh, dw, dh;
        ResizeRect rect;
        uint32_t columnEnd, firstRow, lastRow;
    };
    const std::vector<Case> cases = {
        // In the middle (steps 2): rows 1..9, column 13 becomes column 12.
        {10, 8, 23, 17, {3, 2, 12, 9}, 13, 1, 9},
        // At the right edge: the end 8 is pulled back by 1 to 7, inside the span.
        {6, 6, 8, 8, {5, 2, 7, 4}, 7, 1, 4},
        // Empty column range: 4 -> 8 has step 2, so columns 6..8 pull back to 6..6;
        // column 6 still repeats column 5, and column 7 repeats column 6.
        {4, 4, 8, 8, {7, 1, 7, 3}, 6, 0, 3},
    };
    for (const Case &c : cases) {
        const std::vector<uint8_t> source = PatternImage(c.sw, c.sh);
        std::vector<uint8_t> out = PatternImage(c.dw, c.dh, 4, 9);
        const std::vector<uint8_t> before = out;
        ASSERT_EQ(ResizeBilinearRegion(source.data(), c.sw, c.sh, out.data(), c.dw, c.dh, &c.rect),
                  1);
        for (uint32_t y = 0; y + 1 < c.dh; ++y) {
            const std::vector<uint8_t> &expected = y >= c.firstRow && y <= c.lastRow ? out : before;
            const uint32_t from = &expected == &out ? c.columnEnd - 1 : c.columnEnd;
            EXPECT_EQ(std::vector<uint8_t>(Pixel(out, c.dw, c.columnEnd, y),
                                           Pixel(out, c.dw, c.columnEnd, y) + 4),
                      std::vector<uint8_t>(Pixel(expected, c.dw, from, y),
                                           Pixel(expected, c.dw, from, y) + 4))
                << c.sw << " -> " << c.dw << " row " << y;
        }
    }
}

TEST_F(RegionUpdate, EmptyOrInvertedRectanglesChangeNothing) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const std::vector<uint8_t> old = Whole(before_);
    for (const ResizeRect rect : {ResizeRect{5, 5, 2, 2}, ResizeRect{10, 10, 20, 20},
                                  ResizeRect{-10, -10, -3, -3}, ResizeRect{kMax, kMax, kMax, kMax},
                                  ResizeRect{kMin, 0, kMin, 7}, ResizeRect{9, 0, 9, 7}}) {
        std::vector<uint8_t> out = old;
        ASSERT_EQ(ResizeBilinearRegion(after_.data(), kFrom, kFrom, out.data(), kTo, kTo, &rect),
                  1);
        EXPECT_EQ(out, old) << rect.left << "," << rect.top << "," << rect.right << ","
                            << rect.bottom;
    }
}

// ---- ResizeToFit -------------------------------------------------------------------

// What the fit places in the frame: the source resampled into a zeroed image.
std::vector<uint8_t> Scaled(const std::vector<uint8_t> &source, uint32_t sw, uint32_t sh,
                            uint32_t w, uint32_t h) {
    std::vector<uint8_t> scaled(size_t(w) * h * 4, 0);
    EXPECT_EQ(ResizeBilinearRegion(source.data(), sw, sh, scaled.data(), w, h, nullptr), 1);
    return scaled;
}

TEST(ResizeToFit, CentresBetweenBlackBars) {
    struct Case {
        uint32_t sw, sh, scaledWidth, scaledHeight, left, top;
    };
    for (const Case c : {Case{200, 100, 100, 50, 0, 25}, Case{100, 200, 50, 100, 25, 0},
                         Case{64, 64, 100, 100, 0, 0}, Case{301, 100, 100, 33, 0, 33},
                         // 101 / 300 of 100 is 33.67: the scaled side rounds up to 34.
                         Case{300, 101, 100, 34, 0, 33}, Case{101, 300, 34, 100, 33, 0}}) {
        const std::vector<uint8_t> source = PatternImage(c.sw, c.sh);
        const std::vector<uint8_t> scaled =
            Scaled(source, c.sw, c.sh, c.scaledWidth, c.scaledHeight);
        GuardedBuffer frame = Destination(100, 100);
        ASSERT_EQ(ResizeToFit(source.data(), c.sw, c.sh, frame.data(), 100, 100), 1);
        EXPECT_TRUE(frame.GuardsIntact());
        for (uint32_t y = 0; y < 100; ++y)
            for (uint32_t x = 0; x < 100; ++x) {
                const bool image = x >= c.left && x < c.left + c.scaledWidth && y >= c.top &&
                                   y < c.top + c.scaledHeight;
                const std::vector<uint8_t> expected =
                    image ? std::vector<uint8_t>(
                                Pixel(scaled, c.scaledWidth, x - c.left, y - c.top),
                                Pixel(scaled, c.scaledWidth, x - c.left, y - c.top) + 4)
                          : std::vector<uint8_t>{0, 0, 0, 0};
                ASSERT_EQ(
                    std::vector<uint8_t>(Pixel(frame, 100, x, y), Pixel(frame, 100, x, y) + 4),
                    expected)
                    << c.sw << "x" << c.sh << " at " << x << "," << y;
                ASSERT_EQ(Pixel(frame, 100, x, y)[3], 0);
            }
    }
}

TEST(ResizeToFit, FailuresLeaveTheFrameUntouched) {
    struct Case {
        uint32_t sw, sh, fw, fh;
    };
    const std::vector<uint8_t> source = PatternImage(300, 300);
    const std::vector<Case> cases = {
        {300, 2, 100, 100},          // scaled height rounds to 1
        {2, 300, 100, 100},          // scaled width rounds to 1
        {100, 100, 1, 100},          // frame side below 2
        {1, 1, 50, 50},              // source side below 2
        {100, 100, 100000, 100000},  // scaled sides beyond 8192: no scratch at all
        {100, 50, 9000, 100},
    };
    GuardedBuffer frame = Destination(100, 100);
    for (const Case &c : cases)
        EXPECT_EQ(ResizeToFit(source.data(), c.sw, c.sh, frame.data(), c.fw, c.fh), 0)
            << c.sw << "x" << c.sh << " into " << c.fw << "x" << c.fh;
    EXPECT_EQ(ResizeToFit(nullptr, 100, 100, frame.data(), 100, 100), 0);
    EXPECT_EQ(ResizeToFit(source.data(), 100, 100, nullptr, 100, 100), 0);
    EXPECT_TRUE(frame.Holds(kSentinel));
}

}  // namespace
