// The Canny stages on hand-built planes and candidate maps: which neighbours the
// suppression compares, how the thresholds are chosen, and how traces run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/canny_stages.h"
#include "analysis/hysteresis_kernels.h"
#include "frame/cpu.h"
#include "support/kit.h"

namespace {

using velmora::ChooseHysteresisThresholds;
using velmora::SuppressNonMaxima;
using velmora::TraceEdgesHysteresis;

// ---- non-maximum suppression ----

struct Offset {
    int x, y;
};

// 11 x 11 planes: (5, 5) is the only pixel outside the frame.
struct SinglePixelPlanes {
    static constexpr int32_t kSide = 11;
    static constexpr int kCentre = 5;
    std::vector<int32_t> magnitude = std::vector<int32_t>(kSide * kSide, 0);
    std::vector<int32_t> dx = std::vector<int32_t>(kSide * kSide, 0);
    std::vector<int32_t> dy = std::vector<int32_t>(kSide * kSide, 0);

    int32_t &M(Offset o) { return magnitude[(kCentre + o.y) * kSide + kCentre + o.x]; }

    // Runs the suppression over a sentinel-filled image between guard zones; every byte
    // but the centre must come back 0. Returns the centre byte.
    uint8_t Suppress() {
        velmora::test::GuardedBuffer image(kSide * kSide, 0x77);
        EXPECT_EQ(
            SuppressNonMaxima(magnitude.data(), dx.data(), dy.data(), image.data(), kSide, kSide),
            1);
        EXPECT_TRUE(image.GuardsIntact());
        const size_t centre = kCentre * kSide + kCentre;
        for (size_t i = 0; i < image.size(); ++i)
            if (i != centre) {
                EXPECT_EQ(image[i], 0) << i;
            }
        return image[centre];
    }
};

// Planes no Sobel call produces reach the suppression only from here: every kernel
// level must still give the plain path's candidates, where the integer comparison of
// the fast one cannot decide (equal values along a gradient, values of 2^15 and more,
// negative magnitudes) as elsewhere.
TEST(SuppressNonMaxima, EveryKernelLevelGivesThePlainCandidates) {
    struct Planes {
        const char *name;
        int32_t magnitudeBase;                  // added to the magnitudes drawn
        int32_t magnitudeRange, gradientRange;  // values drawn from -range / 2 .. range
        bool plateau;                           // few distinct values: many equalities
        int32_t width = 67;  // 1100: rows of several blocks of vectors with equalities
    };
    // On a plateau of 15 with |gy| / |gx| = 1/3 the double blend is 15 + 2^-49, so
    // the point is no candidate although the exact blend equals its magnitude.
    const Planes kinds[] = {{"sobel-like", 0, 1443, 1020, false},
                            {"plateaus", 0, 3, 2, true},
                            {"plateaus of 15 and 16", 15, 1, 3, true},
                            {"plateaus of 15 and 16, wide rows", 15, 1, 3, true, 1100},
                            {"near 2^15", 0, 40000, 40000, false},
                            {"wide", 0, std::numeric_limits<int32_t>::max(), 1 << 30, false}};
    constexpr int32_t kHeight = 19;
    uint32_t state = 12345;
    const auto draw = [&state](int32_t range, bool nonNegative) {
        state = state * 1664525u + 1013904223u;
        const uint64_t span = nonNegative ? uint64_t(range) + 1 : uint64_t(range) * 3 / 2 + 1;
        const auto value = static_cast<int64_t>((uint64_t{state} * span) >> 32);  // high bits
        return static_cast<int32_t>(nonNegative ? value : value - int64_t{range} / 2);
    };
    for (const Planes &kind : kinds) {
        const size_t count = size_t(kind.width) * kHeight;
        std::vector<int32_t> magnitude(count), dx(count), dy(count);
        for (size_t i = 0; i < count; ++i) {
            // Mostly non-negative magnitudes, as the planes hold, some negative ones.
            magnitude[i] =
                kind.magnitudeBase + draw(kind.magnitudeRange, i % 7 != 0 || kind.plateau);
            dx[i] = draw(kind.gradientRange, false);
            dy[i] = draw(kind.gradientRange, false);
        }
        std::vector<std::vector<uint8_t>> maps;
        for (int level = 0; level <= static_cast<int>(velmora::DetectedKernelLevel()); ++level) {
            velmora::SetKernelLevelCap(static_cast<velmora::KernelLevel>(level));
            std::vector<uint8_t> image(count, 0x77);
            EXPECT_EQ(SuppressNonMaxima(magnitude.data(), dx.data(), dy.data(), image.data(),
                                        kind.width, kHeight),
                      1);
            maps.push_back(image);
        }
        velmora::SetKernelLevelCap(velmora::KernelLevel::kAvx2);
        size_t candidates = 0;
        for (uint8_t b : maps[0]) candidates += b == 128 ? 1 : 0;
        EXPECT_GT(candidates, 0u) << kind.name;
        for (size_t level = 1; level < maps.size(); ++level)
            EXPECT_EQ(maps[level], maps[0])
                << kind.name << " at "
                << velmora::KernelLevelName(static_cast<velmora::KernelLevel>(level));
    }
}

TEST(SuppressNonMaxima, ComparesExactlyTheNeighboursAlongTheGradient) {
    struct Case {
        int32_t gx, gy;
        std::vector<Offset> used;  // neighbours with a nonzero weight
    };
    const std::vector<Case> cases = {
        // Mostly vertical, t = 1/2: the pixels above and below and the diagonals the
        // gradient leans toward.
        {1, 2, {{0, -1}, {-1, -1}, {0, 1}, {1, 1}}},
        {-1, -2, {{0, -1}, {-1, -1}, {0, 1}, {1, 1}}},
        {1, -2, {{0, -1}, {1, -1}, {0, 1}, {-1, 1}}},
        {-1, 2, {{0, -1}, {1, -1}, {0, 1}, {-1, 1}}},
        {0, 3, {{0, -1}, {0, 1}}},  // t = 0: the diagonals weigh nothing
        // Mostly horizontal, t = 1/2.
        {2, 1, {{1, 0}, {1, 1}, {-1, 0}, {-1, -1}}},
        {-2, -1, {{1, 0}, {1, 1}, {-1, 0}, {-1, -1}}},
        {2, -1, {{1, 0}, {1, -1}, {-1, 0}, {-1, 1}}},
        {-2, 1, {{1, 0}, {1, -1}, {-1, 0}, {-1, 1}}},
        {4, 0, {{1, 0}, {-1, 0}}},
        // |gx| = |gy| takes the horizontal branch with t = 1: diagonals only.
        {3, 3, {{1, 1}, {-1, -1}}},
        {3, -3, {{1, -1}, {-1, 1}}},
    };
    const Offset all[] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    for (const Case &c : cases) {
        auto isUsed = [&](Offset o) {
            for (Offset u : c.used)
                if (u.x == o.x && u.y == o.y) return true;
            return false;
        };
        SinglePixelPlanes planes;
        planes.M({0, 0}) = 100;
        planes.dx[5 * 11 + 5] = c.gx;
        planes.dy[5 * 11 + 5] = c.gy;
        // A plateau along the gradient keeps the candidate; neighbours off the
        // gradient line do not matter however large.
        for (Offset o : all) planes.M(o) = isUsed(o) ? 100 : 1000;
        EXPECT_EQ(planes.Suppress(), 128) << c.gx << "," << c.gy;
        // Any used neighbour one above the centre suppresses it.
        for (Offset u : c.used) {
            SinglePixelPlanes raised = planes;
            raised.M(u) = 101;
            EXPECT_EQ(raised.Suppress(), 0) << c.gx << "," << c.gy << " at " << u.x << "," << u.y;
        }
    }
}

TEST(SuppressNonMaxima, ZeroMagnitudeOrNoGradientIsNoCandidate) {
    SinglePixelPlanes zero;  // all planes 0: a tie everywhere, but m = 0
    EXPECT_EQ(zero.Suppress(), 0);
    SinglePixelPlanes noGradient;  // m > 0 with gx = gy = 0 never comes from Sobel
    noGradient.M({0, 0}) = 100;
    EXPECT_EQ(noGradient.Suppress(), 0);
}

TEST(SuppressNonMaxima, FrameIsFivePixelsWide) {
    for (auto [w, h] : {std::pair{13, 12}, {11, 20}, {10, 20}, {20, 10}, {1, 1}}) {
        const size_t count = static_cast<size_t>(w) * h;
        // A plateau with a horizontal gradient: every interior pixel ties.
        const std::vector<int32_t> magnitude(count, 50), dx(count, 7), dy(count, 0);
        std::vector<uint8_t> image(count + 4, 0x77);
        ASSERT_EQ(SuppressNonMaxima(magnitude.data(), dx.data(), dy.data(), image.data(), w, h), 1);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const bool interior = x >= 5 && y >= 5 && x < w - 5 && y < h - 5;
                EXPECT_EQ(image[static_cast<size_t>(y) * w + x], interior ? 128 : 0)
                    << w << "x" << h << " " << x << "," << y;
            }
        for (size_t i = count; i < image.size(); ++i) EXPECT_EQ(image[i], 0x77);
    }
}

