// Border following on the alpha byte: automatic and given starts, capacity, borders.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "support/kit.h"
#include "velmora.h"

// ContourPoint is a global C type: its comparison and printing live beside it so that
// the containers' == and gtest find them.
bool operator==(const ContourPoint &a, const ContourPoint &b) { return a.x == b.x && a.y == b.y; }

std::ostream &operator<<(std::ostream &out, const ContourPoint &p) {
    return out << "(" << p.x << ", " << p.y << ")";
}

namespace {

constexpr uint8_t kKey = 200;
constexpr ContourPoint kSentinel = {-77, -77};

// An Image32 whose colour bytes are noise and whose alpha bytes are 0 except the
// rectangles marked with the key.
struct LabelImage {
    int32_t width, height;
    std::vector<uint8_t> bytes;

    LabelImage(int32_t w, int32_t h) : width(w), height(h), bytes(static_cast<size_t>(w) * h * 4) {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = i % 4 == 3 ? 0 : kKey;
    }
    LabelImage &Mark(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                bytes[(static_cast<size_t>(y) * width + x) * 4 + 3] = kKey;
        return *this;
    }
};

struct Trace {
    Result result;
    uint64_t count;
    velmora::test::GuardedArray<ContourPoint> points;
};

Trace Traced(const LabelImage &image, uint64_t capacity, int32_t outside = 0,
             const ContourPoint *start = nullptr, int32_t direction = 0, size_t room = 300) {
    Trace t{0, capacity, velmora::test::GuardedArray<ContourPoint>(room, kSentinel)};
    t.result = TraceContour(image.bytes.data(), image.width, image.height, kKey, outside,
                            t.points.data(), &t.count, direction, start);
    EXPECT_TRUE(t.points.GuardsIntact()) << "written outside the point array";
    return t;
}

std::vector<ContourPoint> Prefix(const Trace &t, size_t n) {
    return {t.points.begin(), t.points.begin() + static_cast<ptrdiff_t>(n)};
}

const std::vector<ContourPoint> kBlockTrace = {{2, 4}, {3, 4}, {4, 4}, {4, 3},
                                               {4, 2}, {3, 2}, {2, 2}, {2, 3}};

TEST(TraceContour, AutomaticStartFollowsABlock) {
    const LabelImage image = LabelImage(8, 8).Mark(2, 2, 4, 4);
    const std::vector<uint8_t> original = image.bytes;
    const Trace t = Traced(image, 100);
    ASSERT_EQ(t.result, 1);
    EXPECT_EQ(t.count, 8u);
    EXPECT_EQ(Prefix(t, 8), kBlockTrace);
    EXPECT_EQ(t.points[8], kSentinel);
    EXPECT_EQ(image.bytes, original);

    // The key is compared as a byte: 200 + 256 names the same region.
    uint64_t count = 100;
    std::vector<ContourPoint> points(100);
    ASSERT_EQ(
        TraceContour(image.bytes.data(), 8, 8, kKey + 256, 256, points.data(), &count, 0, nullptr),
        1);
    EXPECT_EQ(count, 8u);
}

TEST(TraceContour, FullArrayFailsAndKeepsTheCount) {
    const LabelImage image = LabelImage(8, 8).Mark(2, 2, 4, 4);
    const Trace t = Traced(image, 5);
    EXPECT_EQ(t.result, 0);
    EXPECT_EQ(t.count, 5u);
    EXPECT_EQ(Prefix(t, 5),
              std::vector<ContourPoint>(kBlockTrace.begin(), kBlockTrace.begin() + 5));
    EXPECT_EQ(t.points[5], kSentinel);

    // With no room at all, a found start is not even written.
    const Trace empty = Traced(image, 0);
    EXPECT_EQ(empty.result, 0);
    EXPECT_EQ(empty.count, 0u);
    EXPECT_EQ(empty.points[0], kSentinel);
}

TEST(TraceContour, GivenStartAndIsolatedPoints) {
    const LabelImage block = LabelImage(8, 8).Mark(2, 2, 4, 4);
    // Started at (2, 3) heading left, the trace is the automatic one.
    const ContourPoint start = {2, 3};
    const Trace given = Traced(block, 100, 0, &start, 5);
    ASSERT_EQ(given.result, 1);
    EXPECT_EQ(Prefix(given, given.count), kBlockTrace);

    // A lone key pixel has no matching neighbour.
    const LabelImage lone = LabelImage(5, 5).Mark(2, 2, 2, 2);
    const ContourPoint centre = {2, 2};
    for (const ContourPoint *s : {&centre, static_cast<const ContourPoint *>(nullptr)}) {
        const Trace t = Traced(lone, 100, 0, s, 3);
        EXPECT_EQ(t.result, 0);
        EXPECT_EQ(t.count, 100u);
        EXPECT_EQ(t.points[0], s == nullptr ? centre : kSentinel);
    }
    // No key pixel at all: the start is (0, 0) and nothing matches around it.
    const Trace none = Traced(LabelImage(4, 4), 100);
    EXPECT_EQ(none.result, 0);
    EXPECT_EQ(none.points[0], kSentinel);
}

TEST(TraceContour, RegionOnTheBorder) {
    // Key pixels in rows 0 and 1 give start row 1, start (0, 1).
    const LabelImage corner = LabelImage(4, 4).Mark(0, 0, 1, 1);
    struct Case {
        int32_t outside;
        std::vector<ContourPoint> expected;
    };
    const std::vector<Case> cases = {
        {0, {{1, 1}, {1, 0}, {0, 0}, {0, 1}}},             // along the inside of the border
        {kKey, {{-1, 1}, {-1, 0}, {0, 0}, {0, 1}}},        // outside counts as region
        {kKey + 512, {{-1, 1}, {-1, 0}, {0, 0}, {0, 1}}},  // compared as a byte
    };
    for (const Case &c : cases) {
        const Trace t = Traced(corner, 100, c.outside);
        ASSERT_EQ(t.result, 1) << c.outside;
        EXPECT_EQ(Prefix(t, t.count), c.expected) << c.outside;
    }
}

TEST(TraceContour, StartRowOfATallImage) {
    // A one-pixel-wide column of 100000 key rows: the row sum exceeds 32 bits, and the
    // start row is still the mean row 50000, rounded up from the top.
    const int32_t height = 100000;
    const LabelImage column = LabelImage(1, height).Mark(0, 0, 0, height - 1);
    const Trace t = Traced(column, 300000, 0, nullptr, 0, 300000);
    ASSERT_EQ(t.result, 1);
    EXPECT_EQ(t.points[0], (ContourPoint{0, 50001}));
    EXPECT_EQ(t.points[t.count - 1], (ContourPoint{0, 50000}));
    // Down to the last row, then back up to the start.
    EXPECT_EQ(t.count, static_cast<uint64_t>(49999 + 49999));
}

TEST(TraceContour, RefusedArgumentsWriteNothing) {
    const LabelImage image = LabelImage(4, 4).Mark(1, 1, 2, 2);
    velmora::test::GuardedArray<ContourPoint> points(20, kSentinel);
    uint64_t count = 20;
    const ContourPoint start = {1, 1};
    const uint8_t *pixels = image.bytes.data();
    EXPECT_EQ(TraceContour(pixels, 0, 4, kKey, 0, points.data(), &count, 0, nullptr), 0);
    EXPECT_EQ(TraceContour(pixels, 4, -1, kKey, 0, points.data(), &count, 0, nullptr), 0);
    EXPECT_EQ(TraceContour(pixels, 4, 4, kKey, 0, nullptr, &count, 0, nullptr), 0);
    EXPECT_EQ(TraceContour(nullptr, 4, 4, kKey, 0, points.data(), &count, 0, nullptr), 0);
    EXPECT_EQ(TraceContour(pixels, 4, 4, kKey, 0, points.data(), nullptr, 0, nullptr), 0);
    EXPECT_EQ(TraceContour(pixels, 4, 4, kKey, 0, points.data(), &count, 8, &start), 0);
    EXPECT_EQ(TraceContour(pixels, 4, 4, kKey, 0, points.data(), &count, -1, &start), 0);
    // A start direction is only looked at with a given start.
    EXPECT_EQ(TraceContour(pixels, 4, 4, kKey, 0, points.data(), &count, 99, nullptr), 1);
    EXPECT_EQ(count, 4u);
    // A step beyond the int32 range of a point fails instead of wrapping around.
    count = 20;
    const ContourPoint far = {INT32_MAX, 0};
    EXPECT_EQ(TraceContour(pixels, 4, 4, kKey, kKey, points.data(), &count, 1, &far), 0);
    EXPECT_EQ(count, 20u);
}

}  // namespace
