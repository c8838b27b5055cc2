// Strongest-gradient points on rays from a blob's centroid.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/kit.h"
#include "velmora.h"

namespace {

constexpr int32_t kSentinel = -99;

using Points = std::vector<std::pair<int32_t, int32_t>>;

struct Region {
    int32_t xStart, xEnd, yFirst, yLast;
};

struct Rays {
    Result result;
    Points points;
};

// Runs the search into sentinel-filled arrays with a spare entry that must stay, between
// guard zones.
Rays Search(const std::vector<uint8_t> &image, int32_t width, int32_t height, int32_t count,
            Region r) {
    velmora::test::GuardedArray<int32_t> xs(static_cast<size_t>(count) + 1, kSentinel);
    velmora::test::GuardedArray<int32_t> ys(static_cast<size_t>(count) + 1, kSentinel);
    Rays rays{FindRadialEdges(image.data(), width, height, xs.data(), ys.data(), count, r.xStart,
                              r.xEnd, r.yFirst, r.yLast),
              {}};
    EXPECT_TRUE(xs.GuardsIntact() && ys.GuardsIntact());
    for (size_t k = 0; k < xs.size(); ++k) rays.points.emplace_back(xs[k], ys[k]);
    return rays;
}

std::vector<uint8_t> Square(int32_t size, int32_t first, int32_t last) {
    std::vector<uint8_t> image(static_cast<size_t>(size) * size, 0);
    for (int32_t y = first; y <= last; ++y)
        for (int32_t x = first; x <= last; ++x) image[static_cast<size_t>(y) * size + x] = 255;
    return image;
}

TEST(FindRadialEdges, FlatImageRaysEndOnTheClosedRegion) {
    // Level above or at every byte, the centroid of [2, 8) x [3, 9) and the fallback
    // centre agree: (5, 6). No gradient anywhere, so every ray answers its last point.
    for (const uint8_t value : {0, 90, 255}) {
        const std::vector<uint8_t> image(100, value);
        const Rays rays = Search(image, 10, 10, 4, {2, 8, 3, 9});
        ASSERT_EQ(rays.result, 1);
        EXPECT_EQ(rays.points, (Points{{8, 6}, {5, 9}, {2, 6}, {5, 3}, {kSentinel, kSentinel}}))
            << int{value};
    }
}

TEST(FindRadialEdges, SquareEdgeTiesGoOutward) {
    // Centroid (10, 10). On the axis rays the two pixels straddling the edge both have
    // magnitude 1020 and the outer one wins; on the diagonals the inner corner pixel is
    // the single strongest (1082).
    const std::vector<uint8_t> image = Square(21, 6, 14);
    const std::vector<uint8_t> original = image;
    const std::vector<std::pair<int32_t, Points>> cases = {
        {4, {{15, 10}, {10, 15}, {5, 10}, {10, 5}}},
        {8, {{15, 10}, {14, 14}, {10, 15}, {6, 14}, {5, 10}, {6, 6}, {10, 5}, {14, 6}}},
    };
    for (const auto &[count, expected] : cases) {
        const Rays rays = Search(image, 21, 21, count, {0, 20, 0, 20});
        ASSERT_EQ(rays.result, 1);
        Points withSpare = expected;
        withSpare.emplace_back(kSentinel, kSentinel);
        EXPECT_EQ(rays.points, withSpare) << count;
    }
    EXPECT_EQ(image, original);  // the binarised copy is the library's own
}

TEST(FindRadialEdges, CentroidOfTheHalfOpenRegion) {
    // The bright square sits right of the region's middle; only its part inside
    // [0, 12) x [0, 21) counts: columns 6..11, rows 6..14, centroid (8.5 -> 9, 10).
    const std::vector<uint8_t> image = Square(21, 6, 14);
    const Rays rays = Search(image, 21, 21, 4, {0, 12, 0, 20});
    ASSERT_EQ(rays.result, 1);
    // Rightward the square's edge is beyond x end 12: the strongest point is column 12,
    // still inside the square, where the gradient is 0, so the ray answers its end.
    EXPECT_EQ(rays.points, (Points{{12, 10}, {9, 15}, {5, 10}, {9, 5}, {kSentinel, kSentinel}}));
}

TEST(FindRadialEdges, RegionWithoutBrightPixelsUsesItsCentre) {
    // The bright block lies outside the region [3, 8] x [2, 7]: the centre is
    // ((3 + 8) / 2, (2 + 7) / 2) = (5, 4), and the rays meet no gradient.
    const int32_t width = 16;
    const int32_t height = 12;
    std::vector<uint8_t> image(static_cast<size_t>(width) * height, 10);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 12; x < width; ++x) image[static_cast<size_t>(y) * width + x] = 250;
    const Rays rays = Search(image, width, height, 4, {3, 8, 2, 7});
    ASSERT_EQ(rays.result, 1);
    EXPECT_EQ(rays.points, (Points{{8, 4}, {5, 7}, {3, 4}, {5, 2}, {kSentinel, kSentinel}}));
}

TEST(FindRadialEdges, InvalidArgumentsWriteNothing) {
    const std::vector<uint8_t> image(100, 7);
    struct Case {
        int32_t width, height, count;
        Region region;
    };
    const std::vector<Case> cases = {
        {0, 10, 4, {2, 8, 3, 9}},   {10, 0, 4, {2, 8, 3, 9}},   {10, 10, 2, {2, 8, 3, 9}},
        {10, 10, 4, {-1, 8, 3, 9}}, {10, 10, 4, {10, 8, 3, 9}}, {10, 10, 4, {2, -1, 3, 9}},
        {10, 10, 4, {2, 10, 3, 9}}, {10, 10, 4, {2, 8, 3, -1}}, {10, 10, 4, {2, 8, 3, 10}},
        {10, 10, 4, {2, 8, -1, 9}}, {10, 10, 4, {5, 5, 3, 9}},  {10, 10, 4, {6, 5, 3, 9}},
        {10, 10, 4, {2, 8, 9, 9}},  {10, 10, 4, {2, 8, 9, 3}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const Rays rays = Search(image, c.width, c.height, c.count, c.region);
        EXPECT_EQ(rays.result, 0) << i;
        for (const auto &p : rays.points) EXPECT_EQ(p, std::pair(kSentinel, kSentinel)) << i;
    }
    int32_t xs[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    int32_t ys[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    EXPECT_EQ(FindRadialEdges(nullptr, 10, 10, xs, ys, 4, 2, 8, 3, 9), 0);
    EXPECT_EQ(FindRadialEdges(image.data(), 10, 10, nullptr, ys, 4, 2, 8, 3, 9), 0);
    EXPECT_EQ(FindRadialEdges(image.data(), 10, 10, xs, nullptr, 4, 2, 8, 3, 9), 0);
    EXPECT_EQ(ys[0], kSentinel);
    EXPECT_EQ(xs[0], kSentinel);
}

}  // namespace
