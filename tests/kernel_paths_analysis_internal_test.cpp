// Every fast kernel of the edge, line and contour analysis against the plain one, at every kernel
// level (support/kernel_paths.h runs the cases).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "support/kernel_paths.h"
#include "velmora.h"

namespace velmora {
namespace {

using namespace test;

// ---- analysis ----

std::vector<PathCase> SobelCases() {
    std::vector<PathCase> cases;
    // Also widths where a row's derivatives are one vector of sixteen exactly, one and a
    // column, and two less a column.
    std::vector<Size> sizes = kSizes;
    sizes.insert(sizes.end(), {{18, 3}, {19, 4}, {34, 5}});
    for (Size s : sizes)
        for (Pattern p : kPatterns)
            cases.push_back({Named({"ComputeSobelGradients", SizeName(s), PatternName(p)}),
                             {Input(PatternBytes(s, 1, p)), Output(Bytes(s, 4)),
                              Output(Bytes(s, 4)), Output(Bytes(s, 4))},
                             [=](const std::vector<uint8_t *> &b) {
                                 const auto plane = [&](size_t i) {
                                     return reinterpret_cast<IntPlane *>(b[i]);
                                 };
                                 return ComputeSobelGradients(b[0], s.width, s.height, plane(1),
                                                              plane(2), plane(3));
                             }});
    return cases;
}

TEST(KernelPaths, Sobel) { ExpectAllPathsAgree(SobelCases()); }

// Canny: sizes around its five-pixel frame, a long row, and threshold settings from
// no edges to all candidates, a low threshold above the high one (the two classes of
// a candidate independent), and the failing ratio order, which leaves the candidate
// map.
std::vector<PathCase> CannyCases() {
    struct Setting {
        int32_t floor;
        double high, low;
    };
    const Size sizes[] = {{10, 40}, {11, 11}, {12, 40}, {40, 12}, {73, 23}, {130, 37}, {4200, 13}};
    const Setting settings[] = {{32, 0.7, 0.4},   {0, 0.0, 0.0}, {0, 1.0, 0.4}, {0, 0.7, 0.8},
                                {5000, 0.7, 0.4}, {0, 0.5, 0.5}, {40, 3.0, 1.5}};
    std::vector<PathCase> cases;
    for (Size s : sizes)
        for (Pattern p : {Pattern::kRandom, Pattern::kRamp, Pattern::kBlocks})
            for (const Setting t : settings)
                cases.push_back({Named({"DetectEdgesCanny", SizeName(s), PatternName(p),
                                        std::to_string(t.floor), std::to_string(t.high),
                                        std::to_string(t.low)}),
                                 {Input(PatternBytes(s, 1, p))},
                                 [=](const std::vector<uint8_t *> &b) {
                                     return DetectEdgesCanny(b[0], s.width, s.height, t.floor,
                                                             t.high, t.low);
                                 }});
    return cases;
}

TEST(KernelPaths, Canny) { ExpectAllPathsAgree(CannyCases()); }

// Images whose edges the row-by-row path and the tracer meet in their special cases:
// a ramp at a slant (every gradient the same, so each point ties with both neighbours
// at a blend strictly between 0 and 1, which only the double arithmetic decides; on
// the steeper ramp, gradient (40, 8), the double blend comes out above the point,
// so every such tie loses),
// rings (long curved edges that climb and fall across many rows, so traces run up as
// well as down), and noise. Sizes of one to a few rows, heights just around the
// eleven rows that have an interior, odd widths, widths around a row's vectors, a
// row of several blocks of vectors with ties, and heights that fill the window of
// magnitude rows once and many times; interiors of one 16-column vector exactly and
// one column more.
std::vector<PathCase> CannyRowCases() {
    const auto image = [](Size s, int kind) {
        std::vector<uint8_t> bytes(Bytes(s, 1));
        uint32_t state = 99;
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x) {
                uint8_t &b = bytes[static_cast<size_t>(y) * static_cast<size_t>(s.width) +
                                   static_cast<size_t>(x)];
                state = state * 1664525u + 1013904223u;
                const double cx = x - s.width / 2.0, cy = y - s.height / 2.0;
                const double rings = 127.5 + 127.5 * std::cos(std::sqrt(cx * cx + cy * cy) / 3.0);
                switch (kind) {
                    case 0: b = static_cast<uint8_t>((3 * x + y) % 256); break;
                    case 3: b = static_cast<uint8_t>((5 * x + y) % 256); break;
                    case 1: b = static_cast<uint8_t>(rings); break;
                    default: b = static_cast<uint8_t>(rings / 2 + (state >> 26)); break;
                }
            }
        return bytes;
    };
    const char *const kinds[] = {"slanted ramp", "rings", "noisy rings", "ramp of ties lost"};
    const Size sizes[] = {{1, 1},     {1, 9},   {9, 1},   {640, 1}, {33, 2},   {3, 3},
                          {17, 11},   {34, 11}, {47, 12}, {33, 13}, {129, 57}, {200, 150},
                          {1100, 12}, {61, 40}, {26, 12}, {27, 14}};
    std::vector<PathCase> cases;
    for (Size s : sizes)
        for (int kind = 0; kind < 4; ++kind)
            for (const auto &ratios : {std::pair{0.7, 0.4}, {0.9, 0.95}, {0.7, 0.8}}) {
                // Copied out of the pair: a lambda may not capture a structured binding
                // in every compiler the project builds with.
                const double high = ratios.first;
                const double low = ratios.second;
                cases.push_back({Named({"DetectEdgesCanny", SizeName(s), kinds[kind],
                                        std::to_string(high), std::to_string(low)}),
                                 {Input(image(s, kind))},
                                 [=](const std::vector<uint8_t *> &b) {
                                     return DetectEdgesCanny(b[0], s.width, s.height, 0, high, low);
                                 }});
            }
    return cases;
}

TEST(KernelPaths, CannyRows) { ExpectAllPathsAgree(CannyRowCases()); }

// Hough

// An edge plane with lines through its middle at `lines` angles spread over a half
// turn, values 1 except every seventh pixel (negative, or above 1), plus sparse noise.
std::vector<int32_t> HoughPlane(Size s, int lines, uint32_t seed) {
    std::vector<int32_t> plane(static_cast<size_t>(s.width) * s.height, 0);
    const double cx = s.width / 2.0, cy = s.height / 2.0;
    int n = 0;
    for (int l = 0; l < lines; ++l) {
        const double angle = 3.141592653589793 * l / lines + 0.01 * seed;
        for (double t = -s.width - s.height; t < s.width + s.height; t += 0.5) {
            const auto x = static_cast<int>(cx + t * std::cos(angle));
            const auto y = static_cast<int>(cy + t * std::sin(angle));
            if (x < 0 || y < 0 || x >= s.width || y >= s.height) continue;
            plane[static_cast<size_t>(y) * s.width + x] = (++n % 7 == 0) ? (n % 2 ? -3 : 9) : 1;
        }
    }
    const std::vector<uint8_t> noise = RandomBytes(plane.size(), seed);
    for (size_t i = 0; i < plane.size(); ++i)
        if (noise[i] < 6) plane[i] = 1;
    return plane;
}

struct HoughParams {
    std::string name;
    int32_t capacity = 8;
    double reserved = 0.0;
    double tolerance = 1.0;
    double angleStart = 0.0;
    double angleEnd = 0.0;
    int32_t angleCount = 0;
    double rhoMin = 0.0;
    double rhoMax = 0.0;
    int32_t rhoBins = 0;
    int32_t threshold = 3;
};

PathCase HoughCase(const std::string &name, Size s, std::vector<int32_t> plane, HoughParams p) {
    std::vector<uint8_t> edges(plane.size() * 4);
    std::memcpy(edges.data(), plane.data(), edges.size());
    std::vector<uint8_t> count(4);
    std::memcpy(count.data(), &p.capacity, 4);
    const size_t records = static_cast<size_t>(std::max(p.capacity, 1)) * sizeof(HoughLine);
    return {"DetectHoughLines " + name + " " + p.name + " " + SizeName(s),
            {Input(std::move(edges)), Output(records), Input(std::move(count))},
            [=](const std::vector<uint8_t *> &b) {
                return DetectHoughLines(reinterpret_cast<int32_t *>(b[0]), s.width, s.height,
                                        reinterpret_cast<HoughLine *>(b[1]),
                                        reinterpret_cast<int32_t *>(b[2]), p.reserved, p.tolerance,
                                        p.angleStart, p.angleEnd, p.angleCount, p.rhoMin, p.rhoMax,
                                        p.rhoBins, p.threshold);
            }};
}

std::vector<HoughParams> HoughParameterRanges() {
    const double pi = 3.141592653589793;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<HoughParams> ranges = {
        {.name = "defaults"},
        {.name = "full turn", .angleEnd = 2 * pi, .angleCount = 180},
        {.name = "half turn 7", .tolerance = 0.0, .angleEnd = pi, .angleCount = 7},
        {.name = "odd start",
         .tolerance = 5.0,
         .angleStart = 0.3,
         .angleEnd = 2.9,
         .angleCount = 37},
        {.name = "reversed angles", .angleStart = 3.0, .angleEnd = 0.5, .angleCount = 13},
        {.name = "one angle", .angleStart = 0.0, .angleEnd = 0.0, .angleCount = 1},
        // Ranges where rows 12 and 47 vote at angle 0 (rho = y) on an exact integer
        // bin edge that the estimate misses by an ulp: it must leave them to the exact
        // quotient.
        {.name = "tie bins",
         .angleEnd = pi / 2,
         .angleCount = 2,
         .rhoMin = -40.5,
         .rhoMax = 50.5,
         .rhoBins = 13},
        {.name = "tie bins 27",
         .angleEnd = pi / 2,
         .angleCount = 2,
         .rhoMin = -40.5,
         .rhoMax = 64.5,
         .rhoBins = 27},
        {.name = "fine bins", .tolerance = 2.5, .rhoMin = -30.0, .rhoMax = 30.0, .rhoBins = 1000},
        {.name = "coarse bins", .tolerance = 40.0, .rhoMin = -100.0, .rhoMax = 100.0, .rhoBins = 3},
        {.name = "partial range", .rhoMin = 2.0, .rhoMax = 11.0, .rhoBins = 9},
        {.name = "threshold 0", .threshold = 0},
        {.name = "threshold negative", .threshold = -5},
        {.name = "threshold high", .threshold = 1000000},
        {.name = "capacity 1", .capacity = 1, .threshold = 1},
        {.name = "capacity 40", .capacity = 40, .threshold = 1},
        {.name = "wide tolerance", .tolerance = 1e300},
        {.name = "nan tolerance", .tolerance = nan},
        {.name = "infinite range", .rhoMin = -inf, .rhoMax = inf, .rhoBins = 10},
        {.name = "nan range", .rhoMin = nan, .rhoMax = 5.0, .rhoBins = 10},
        {.name = "reversed range", .rhoMin = 5.0, .rhoMax = -5.0, .rhoBins = 10},
        {.name = "huge range", .rhoMin = -1e300, .rhoMax = 1e300, .rhoBins = 7},
        {.name = "nan angles", .angleStart = nan, .angleCount = 4},
        // Failed checks.
        {.name = "capacity 0", .capacity = 0},
        {.name = "negative reserved", .reserved = -1.0},
        {.name = "negative tolerance", .tolerance = -1.0},
        {.name = "negative start", .angleStart = -0.5},
        {.name = "negative end", .angleEnd = -0.5},
        {.name = "negative count", .angleCount = -1},
        {.name = "empty range", .rhoMin = 1.0, .rhoMax = 1.0, .rhoBins = 4},
    };
    return ranges;
}

TEST(KernelPaths, HoughLines) {
    std::vector<PathCase> cases;
    const std::vector<Size> sizes = {{2, 2}, {3, 4}, {5, 33}, {17, 9}, {40, 31}, {64, 48}};
    for (Size s : sizes)
        for (const HoughParams &p : HoughParameterRanges())
            cases.push_back(HoughCase("lines", s, HoughPlane(s, 6, 3), p));
    for (int lines : {1, 5, 23})
        for (uint32_t seed : {1u, 2u})
            cases.push_back(
                HoughCase("angles " + std::to_string(lines) + "/" + std::to_string(seed), {97, 61},
                          HoughPlane({97, 61}, lines, seed),
                          {.name = "defaults", .capacity = 12, .tolerance = 2.0}));
    std::vector<int32_t> tieRows(64 * 50, 0);
    for (int32_t x = 0; x < 64; ++x) tieRows[12 * 64 + x] = tieRows[47 * 64 + x] = 1;
    for (const HoughParams &p : HoughParameterRanges())
        if (p.name.starts_with("tie bins"))
            cases.push_back(HoughCase("rows 12, 47", {64, 50}, tieRows, p));
    // Peaks of equal votes where the later angle holds the lower bin: a row (angle 0,
    // rho = y) and a column (angle pi/2, rho = -x), alone and with a second column.
    for (const std::vector<int32_t> &columns :
         {std::vector<int32_t>{5}, std::vector<int32_t>{5, 2}, std::vector<int32_t>{39}}) {
        std::vector<int32_t> plane(40 * 40, 0);
        for (int32_t i = 0; i < 40; ++i) {
            plane[30 * 40 + i] = 1;
            for (int32_t x : columns) plane[static_cast<size_t>(i) * 40 + x] = 1;
        }
        for (const HoughParams &p :
             {HoughParams{.name = "defaults", .capacity = 4},
              HoughParams{.name = "one angle", .angleEnd = 3.141592653589793 / 2, .angleCount = 1}})
            cases.push_back(HoughCase("row 30, columns " + std::to_string(columns.size()) + "/" +
                                          std::to_string(columns[0]),
                                      {40, 40}, plane, p));
    }
    cases.push_back(
        HoughCase("empty", {30, 20}, std::vector<int32_t>(600, 0), {.name = "defaults"}));
    cases.push_back(
        HoughCase("full", {30, 20}, std::vector<int32_t>(600, 1), {.name = "defaults"}));
    cases.push_back(
        HoughCase("width 1", {1, 20}, std::vector<int32_t>(20, 1), {.name = "defaults"}));
    // A range of +-39.25 that holds every rho at angles 0 and pi/2 with a quarter unit
    // to spare by its bound, but not at pi/4: those angles vote without the range test,
    // and at angle 0 every row lands on an exact bin edge (bins of half a unit).
    cases.push_back(HoughCase("full", {40, 31}, std::vector<int32_t>(40 * 31, 1),
                              {.name = "snug range",
                               .capacity = 6,
                               .angleEnd = 3.141592653589793 / 2,
                               .angleCount = 2,
                               .rhoMin = -39.25,
                               .rhoMax = 39.25,
                               .rhoBins = 157,
                               .threshold = 1}));
    // A band of more pixels than one vote batch holds.
    cases.push_back(HoughCase("dense", {128, 100}, std::vector<int32_t>(12800, 1),
                              {.name = "defaults", .capacity = 3}));
    // Lines erasing more pixels than are held back at a time, in a band that leaves
    // other bins to take votes back from.
    cases.push_back(HoughCase("dense", {300, 40}, std::vector<int32_t>(12000, 1),
                              {.name = "tolerance 5", .capacity = 4, .tolerance = 5.0}));
    ExpectAllPathsAgree(cases);
}

// A TraceContour call with the automatic start, key 1 and outside label 0.
PathCase ContourCase(const std::string &name, Size s, const std::vector<uint8_t> &pixels,
                     uint64_t capacity) {
    std::vector<uint8_t> count(sizeof capacity);
    std::memcpy(count.data(), &capacity, sizeof capacity);
    return {name,
            {Input(pixels), Output(4096 * sizeof(ContourPoint)), Input(count)},
            [=](const std::vector<uint8_t *> &b) {
                return TraceContour(b[0], s.width, s.height, 1, 0,
                                    reinterpret_cast<ContourPoint *>(b[1]),
                                    reinterpret_cast<uint64_t *>(b[2]), 0, nullptr);
            }};
}

// TraceContour's automatic start counts the key pixels of every row: alpha planes of
// blocks, of two values at random (keys on about half the pixels, in every lane) and
// of random bytes, with keys that occur and one that does not, each traced with room
// for every point and with room for three.
TEST(KernelPaths, ContourStart) {
    std::vector<PathCase> cases;
    for (Size s : kSizes)
        for (Pattern p : {Pattern::kBlocks, Pattern::kRandom, Pattern::kFlat})
            for (int32_t key : {255, 1, 134})
                for (uint64_t capacity : {uint64_t{4096}, uint64_t{3}}) {
                    std::vector<uint8_t> pixels = PatternBytes(s, 4, p, 9);
                    if (p == Pattern::kRandom && key == 1)
                        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] &= 1;
                    std::vector<uint8_t> count(sizeof capacity);
                    std::memcpy(count.data(), &capacity, sizeof capacity);
                    cases.push_back(
                        {Named({"TraceContour", SizeName(s), PatternName(p), std::to_string(key),
                                std::to_string(capacity)}),
                         {Input(pixels), Output(4096 * sizeof(ContourPoint)), Input(count)},
                         [=](const std::vector<uint8_t *> &b) {
                             return TraceContour(b[0], s.width, s.height, key, 0,
                                                 reinterpret_cast<ContourPoint *>(b[1]),
                                                 reinterpret_cast<uint64_t *>(b[2]), 0, nullptr);
                         }});
                }
    ExpectAllPathsAgree(cases);
}

