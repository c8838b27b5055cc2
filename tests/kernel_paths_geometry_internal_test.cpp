// Every fast kernel of the resampling against the plain one, at every kernel level
// (support/kernel_paths.h runs the cases).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/kernel_paths.h"
#include "velmora.h"

namespace velmora {
namespace {

using namespace test;

// ---- geometry ----

// Source and destination sizes: reductions, enlargements by less and by more than
// two (pull-backs of several columns), sides of 1 and 2, and a wide destination
// that takes more than one strip of columns.
struct Resampling {
    Size from;
    Size to;
};
const std::vector<Resampling> kResamplings = {
    {{4, 4}, {2, 2}},
    {{6, 6}, {8, 8}},
    {{2, 2}, {14, 14}},
    {{10, 8}, {23, 17}},
    {{73, 23}, {31, 9}},
    {{17, 3}, {65, 5}},
    {{3, 2}, {100, 7}},
    {{9, 9}, {1, 1}},
    {{5, 1}, {1, 7}},
    {{64, 3}, {1100, 3}},
    {{33, 4}, {33, 4}},
    {{2, 5}, {16, 2}},
    {{700, 3}, {2100, 4}},
    {{1, 5}, {7, 3}},
    {{6, 1}, {9, 4}},
    // Strips of 1024 columns: one whole strip, one more column (an odd strip), and two
    // strips and one column; steps of exactly 1/2 and of 2/3; 1.5 and 2 times up.
    {{9, 2}, {1025, 3}},
    {{5, 3}, {1026, 4}},
    {{3, 2}, {2050, 3}},
    {{9, 5}, {17, 9}},
    {{31, 7}, {21, 5}},
    {{20, 12}, {30, 18}},
    {{21, 13}, {42, 26}},
    // Whole scales, whose positions all land on source pixels (ResizeBilinearRegion
    // copies those rows), in one direction or both, over more than one strip.
    {{8, 6}, {4, 3}},
    {{27, 9}, {9, 3}},
    {{40, 30}, {10, 10}},
    {{16, 7}, {8, 5}},
    {{4200, 4}, {2100, 2}},
    // Reductions in height, whose rows are formed in groups of four columns; by two or
    // more: a source column step of exactly 2 (odd source sides 2W - 1, all
    // fractions 0), of just over 2 (2W, one carry), of just under 2 and of 3; widths
    // around a group (15, 16, 17, 31, 33), a group with its last columns padded, and
    // destinations wider than one pass of 2048 columns (a last pass of 3 columns, and
    // of one), whose columns step by exactly two pixels in every pass.
    {{29, 9}, {15, 5}},
    {{31, 11}, {16, 6}},
    {{34, 12}, {17, 6}},
    {{62, 21}, {31, 10}},
    {{64, 21}, {33, 7}},
    {{59, 7}, {31, 2}},
    {{91, 9}, {31, 4}},
    {{97, 33}, {33, 11}},
    {{9, 5}, {5, 3}},
    {{8, 7}, {3, 3}},
    {{8199, 5}, {4100, 3}},
    {{4100, 5}, {2050, 3}},
    // Reductions in height by less than two, whose destination rows share source rows:
    // to about 3/4 over two passes of columns (2048 and 1), by 6/5 at an odd width, and
    // with the width enlarged.
    {{2733, 8}, {2050, 6}},
    {{7, 7}, {5, 6}},
    {{20, 9}, {45, 7}},
    {{3, 9}, {40, 4}},
    // ResizeBilinearRegion reads the taps of eight columns through a window of 8 or 16
    // source pixels, moved left at the row's end, or gathers them: source widths just
    // under, at and over 8 and 16, destination widths just under and over a group of
    // eight, a reduction too strong for a window, and enlargements by 1.5 (a step not
    // exact in binary) and by 2 (exact), whose rows at whole positions read one row.
    {{7, 6}, {5, 9}},
    {{8, 5}, {6, 4}},
    {{9, 7}, {7, 5}},
    {{15, 9}, {11, 7}},
    {{16, 9}, {12, 7}},
    {{17, 6}, {9, 7}},
    {{100, 10}, {7, 9}},
    {{40, 20}, {60, 30}},
    {{37, 11}, {74, 22}},
    // Enlargements in height whose consecutive rows share both source rows (ResizeBilinear
    // blends such rows in one pass, four columns a step): widths leaving 1, 2 and 3
    // columns after the last step, three and more rows per source pair, and a strip of
    // 1024 columns followed by one of a single column.
    {{5, 3}, {10, 7}},
    {{3, 5}, {7, 13}},
    {{6, 4}, {12, 9}},
    {{4, 3}, {9, 10}},
    {{11, 6}, {1026, 17}},
};

// ResizeBilinear's sums leave int32 past D = (W - 1) * (H - 1) = 8,405,024, where the
// fast kernel changes its arithmetic (a single-precision estimate, checked, with the
// exact quotient near a whole value, in strips of 2048 columns): destinations just
// under and just past it (the latter's last strip of columns has an odd count), and
// twice the source past it.
const std::vector<Resampling> kWideSumResamplings = {
    {{7, 5}, {2901, 2899}},
    {{7, 5}, {2902, 2899}},
    {{1452, 1450}, {2903, 2899}},
};

std::vector<PathCase> ResizeBilinearCases() {
    std::vector<PathCase> cases;
    std::vector<Resampling> resamplings = kResamplings;
    resamplings.insert(resamplings.end(), kWideSumResamplings.begin(), kWideSumResamplings.end());
    for (const Resampling r : resamplings)
        for (Pattern p : {Pattern::kRandom, Pattern::kBlocks}) {
            // A side of 1 is raised to 2, and the destination must hold that.
            const Size raised{std::max(r.to.width, 2), std::max(r.to.height, 2)};
            cases.push_back(
                {Named({"ResizeBilinear", SizeName(r.from), "to", SizeName(r.to), PatternName(p)}),
                 {Input(PatternBytes(r.from, 4, p)), Output(Bytes(raised, 4))},
                 [=](const std::vector<uint8_t *> &b) {
                     return ResizeBilinear(b[0], r.from.width, r.from.height, b[1], r.to.width,
                                           r.to.height);
                 }});
        }
    return cases;
}

std::vector<PathCase> ResizeBilinearRegionCases() {
    // No rectangle, one in the middle, one at the far corner, one whose column range
    // comes out empty, one clipped at every side.
    const std::vector<std::vector<int32_t>> rects = {
        {}, {3, 2, 12, 9}, {5, 5, 99, 99}, {7, 1, 7, 3}, {-4, -4, 999, 999}, {1, 0, 1, 0}};
    std::vector<PathCase> cases;
    for (const Resampling r : kResamplings) {
        if (r.from.width < 2 || r.from.height < 2 || r.to.width < 2 || r.to.height < 2) continue;
        for (const std::vector<int32_t> &rect : rects) {
            std::string name =
                Named({"ResizeBilinearRegion", SizeName(r.from), "to", SizeName(r.to)});
            for (int32_t v : rect) name += Named({"", std::to_string(v)});
            // A rectangle update keeps pixels outside its span: start from an image.
            Buffer destination = rect.empty() ? Output(Bytes(r.to, 4))
                                              : Input(PatternBytes(r.to, 4, Pattern::kRandom, 3));
            cases.push_back({name,
                             {Input(PatternBytes(r.from, 4, Pattern::kRandom)), destination},
                             [=](const std::vector<uint8_t *> &b) {
                                 const ResizeRect box =
                                     rect.empty() ? ResizeRect{}
                                                  : ResizeRect{rect[0], rect[1], rect[2], rect[3]};
                                 return ResizeBilinearRegion(
                                     b[0], static_cast<uint32_t>(r.from.width),
                                     static_cast<uint32_t>(r.from.height), b[1],
                                     static_cast<uint32_t>(r.to.width),
                                     static_cast<uint32_t>(r.to.height),
                                     rect.empty() ? nullptr : &box);
                             }});
        }
    }
    return cases;
}

std::vector<PathCase> ResizeToFitCases() {
    std::vector<PathCase> cases;
    cases.reserve(kResamplings.size());
    for (const Resampling r : kResamplings)
        cases.push_back({Named({"ResizeToFit", SizeName(r.from), "into", SizeName(r.to)}),
                         {Input(PatternBytes(r.from, 4, Pattern::kRamp)), Output(Bytes(r.to, 4))},
                         [=](const std::vector<uint8_t *> &b) {
                             return ResizeToFit(b[0], static_cast<uint32_t>(r.from.width),
                                                static_cast<uint32_t>(r.from.height), b[1],
                                                static_cast<uint32_t>(r.to.width),
                                                static_cast<uint32_t>(r.to.height));
                         }});
    return cases;
}

TEST(KernelPaths, Resampling) {
    ExpectAllPathsAgree(ResizeBilinearCases());
    ExpectAllPathsAgree(ResizeBilinearRegionCases());
    ExpectAllPathsAgree(ResizeToFitCases());
}

}  // namespace
}  // namespace velmora