// ---- hysteresis ----

// A candidate map under construction: magnitudes and bytes of width x height.
struct CandidateMap {
    int32_t width, height;
    std::vector<int32_t> magnitude;
    std::vector<uint8_t> image;

    CandidateMap(int32_t w, int32_t h)
        : width(w),
          height(h),
          magnitude(static_cast<size_t>(w) * h, 0),
          image(static_cast<size_t>(w) * h, 0) {}
    size_t Index(int32_t x, int32_t y) const { return static_cast<size_t>(y) * width + x; }
    void Candidate(int32_t x, int32_t y, int32_t m) {
        magnitude[Index(x, y)] = m;
        image[Index(x, y)] = 128;
    }
    Result Trace(int32_t floor, double low, double high) {
        return TraceEdgesHysteresis(magnitude.data(), image.data(), width, height, floor, low,
                                    high);
    }
};

// Isolated candidates of magnitude 10, 20, 20, 30 and 40, plus a non-candidate of
// magnitude 500 that widens the histogram but is not counted.
CandidateMap ThresholdFixture() {
    CandidateMap map(9, 5);
    map.Candidate(1, 1, 10);
    map.Candidate(3, 1, 20);
    map.Candidate(5, 1, 20);
    map.Candidate(7, 1, 30);
    map.Candidate(1, 3, 40);
    map.magnitude[map.Index(5, 3)] = 500;
    return map;
}

