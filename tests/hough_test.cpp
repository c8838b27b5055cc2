// Hough line extraction: validation, the default ranges, the worked row example, tie
// rules, vote take-back, and robustness against hostile numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "support/kit.h"
#include "velmora.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr HoughLine kSentinel = {9.5, -9.5, 99};

bool Same(const HoughLine &a, const HoughLine &b) {
    return a.theta == b.theta && a.rho == b.rho && a.votes == b.votes;
}
bool IsZero(const HoughLine &line) { return Same(line, {0.0, 0.0, 0}); }

// Arguments after the line count, with the defaults of a plain call.
struct Params {
    double reserved = 0.0;
    double tolerance = 1.0;
    double angleStart = 0.0;
    double angleEnd = 0.0;
    int32_t angleCount = 0;
    double rhoMin = 0.0;
    double rhoMax = 0.0;
    int32_t rhoBins = 0;
    int32_t threshold = 1;
};

struct Plane {
    int32_t width, height;
    std::vector<int32_t> values;

    Plane(int32_t w, int32_t h) : width(w), height(h), values(static_cast<size_t>(w) * h, 0) {}
    int32_t &At(int32_t x, int32_t y) { return values[static_cast<size_t>(y) * width + x]; }
    Plane &Row(int32_t y, int32_t value) {
        for (int32_t x = 0; x < width; ++x) At(x, y) = value;
        return *this;
    }
    Plane &Column(int32_t x, int32_t value) {
        for (int32_t y = 0; y < height; ++y) At(x, y) = value;
        return *this;
    }
};

struct Outcome {
    Result result;
    int32_t count;
    velmora::test::GuardedArray<HoughLine> lines;  // capacity records and one spare
};

Outcome Detect(Plane &plane, int32_t capacity, const Params &p) {
    Outcome o{0, capacity,
              velmora::test::GuardedArray<HoughLine>(static_cast<size_t>(std::max(capacity, 0)) + 1,
                                                     kSentinel)};
    o.result = DetectHoughLines(plane.values.data(), plane.width, plane.height, o.lines.data(),
                                &o.count, p.reserved, p.tolerance, p.angleStart, p.angleEnd,
                                p.angleCount, p.rhoMin, p.rhoMax, p.rhoBins, p.threshold);
    EXPECT_TRUE(o.lines.GuardsIntact()) << "written outside the line records";
    return o;
}

// The 10 x 10 plane with 1 in every column of row 4.
Plane RowFour(int32_t value = 1) { return Plane(10, 10).Row(4, value); }

