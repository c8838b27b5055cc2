// Rectangles cut out of Image32 and Gray8 images.
#include <climits>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "support/images.h"
#include "support/kit.h"
#include "velmora.h"

namespace {

using velmora::test::GuardedBuffer;
using velmora::test::PatternImage;

// Cuts rectangles out of small images with CopyRegion32 and CopyRegion8 and checks the result byte
// for byte. Accepted regions are compared with ExpectedRegion, a plain element-by-element copy, in
// a destination of exactly the region's size between guard zones. Rejected arguments must return 0
// from both functions and leave the sentinel fill in place.
constexpr uint8_t kSentinel = 0xA5;

// The edges left + width and top + height are exclusive, so a region may end exactly at the
// source's width or height.
struct Region {
    int32_t left, top, width, height;
};

// The rectangle copied element by element, for comparison.
std::vector<uint8_t> ExpectedRegion(const std::vector<uint8_t> &source, int32_t sourceWidth,
                                    Region r, size_t elementBytes) {
    std::vector<uint8_t> out;
    // The output is tightly packed, with no padding between rows. For region {2, 1, 5, 4} in a
    // 7-wide source, the first element is 1 * 7 + 2 = 9, which starts at byte 36 with 4-byte
    // elements and at byte 9 with single bytes.
    for (int32_t y = r.top; y < r.top + r.height; ++y)
        for (int32_t x = r.left; x < r.left + r.width; ++x)
            for (size_t c = 0; c < elementBytes; ++c)
                out.push_back(
                    source[(static_cast<size_t>(y) * sourceWidth + x) * elementBytes + c]);
    return out;
}

// Both exports on a 7 x 5 source: the whole image, regions ending exactly at the
// right and bottom edges, the bottom-right element, single rows and columns; and on a
// 21 x 4 source, rows of 17 elements (one past a 16-byte step for CopyRegion8, one
// pixel past four for CopyRegion32) at several offsets.
TEST(CopyRegion, CopiesExactlyTheRegion) {
    struct Source {
        int32_t width, height;
        std::vector<Region> regions;
    };
    const std::vector<Source> sources = {
        {7,
         5,
         {{0, 0, 7, 5},
          {6, 4, 1, 1},
          {0, 0, 1, 1},
          {2, 1, 5, 4},
          {0, 3, 7, 1},
          {4, 0, 1, 5},
          {1, 1, 3, 2},
          {3, 2, 4, 3}}},
        {21, 4, {{0, 0, 17, 4}, {4, 1, 17, 3}, {3, 2, 17, 1}, {1, 0, 17, 2}}},
    };
    for (const Source &s : sources) {
        for (size_t elementBytes : {size_t{4}, size_t{1}}) {
            // Alpha varies across the pattern, so a dropped or reordered byte shows.
            const std::vector<uint8_t> source =
                PatternImage(s.width, s.height, static_cast<int>(elementBytes), 3);
            for (const Region &r : s.regions) {
                const std::vector<uint8_t> expected =
                    ExpectedRegion(source, s.width, r, elementBytes);
                GuardedBuffer destination(expected.size(), kSentinel);
                const Result result =
                    elementBytes == 4
                        ? CopyRegion32(source.data(), s.width, s.height, destination.data(), r.left,
                                       r.top, r.width, r.height)
                        : CopyRegion8(source.data(), s.width, s.height, destination.data(), r.left,
                                      r.top, r.width, r.height);
                ASSERT_EQ(result, 1) << elementBytes << " " << r.left << "," << r.top;
                EXPECT_EQ(destination.bytes(), expected)
                    << s.width << " wide, " << elementBytes << " " << r.left << "," << r.top << " "
                    << r.width << "x" << r.height;
                EXPECT_TRUE(destination.GuardsIntact()) << "written outside the region";
            }
        }
    }
}

TEST(CopyRegion, FailedChecksWriteNothing) {
    // The null flags stand in for pointers because each case gets its own destination, which does
    // not exist yet when the table is built.
    struct Case {
        bool nullSource, nullDestination;
        int32_t sourceWidth, sourceHeight;
        Region r;
    };
    // Apart from the all-INT32_MAX case, each entry spoils one condition of a valid call. In {1,
    // 0, 4, 3} the right end is 1 + 4 = 5 against a width of 4. In {2, 0, INT32_MAX, 1} a 32-bit
    // sum would wrap to -2147483647 and pass a plain comparison with the width.
    const std::vector<Case> cases = {
        {true, false, 4, 3, {0, 0, 1, 1}},
        {false, false, 0, 3, {0, 0, 1, 1}},
        {false, false, -4, 3, {0, 0, 1, 1}},
        {false, false, 4, 0, {0, 0, 1, 1}},
        {false, true, 4, 3, {0, 0, 1, 1}},
        {false, false, 4, 3, {-1, 0, 1, 1}},
        {false, false, 4, 3, {0, -1, 1, 1}},
        {false, false, 4, 3, {0, 0, 0, 1}},
        {false, false, 4, 3, {0, 0, 1, 0}},
        {false, false, 4, 3, {0, 0, -2, 1}},
        {false, false, 4, 3, {1, 0, 4, 3}},  // one column past the right edge
        {false, false, 4, 3, {0, 1, 4, 3}},  // one row past the bottom edge
        {false, false, 4, 3, {4, 0, 1, 1}},
        // Ends that overflow int32 must not wrap back into range.
        {false, false, 4, 3, {2, 0, INT32_MAX, 1}},
        {false, false, 4, 3, {0, 2, 1, INT32_MAX}},
        {false, false, 4, 3, {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}},
    };
    const std::vector<uint8_t> source = PatternImage(4, 3);
    for (const Case &c : cases) {
        // 64 bytes exceed the 48 of the whole 4 x 3 source at 4 bytes per element. The buffer is
        // new for each case, so a stray write is reported against the case that made it.
        GuardedBuffer destination(64, kSentinel);
        const uint8_t *from = c.nullSource ? nullptr : source.data();
        uint8_t *to = c.nullDestination ? nullptr : destination.data();
        EXPECT_EQ(CopyRegion32(from, c.sourceWidth, c.sourceHeight, to, c.r.left, c.r.top,
                               c.r.width, c.r.height),
                  0)
            << c.r.left << "," << c.r.top << " " << c.r.width << "x" << c.r.height;
        EXPECT_EQ(CopyRegion8(from, c.sourceWidth, c.sourceHeight, to, c.r.left, c.r.top, c.r.width,
                              c.r.height),
                  0)
            << c.r.left << "," << c.r.top << " " << c.r.width << "x" << c.r.height;
        EXPECT_TRUE(destination.Holds(kSentinel));
    }
}

}  // namespace