// The largest magnitude sizes the threshold histogram, so a kernel that missed it
// would count out of bounds: every kernel must find it at every position, with
// negative values and the int32 extremes about, in runs that end inside and outside a
// vector step.
TEST(TraceEdgesHysteresis, LargestMagnitudeAtEveryPosition) {
    std::vector<velmora::LargestValueKernel> kernels = {velmora::LargestValuePortable};
#if VELMORA_X86_KERNELS
    if (velmora::DetectedKernelLevel() >= velmora::KernelLevel::kAvx2)
        kernels.push_back(velmora::LargestValueAvx2);
#endif
    for (size_t count : {1, 7, 31, 32, 33, 64, 95, 200})
        for (int32_t peak : {std::numeric_limits<int32_t>::min() + 1, 0, 1441,
                             std::numeric_limits<int32_t>::max()})
            for (size_t at = 0; at < count; ++at) {
                std::vector<int32_t> values(count);
                for (size_t i = 0; i < count; ++i)
                    values[i] = std::numeric_limits<int32_t>::min() + static_cast<int32_t>(i % 5);
                values[at] = peak;
                const int32_t expected = *std::max_element(values.begin(), values.end());
                for (velmora::LargestValueKernel largest : kernels)
                    ASSERT_EQ(largest(values.data(), count), expected) << count << " " << at;
            }
}