TEST(DetectHoughLines, FailedChecksWriteNothing) {
    struct Case {
        const char *what;
        int32_t width, height, capacity;
        Params params;
    };
    const auto with = [](auto change) {
        Params p;
        change(p);
        return p;
    };
    const std::vector<Case> cases = {
        {"capacity 0", 4, 4, 0, {}},
        {"capacity -1", 4, 4, -1, {}},
        {"width 1", 1, 4, 2, {}},
        {"height 1", 4, 1, 2, {}},
        {"reserved", 4, 4, 2, with([](Params &p) { p.reserved = -0.5; })},
        {"tolerance", 4, 4, 2, with([](Params &p) { p.tolerance = -1e-9; })},
        {"angle start", 4, 4, 2, with([](Params &p) { p.angleStart = -1.0; })},
        {"angle end", 4, 4, 2, with([](Params &p) { p.angleEnd = -kInf; })},
        {"angle count", 4, 4, 2, with([](Params &p) { p.angleCount = -1; })},
        {"empty rho range", 4, 4, 2, with([](Params &p) {
             p.rhoMin = p.rhoMax = 3.0;
             p.rhoBins = 1;
         })},
    };
    for (const Case &c : cases) {
        Plane plane = Plane(4, 4).Row(1, 1);
        const std::vector<int32_t> original = plane.values;
        plane.width = c.width;
        plane.height = c.height;
        const Outcome o = Detect(plane, c.capacity, c.params);
        EXPECT_EQ(o.result, 0) << c.what;
        EXPECT_EQ(o.count, c.capacity) << c.what;
        for (const HoughLine &line : o.lines) EXPECT_TRUE(Same(line, kSentinel)) << c.what;
        EXPECT_EQ(plane.values, original) << c.what;
    }
    HoughLine line = kSentinel;
    int32_t count = 1;
    std::vector<int32_t> values(16, 1);
    EXPECT_EQ(DetectHoughLines(nullptr, 4, 4, &line, &count, 0, 1, 0, 0, 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(DetectHoughLines(values.data(), 4, 4, nullptr, &count, 0, 1, 0, 0, 0, 0, 0, 0, 1), 0);
    EXPECT_EQ(DetectHoughLines(values.data(), 4, 4, &line, nullptr, 0, 1, 0, 0, 0, 0, 0, 0, 1), 0);
    EXPECT_TRUE(Same(line, kSentinel));
    EXPECT_EQ(values, std::vector<int32_t>(16, 1));
}

TEST(DetectHoughLines, EmptyPlaneFindsNothing) {
    // A threshold of 0 or less must not turn the empty accumulator into a line.
    for (const int32_t threshold : {1, 0, -3}) {
        Plane plane(6, 5);
        Params p;
        p.threshold = threshold;
        const Outcome o = Detect(plane, 3, p);
        ASSERT_EQ(o.result, 1) << threshold;
        EXPECT_EQ(o.count, 0) << threshold;
        for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(IsZero(o.lines[i])) << threshold;
        EXPECT_TRUE(Same(o.lines[3], kSentinel));
        EXPECT_EQ(plane.values, Plane(6, 5).values);
    }
}

TEST(DetectHoughLines, DefaultRhoRangeOfAThreeByFourPlane) {
    // diag 5: bins of exactly 1 from -5, so a full row y at theta 0 lands in bin y + 5,
    // whose nominal distance is y. Both angle samples are 0 (start = end, count 1).
    for (int32_t y = 0; y < 4; ++y) {
        Plane plane = Plane(3, 4).Row(y, 1);
        Params p;
        p.angleCount = 1;
        const Outcome o = Detect(plane, 1, p);
        ASSERT_EQ(o.result, 1);
        ASSERT_EQ(o.count, 1);
        EXPECT_EQ(o.lines[0].theta, 0.0) << y;
        EXPECT_EQ(o.lines[0].rho, static_cast<double>(y)) << y;
        EXPECT_EQ(o.lines[0].votes, 1) << y;  // 6 votes over the 6 cells of the window
    }
}

// Row 4 of a 10 x 10 plane puts 10 votes in one bin at angles 0 and 1 and none in the
// bins around it; the peak holds fewer than 100 votes, so the window counts its empty
// cells too and the votes come out as 20 / (2 (2 half + 1)). The tolerance is divided
// by the bins per unit and rounded half up before it becomes the half window.
TEST(DetectHoughLines, ToleranceRoundsIntoTheHalfWindow) {
    struct Case {
        double tolerance;
        int32_t rhoBins;  // over -10 .. 10: 20 gives one bin per unit, 10 a bin per two
        int32_t votes;
    };
    const Case cases[] = {
        {2.4, 20, 3}, {2.5, 20, 2},  {4.49, 20, 2}, {4.5, 20, 1},  // half 1, 2, 2, 3
        {1.2, 10, 3}, {1.25, 10, 2},                               // 2.4 and 2.5 bins: half 1 and 2
    };
    for (const Case &c : cases) {
        Plane plane = RowFour();
        Params p;
        p.tolerance = c.tolerance;
        p.rhoMin = -10.0;
        p.rhoMax = 10.0;
        p.rhoBins = c.rhoBins;
        const Outcome o = Detect(plane, 1, p);
        ASSERT_EQ(o.result, 1);
        ASSERT_EQ(o.count, 1);
        EXPECT_EQ(o.lines[0].votes, c.votes) << c.tolerance << " over " << c.rhoBins << " bins";
    }
}

TEST(DetectHoughLines, RowExample) {
    Plane plane = RowFour();
    Params p;
    p.threshold = 5;
    const Outcome o = Detect(plane, 2, p);
    ASSERT_EQ(o.result, 1);
    ASSERT_EQ(o.count, 1);
    // rho is bin 18 of 28 over +-sqrt(200): -sqrt(200) plus 18 steps, by addition.
    const double diagonal = std::sqrt(200.0);
    double rho18 = -diagonal;
    for (int b = 0; b < 18; ++b) rho18 += (diagonal - -diagonal) / 28.0;
    EXPECT_NEAR(o.lines[0].theta, kPi / 360.0, 1e-15);
    EXPECT_DOUBLE_EQ(o.lines[0].rho, rho18);
    EXPECT_NEAR(o.lines[0].rho, 4.0406, 1e-4);
    EXPECT_EQ(o.lines[0].votes, 3);
    EXPECT_TRUE(IsZero(o.lines[1]));
    EXPECT_TRUE(Same(o.lines[2], kSentinel));
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x)
            ASSERT_EQ(plane.At(x, y), (y >= 1 && y <= 8) ? -1 : 0) << x << "," << y;

    // A threshold above every cell: nothing found, nothing erased.
    Plane untouched = RowFour();
    p.threshold = 11;
    const Outcome none = Detect(untouched, 2, p);
    ASSERT_EQ(none.result, 1);
    EXPECT_EQ(none.count, 0);
    EXPECT_TRUE(IsZero(none.lines[0]));
    EXPECT_EQ(untouched.values, RowFour().values);
}

TEST(DetectHoughLines, TiesGoToTheLowerBinThenTheLowerAngle) {
    Params p;
    p.rhoMin = -10.0;
    p.rhoMax = 10.0;
    p.rhoBins = 20;  // one bin per unit from -10

    // Angles 0 and pi/2: pixel (3, 2) votes in bin 12 at angle 0 and in bin 7 at angle 1;
    // the lower bin wins although its angle index is higher.
    Plane single(6, 6);
    single.At(3, 2) = 1;
    p.angleEnd = kPi / 2.0;
    p.angleCount = 1;
    Outcome o = Detect(single, 1, p);
    ASSERT_EQ(o.count, 1);
    EXPECT_EQ(o.lines[0].theta, kPi / 2.0);
    EXPECT_EQ(o.lines[0].rho, -3.0);

    // Angles 0, pi/2, pi, 3pi/2: pixel (0, 0) votes in bin 10 at every angle; the peak is
    // angle 0, whose window holds angles 0 and 1 only.
    Plane origin(6, 6);
    origin.At(0, 0) = 1;
    p.angleEnd = 1.5 * kPi;
    p.angleCount = 3;
    o = Detect(origin, 1, p);
    ASSERT_EQ(o.count, 1);
    EXPECT_NEAR(o.lines[0].theta, kPi / 4.0, 1e-15);
    EXPECT_EQ(o.lines[0].rho, 0.0);
}

TEST(DetectHoughLines, OnlyPositivePixelsGiveTheirVotesBack) {
    // After the first line, positive pixels have taken back every vote; negative ones
    // are erased to -1 too but their votes stay, so a second line is found.
    struct Case {
        int32_t value;
        int32_t lines;
    };
    for (const Case c : {Case{1, 1}, Case{-7, 2}}) {
        Plane plane = RowFour(c.value);
        const Outcome o = Detect(plane, 2, Params{});
        ASSERT_EQ(o.result, 1);
        EXPECT_EQ(o.count, c.lines) << c.value;
        EXPECT_NEAR(o.lines[0].theta, kPi / 360.0, 1e-15) << c.value;
        EXPECT_EQ(o.lines[0].votes, 3) << c.value;
        for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(plane.At(x, 4), -1) << c.value;
    }
}

TEST(DetectHoughLines, TwoCrossingLines) {
    // Column 5 (theta near pi/2, rho near -5) lies in a lower bin than row 10 (theta
    // near 0, rho near 10), so it comes first; both lines are found, then nothing.
    Plane plane = Plane(20, 20).Row(10, 1).Column(5, 1);
    Params p;
    p.threshold = 5;
    const Outcome o = Detect(plane, 3, p);
    ASSERT_EQ(o.result, 1);
    ASSERT_EQ(o.count, 2);
    EXPECT_NEAR(o.lines[0].theta, kPi / 2.0, 0.02);
    EXPECT_NEAR(o.lines[0].rho, -5.0, 0.75);
    EXPECT_NEAR(o.lines[1].theta, 0.0, 0.02);
    EXPECT_NEAR(o.lines[1].rho, 10.0, 0.75);
    EXPECT_TRUE(IsZero(o.lines[2]));
    for (int32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(plane.At(i, 10), -1);
        EXPECT_EQ(plane.At(5, i), -1);
    }
}

TEST(DetectHoughLines, HostileNumbersStayInBounds) {
    // NaN and infinite angles, ranges and tolerances, reversed ranges and huge counts
    // must neither crash nor index outside the accumulator; they may find anything.
    const auto with = [](auto change) {
        Params p;
        change(p);
        return p;
    };
    const std::vector<Params> cases = {
        with([](Params &p) {
            p.angleStart = kNaN;
            p.angleCount = 4;
        }),
        with([](Params &p) {
            p.angleEnd = kInf;
            p.angleCount = 4;
        }),
        with([](Params &p) {
            p.rhoMin = -kInf;
            p.rhoMax = kInf;
            p.rhoBins = 10;
        }),
        with([](Params &p) {
            p.rhoMin = 0.0;
            p.rhoMax = kInf;
            p.rhoBins = 10;
        }),
        with([](Params &p) {
            p.rhoMin = -kInf;
            p.rhoMax = 0.0;
            p.rhoBins = 10;
        }),
        with([](Params &p) {
            p.rhoMin = kNaN;
            p.rhoMax = 5.0;
            p.rhoBins = 10;
        }),
        with([](Params &p) {
            p.rhoMin = 5.0;
            p.rhoMax = -5.0;
            p.rhoBins = 10;
        }),
        with([](Params &p) {
            p.rhoMin = -1e300;
            p.rhoMax = 1e300;
            p.rhoBins = 7;
        }),
        with([](Params &p) { p.tolerance = kInf; }),
        with([](Params &p) { p.tolerance = 1e300; }),
        with([](Params &p) { p.tolerance = kNaN; }),
        with([](Params &p) {
            p.reserved = kNaN;
            p.tolerance = 1e-300;
        }),
        with([](Params &p) { p.threshold = std::numeric_limits<int32_t>::min(); }),
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        Plane plane = Plane(9, 7).Row(3, 1).Column(2, -4);
        plane.At(6, 6) = 5;
        const Plane before = plane;
        const Outcome o = Detect(plane, 4, cases[i]);
        ASSERT_EQ(o.result, 1) << i;
        ASSERT_GE(o.count, 0) << i;
        ASSERT_LE(o.count, 4) << i;
        for (size_t k = static_cast<size_t>(o.count); k < 4; ++k) EXPECT_TRUE(IsZero(o.lines[k]));
        EXPECT_TRUE(Same(o.lines[4], kSentinel)) << i;
        for (size_t k = 0; k < plane.values.size(); ++k)
            EXPECT_TRUE(plane.values[k] == before.values[k] || plane.values[k] == -1) << i;
    }

    // An accumulator of 2^31 x 2^31 cells cannot even be sized: 0, with the records
    // already cleared and the plane and count untouched.
    Plane plane = RowFour();
    Params huge;
    huge.angleCount = std::numeric_limits<int32_t>::max();
    huge.rhoMin = -1.0;
    huge.rhoMax = 1.0;
    huge.rhoBins = std::numeric_limits<int32_t>::max();
    const Outcome o = Detect(plane, 2, huge);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.count, 2);
    EXPECT_TRUE(IsZero(o.lines[0]));
    EXPECT_TRUE(IsZero(o.lines[1]));
    EXPECT_EQ(plane.values, RowFour().values);
}

}  // namespace