// Over many pixels the mean row hardly moves when one pixel is missed, so here the
// key is on one pixel, at every position in turn: the start is its row, and a pixel
// counted in a wrong row, missed or counted twice moves it. Alone it checks the row it
// is counted in; beside a second key pixel in the last row (row number 0 from the
// bottom, which halves the mean) it also checks that it is counted once. The sizes
// give eight bands of rows with rows left over, one with none, and rows of one step
// of sixteen pixels, of steps and a tail, and of a tail only.
TEST(KernelPaths, ContourStartSinglePixels) {
    std::vector<PathCase> cases;
    for (Size s : std::vector<Size>{{37, 19}, {16, 9}, {33, 16}, {7, 11}})
        for (bool withAnchor : {false, true})
            for (int32_t y = 0; y < s.height; ++y)
                for (int32_t x = 0; x < s.width; ++x) {
                    std::vector<uint8_t> pixels(Bytes(s, 4), 0);
                    const auto alpha = [&](int32_t px, int32_t py) -> uint8_t & {
                        return pixels[(static_cast<size_t>(py) * s.width + px) * 4 + 3];
                    };
                    alpha(x, y) = 1;
                    if (withAnchor) alpha(s.width - 1, s.height - 1) = 1;
                    cases.push_back(ContourCase(
                        Named({"TraceContour", SizeName(s), "key at", std::to_string(x),
                               std::to_string(y), withAnchor ? "and in the last row" : "alone"}),
                        s, pixels, 16));
                }
    ExpectAllPathsAgree(cases);
}

}  // namespace
}  // namespace velmora