TEST(TraceEdgesHysteresis, ThresholdsFromTheCandidateHistogram) {
    struct Case {
        int32_t floor;
        double high, low;
        int32_t expectHigh, expectLow;
    };
    const int32_t maxInt = std::numeric_limits<int32_t>::max();
    const Case cases[] = {
        {0, 0.7, 0.5, 30, 15},  // target trunc(5 * 0.7 + 0.5) = 4, reached at 30
        {0, 0.5, 0.5, 20, 10},  // target 3
        {0, 0.0, 0.0, 1, 0},    // target 0: k stays 1
        {0, 1.0, 0.4, 40, 16},  // k stops at the largest candidate, not at 500
        {0, 7.0, 0.4, 40, 16},
        {35, 0.7, 0.5, 35, 18},  // the floor lifts high; low = trunc(17.5 + 0.5)
        {-9, 0.0, 0.5, 1, 1},
        {maxInt, 0.7, 2.0, maxInt, maxInt},  // saturates instead of overflowing
    };
    for (const Case &c : cases) {
        CandidateMap map = ThresholdFixture();
        const velmora::HysteresisThresholds t = ChooseHysteresisThresholds(
            map.magnitude.data(), map.image.data(), map.width, map.height, c.floor, c.low, c.high);
        EXPECT_EQ(t.high, c.expectHigh) << c.floor << " " << c.high << " " << c.low;
        EXPECT_EQ(t.low, c.expectLow) << c.floor << " " << c.high << " " << c.low;
        // The candidates are isolated, so exactly those at or above high are edges.
        std::vector<uint8_t> expected(map.image.size(), 0);
        for (size_t i = 0; i < expected.size(); ++i)
            if (map.image[i] == 128 && map.magnitude[i] >= c.expectHigh) expected[i] = 255;
        ASSERT_EQ(map.Trace(c.floor, c.low, c.high), 1);
        EXPECT_EQ(map.image, expected) << c.floor << " " << c.high << " " << c.low;
    }
}

TEST(TraceEdgesHysteresis, NoCandidatesAndBadSizes) {
    CandidateMap empty(6, 4);
    empty.magnitude.assign(empty.magnitude.size(), 300);  // magnitudes without candidates
    ASSERT_EQ(empty.Trace(0, 0.4, 0.7), 1);
    EXPECT_EQ(empty.image, std::vector<uint8_t>(empty.image.size(), 0));

    CandidateMap map = ThresholdFixture();
    const std::vector<uint8_t> before = map.image;
    for (auto [w, h] : {std::pair{0, 5}, {9, 0}, {-1, 5}})
        EXPECT_EQ(TraceEdgesHysteresis(map.magnitude.data(), map.image.data(), w, h, 0, 0.4, 0.7),
                  0);
    EXPECT_EQ(map.image, before);
}

// Traces over hand-built maps, all with high 100 and low 40 (high ratio 1, low ratio
// 0.4, every map holding a candidate of 100): strong candidates are 100, weak 50.
TEST(TraceEdgesHysteresis, TracesRunAsWritten) {
    struct Point {
        int32_t x, y, m;
    };
    struct Case {
        const char *what;
        int32_t w, h;
        std::vector<Point> candidates;
        std::vector<std::pair<int32_t, int32_t>> edges;
    };
    const std::vector<Case> cases = {
        {"weak chains continue from seeds; 10 is below low",
         8,
         3,
         {{1, 1, 100}, {2, 1, 50}, {3, 1, 50}, {4, 1, 10}, {5, 1, 50}, {6, 1, 100}},
         {{1, 1}, {2, 1}, {3, 1}, {5, 1}, {6, 1}}},
        {"a strong candidate met by a weak search is marked but not extended",
         8,
         6,
         {{1, 1, 100}, {2, 1, 50}, {3, 1, 50}, {4, 2, 100}, {5, 3, 50}},
         {{1, 1}, {2, 1}, {3, 1}, {4, 2}}},
        // S(1,1) -> T(2,1) by slot 0 before U(1,2) by slot 2, then T -> U by slot 3; the
        // weak search runs from U only: WU(1,3) is reached, WT(3,1) beside T is not.
        {"slot 0 before slot 2, one weak search at the chain's end",
         6,
         5,
         {{1, 1, 100}, {2, 1, 100}, {1, 2, 100}, {3, 1, 50}, {1, 3, 50}},
         {{1, 1}, {2, 1}, {1, 2}, {1, 3}}},
        // S(2,1) -> A(3,2) by slot 1 -> B(2,2) by slot 4; weak search from B reaches
        // (1,3); (4,3) beside A only stays 0.
        {"slot 1 before slot 2",
         6,
         5,
         {{2, 1, 100}, {3, 2, 100}, {2, 2, 100}, {1, 3, 50}, {4, 3, 50}},
         {{2, 1}, {3, 2}, {2, 2}, {1, 3}}},
        // S(3,1) -> (4,2) -> (3,3) -> X(2,2) by slot 5 before Y(3,2) by slot 6 -> Y by
        // slot 0 of X; weak search from Y reaches (4,3); (1,2) beside X only stays 0.
        {"slot 5 before slot 6",
         7,
         6,
         {{3, 1, 100}, {4, 2, 100}, {3, 3, 100}, {2, 2, 100}, {3, 2, 100}, {4, 3, 50}, {1, 2, 50}},
         {{3, 1}, {4, 2}, {3, 3}, {2, 2}, {3, 2}, {4, 3}}},
    };
    for (const Case &c : cases) {
        CandidateMap map(c.w, c.h);
        for (const Point &p : c.candidates) map.Candidate(p.x, p.y, p.m);
        std::vector<uint8_t> expected(map.image.size(), 0);
        for (auto [x, y] : c.edges) expected[map.Index(x, y)] = 255;
        ASSERT_EQ(map.Trace(0, 0.4, 1.0), 1) << c.what;
        EXPECT_EQ(map.image, expected) << c.what;
    }
}

// Dense random candidate maps, traced at every kernel level as by the plain tracer:
// with candidates on the image's border, whose traces must test every neighbour, and
// without, where traces run on indices alone; on images of one row or column up;
// with the low threshold below and above the high one.
TEST(TraceEdgesHysteresis, EveryKernelLevelTracesAsThePlainOne) {
    const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {1, 9},   {9, 1},  {2, 2},
                                                 {3, 3}, {17, 13}, {64, 40}};
    uint32_t state = 777;
    const auto draw = [&state](uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int32_t>((uint64_t{state} * range) >> 32);
    };
    for (auto [w, h] : sizes)
        for (bool border : {true, false})
            for (auto [low, high] : {std::pair{0.4, 0.7}, {1.6, 0.5}}) {
                CandidateMap map(w, h);
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x) {
                        const bool onBorder = x == 0 || y == 0 || x == w - 1 || y == h - 1;
                        if (draw(100) < 55 && (border || !onBorder))
                            map.Candidate(x, y, 1 + draw(200));
                        else
                            map.magnitude[map.Index(x, y)] = draw(200);
                    }
                std::vector<std::vector<uint8_t>> results;
                for (int level = 0; level <= static_cast<int>(velmora::DetectedKernelLevel());
                     ++level) {
                    velmora::SetKernelLevelCap(static_cast<velmora::KernelLevel>(level));
                    CandidateMap copy = map;
                    EXPECT_EQ(copy.Trace(0, low, high), 1);
                    results.push_back(copy.image);
                }
                velmora::SetKernelLevelCap(velmora::KernelLevel::kAvx2);
                for (size_t level = 1; level < results.size(); ++level)
                    EXPECT_EQ(results[level], results[0])
                        << w << "x" << h << (border ? " border" : "") << " low " << low << " at "
                        << velmora::KernelLevelName(static_cast<velmora::KernelLevel>(level));
            }
}

}  // namespace
