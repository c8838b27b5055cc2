// Every fast kernel of the neighbourhood filters and morphology against the plain one, at every
// kernel level (support/kernel_paths.h runs the cases).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/kernel_paths.h"
#include "velmora.h"

namespace velmora {
namespace {

using namespace test;

// ---- filters ----

// median and mean

using WindowFilter = Result (*)(uint8_t *, int32_t, int32_t, int32_t, int32_t);

struct WindowSize {
    int32_t width;
    int32_t height;
};

// 1 x 1, the sides with networks (1, 3, 5, 7) and beyond (9, 15), mixed sides, even
// sides, and windows as wide or as high as the images below.
const std::vector<WindowSize> kWindows = {
    {1, 1}, {1, 3},  {3, 1}, {3, 3}, {5, 5}, {7, 7}, {9, 9},   {15, 15}, {5, 3}, {3, 7},  {7, 1},
    {1, 7}, {15, 3}, {3, 5}, {9, 5}, {5, 9}, {7, 9}, {11, 11}, {2, 3},   {3, 2}, {17, 3}, {3, 23}};

// Sizes around the window sizes, and rows longer than the blocks of the network
// scan for both element sizes.
const std::vector<Size> kWindowImageSizes = {{2, 2},   {3, 3},   {4, 4},  {4, 9},   {8, 5},
                                             {10, 10}, {17, 13}, {40, 7}, {300, 9}, {1030, 8}};

// The random image reduced to four levels, so that most windows hold ties.
std::vector<uint8_t> FourLevels(Size s, size_t channels) {
    std::vector<uint8_t> bytes = PatternBytes(s, channels, Pattern::kRandom, 11);
    for (uint8_t &b : bytes) b &= 0xC0;
    return bytes;
}

std::vector<PathCase> WindowFilterCases(const std::string &name, WindowFilter filter,
                                        size_t channels) {
    std::vector<PathCase> cases;
    std::vector<Size> sizes = kSizes;
    sizes.insert(sizes.end(), kWindowImageSizes.begin(), kWindowImageSizes.end());
    for (Size s : sizes)
        for (WindowSize w : kWindows) {
            const std::string title = name + " " + SizeName(s) + " window " +
                                      std::to_string(w.width) + "x" + std::to_string(w.height);
            const auto call = [=](const std::vector<uint8_t *> &b) {
                return filter(b[0], s.width, s.height, w.width, w.height);
            };
            for (Pattern p : kPatterns)
                cases.push_back(
                    {title + " " + PatternName(p), {Input(PatternBytes(s, channels, p))}, call});
            cases.push_back({title + " four levels", {Input(FourLevels(s, channels))}, call});
        }
    // Failing arguments: a null image, sizes and window sides of 0 or below.
    struct Arguments {
        bool nullImage;
        int32_t width, height, windowWidth, windowHeight;
    };
    const Arguments failing[] = {{true, 9, 9, 3, 3},   {false, 0, 9, 3, 3},  {false, 9, -1, 3, 3},
                                 {false, 9, 9, 0, 3},  {false, 9, 9, 3, -3}, {false, 9, 9, 9, 3},
                                 {false, 9, 9, 3, 11}, {false, 9, 9, 4, 5}};
    for (const Arguments &a : failing)
        cases.push_back({name + " failing " + std::to_string(a.width) + "x" +
                             std::to_string(a.height) + " window " + std::to_string(a.windowWidth) +
                             "x" + std::to_string(a.windowHeight),
                         {Input(PatternBytes({9, 9}, channels, Pattern::kRandom))},
                         [=](const std::vector<uint8_t *> &b) {
                             return filter(a.nullImage ? nullptr : b[0], a.width, a.height,
                                           a.windowWidth, a.windowHeight);
                         }});
    return cases;
}

// The column histograms of the median scan work in strips of 1024 byte columns (256
// pixels of Image32) that overlap by the window's margin: images of one strip exactly,
// of a second strip with a single output, odd widths, a window of width 1 (no
// margin), windows wider than tall and taller than wide, windows whose margin leaves
// a strip few outputs, and images one element larger than the window. The ramp moves
// the median across coarse bins step by step; four levels give ties.
std::vector<PathCase> MedianStripCases(const std::string &name, WindowFilter filter,
                                       size_t channels) {
    struct StripCase {
        Size image;
        WindowSize window;
    };
    const StripCase table[] = {
        {{1024, 5}, {9, 3}},  {{1025, 4}, {9, 3}}, {{256, 5}, {9, 3}},   {{257, 4}, {9, 3}},
        {{1023, 5}, {11, 5}}, {{263, 6}, {15, 5}}, {{2037, 10}, {1, 9}}, {{521, 12}, {1, 11}},
        {{400, 2}, {201, 1}}, {{40, 20}, {31, 3}}, {{20, 40}, {3, 31}},  {{16, 16}, {15, 15}},
        {{10, 2}, {9, 1}},    {{2, 10}, {1, 9}},   {{30, 24}, {15, 15}}, {{33, 9}, {25, 7}},
    };
    std::vector<PathCase> cases;
    for (const StripCase &t : table) {
        const Size s = t.image;
        const WindowSize w = t.window;
        const std::string title = name + " strips " + SizeName(s) + " window " +
                                  std::to_string(w.width) + "x" + std::to_string(w.height);
        const auto call = [=](const std::vector<uint8_t *> &b) {
            return filter(b[0], s.width, s.height, w.width, w.height);
        };
        for (Pattern p : kPatterns)
            cases.push_back(
                {title + " " + PatternName(p), {Input(PatternBytes(s, channels, p))}, call});
        cases.push_back({title + " four levels", {Input(FourLevels(s, channels))}, call});
    }
    return cases;
}

// The 3 x 3 median and the morphology rewrite two rows per pass in place, in vectors
// of 16 or 32 bytes, the last vector moved back: interiors one byte short of a vector
// (the narrower kernels), exactly one, one element over and nearly two, for one and
// four bytes an element; heights with an even and an odd count of interior rows (the
// last row alone).
std::vector<Size> TwoRowPassSizes() {
    const int32_t widths[] = {5, 6, 7, 9, 10, 11, 17, 18, 19, 33, 34, 35, 66, 67};
    const int32_t heights[] = {4, 5, 7, 8};
    std::vector<Size> sizes;
    for (int32_t width : widths)
        for (int32_t height : heights) sizes.push_back({width, height});
    return sizes;
}

std::vector<PathCase> MedianThreeByThreeCases(const std::string &name, WindowFilter filter,
                                              size_t channels) {
    std::vector<PathCase> cases;
    for (Size s : TwoRowPassSizes()) {
        const std::string title = name + " 3x3 " + SizeName(s);
        const auto call = [=](const std::vector<uint8_t *> &b) {
            return filter(b[0], s.width, s.height, 3, 3);
        };
        for (Pattern p : kPatterns)
            cases.push_back(
                {title + " " + PatternName(p), {Input(PatternBytes(s, channels, p))}, call});
        cases.push_back({title + " four levels", {Input(FourLevels(s, channels))}, call});
    }
    return cases;
}

// Mean windows of 255 x 257 = 65535 elements, the largest count of the vector scan,
// over a flat image with one element lowered by 1 per lane: each window sum is then
// a multiple of the count or one below it, the quotient nearest to a whole number
// that the scan can meet. A 257 x 257 window (beyond the vector scan) too, and
// windows of 8099 and 8281 elements, either side of the largest count whose quotient
// is taken by the reciprocal.
std::vector<PathCase> MeanBoundaryCases() {
    std::vector<PathCase> cases;
    const Size s = {259, 261};
    std::vector<uint8_t> image = PatternBytes(s, 4, Pattern::kFlat);
    const size_t centre = (static_cast<size_t>(s.height / 2) * s.width + s.width / 2) * 4;
    for (size_t c = 0; c < 4; ++c) image[centre + c] = static_cast<uint8_t>(image[centre + c] - 1);
    for (WindowSize w :
         {WindowSize{255, 257}, WindowSize{257, 257}, WindowSize{89, 91}, WindowSize{91, 91}})
        cases.push_back({"MeanFilter32 one lowered element, window " + std::to_string(w.width) +
                             "x" + std::to_string(w.height),
                         {Input(image)},
                         [=](const std::vector<uint8_t *> &b) {
                             return MeanFilter32(b[0], s.width, s.height, w.width, w.height);
                         }});
    return cases;
}

// The mean of rows whose outputs fill a vector takes its window sums from the column
// sums, vector after vector, the last one moved back: output runs of 3 to 17 pixels
// around the vectors of 4 and 8 pixels, for narrow and wide windows.
std::vector<PathCase> MeanRunCases() {
    std::vector<PathCase> cases;
    for (WindowSize w : {WindowSize{3, 3}, WindowSize{7, 5}, WindowSize{15, 3}})
        for (int32_t outputs : {3, 4, 5, 7, 8, 9, 12, 15, 16, 17}) {
            const Size s = {outputs + w.width - 1, 9};
            const std::string title = "MeanFilter32 runs " + SizeName(s) + " window " +
                                      std::to_string(w.width) + "x" + std::to_string(w.height);
            const auto call = [=](const std::vector<uint8_t *> &b) {
                return MeanFilter32(b[0], s.width, s.height, w.width, w.height);
            };
            for (Pattern p : kPatterns)
                cases.push_back(
                    {title + " " + PatternName(p), {Input(PatternBytes(s, 4, p))}, call});
        }
    return cases;
}

TEST(KernelPaths, MedianAndMeanFilters) {
    ExpectAllPathsAgree(MeanRunCases());
    ExpectAllPathsAgree(MeanBoundaryCases());
    ExpectAllPathsAgree(WindowFilterCases("MedianFilter32", MedianFilter32, 4));
    ExpectAllPathsAgree(WindowFilterCases("MedianFilterGray", MedianFilterGray, 1));
    ExpectAllPathsAgree(MedianStripCases("MedianFilter32", MedianFilter32, 4));
    ExpectAllPathsAgree(MedianStripCases("MedianFilterGray", MedianFilterGray, 1));
    ExpectAllPathsAgree(MedianThreeByThreeCases("MedianFilter32", MedianFilter32, 4));
    ExpectAllPathsAgree(MedianThreeByThreeCases("MedianFilterGray", MedianFilterGray, 1));
    ExpectAllPathsAgree(WindowFilterCases("MeanFilter32", MeanFilter32, 4));
}

// convolution and Gaussian

struct KernelCase {
    std::string name;
    int32_t rows, columns;
    std::vector<double> weights;
    double divisor;
};

// Weights of a kernel: integers in [-range, range] (fraction 0) or multiples of
// 1/64 plus a little more (fraction != 0), pseudo-random.
std::vector<double> KernelWeights(int32_t rows, int32_t columns, int32_t range, double fraction,
                                  uint32_t seed) {
    const std::vector<uint8_t> bytes =
        RandomBytes(static_cast<size_t>(rows) * static_cast<size_t>(columns), seed);
    std::vector<double> weights;
    weights.reserve(bytes.size());
    for (uint8_t b : bytes)
        weights.push_back(static_cast<double>(b % (2 * range + 1)) - range + fraction * (b % 7));
    return weights;
}

std::vector<KernelCase> ConvolutionKernels() {
    const std::vector<double> binomial = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    std::vector<double> top(9, 0.0);
    top[0] = 1.0;
    std::vector<double> widest(15, 32767.0);  // 255 x the sum just under 2^31: integer path
    std::vector<double> over(17, 32767.0);    // just over: double path
    std::vector<double> large = KernelWeights(3, 3, 3, 0.0, 5);
    large[4] = 1e12;  // quotients beyond int32 and int64
    std::vector<double> nan = binomial;
    nan[2] = std::numeric_limits<double>::quiet_NaN();
    return {
        {"binomial /16", 3, 3, binomial, 16.0},
        {"ones /9", 3, 3, std::vector<double>(9, 1.0), 9.0},
        {"ones /-9", 3, 3, std::vector<double>(9, 1.0), -9.0},
        {"ones /2.5", 3, 3, std::vector<double>(9, 1.0), 2.5},
        {"ones /1e-9", 3, 3, std::vector<double>(9, 1.0), 1e-9},
        {"top-left /1", 3, 3, top, 1.0},
        {"zeros /1", 3, 3, std::vector<double>(9, 0.0), 1.0},
        {"integer 5x5 /7", 5, 5, KernelWeights(5, 5, 40, 0.0, 1), 7.0},
        {"integer 5x5 /-3", 5, 5, KernelWeights(5, 5, 40, 0.0, 2), -3.0},
        {"integer 3x5 /1", 3, 5, KernelWeights(3, 5, 300, 0.0, 3), 1.0},
        {"integer 5x3 /4e9", 5, 3, KernelWeights(5, 3, 30000, 0.0, 4), 4e9},
        {"integer 7x7 /2^31", 7, 7, KernelWeights(7, 7, 30000, 0.0, 6), 2147483648.0},
        {"widest 3x5 /65536", 3, 5, widest, 65536.0},
        {"over 17x1 /3", 1, 17, over, 3.0},
        {"fraction 3x3 /3.7", 3, 3, KernelWeights(3, 3, 2, 1.0 / 64 + 1e-9, 7), 3.7},
        {"fraction 5x5 /1", 5, 5, KernelWeights(5, 5, 2, 0.013, 8), 1.0},
        {"fraction 3x7 /0.25", 3, 7, KernelWeights(3, 7, 2, 1.0 / 3, 9), 0.25},
        {"fraction 7x3 /-2.5", 7, 3, KernelWeights(7, 3, 5, 0.1, 10), -2.5},
        // Sums on or next to an integer: weights adding up to one over flat blocks,
        // thirds and tenths that are not exact in binary; products below the normal
        // range.
        {"fraction sums to 1 /1", 3, 3, {0.05, 0.1, 0.05, 0.1, 0.4, 0.1, 0.05, 0.1, 0.05}, 1.0},
        {"thirds /1", 3, 3, {0, 1.0 / 3, 0, 0, 1.0 / 3, 0, 0, 1.0 / 3, 0}, 1.0},
        {"tenths /1", 3, 3, {0.1, 0.1, 0.1, 0.1, 0.2, 0.1, 0.1, 0.1, 0.1}, 1.0},
        {"tiny weight /1", 3, 3, {0.25, 1e-40, 0.25, 0, 0.5, 0, 0, -1e-300, 0}, 1.0},
        // One negative tap: a zero byte gives the product -0.0, which starts the sum.
        {"negative centre /1", 3, 3, {0, 0, 0, 0, -1.5, 0, 0, 0, 0}, 1.0},
        {"large weight", 3, 3, large, 1.0},
        {"nan weight", 3, 3, nan, 16.0},
        {"9x9 /81", 9, 9, std::vector<double>(81, 1.0), 81.0},
        // Refused: rows or columns even or below 3, a divisor within the tolerance of 0.
        {"1x1", 1, 1, {1.0}, 1.0},
        {"even 4x3", 4, 3, std::vector<double>(12, 1.0), 1.0},
        {"even 3x2", 3, 2, std::vector<double>(6, 1.0), 1.0},
        {"divisor 0", 3, 3, binomial, 0.0},
        {"divisor 1e-11", 3, 3, binomial, 1e-11},
    };
}

std::vector<PathCase> ConvolutionCases() {
    std::vector<PathCase> cases;
    // Beyond the common sizes: a wide row, and images at least 8 x the kernel rows
    // tall, where double kernels read rows converted once (rows of 32, 36 and 44
    // output bytes for 3 columns: the two-group step alone, with a tail, with a tail).
    std::vector<Size> sizes = kSizes;
    for (Size extra :
         std::vector<Size>{{200, 9}, {40, 24}, {37, 41}, {21, 72}, {10, 30}, {11, 30}, {13, 30}})
        sizes.push_back(extra);
    for (const KernelCase &k : ConvolutionKernels())
        for (Size s : sizes)
            for (Pattern p : {Pattern::kRandom, Pattern::kBlocks}) {
                const auto weights = std::make_shared<std::vector<double>>(k.weights);
                cases.push_back(
                    {"ConvolveKernel " + k.name + " " + SizeName(s) + " " + PatternName(p),
                     {Input(PatternBytes(s, 4, p))},
                     [=](const std::vector<uint8_t *> &b) {
                         return ConvolveKernel(b[0], s.width, s.height, weights->data(), k.rows,
                                               k.columns, k.divisor);
                     }});
            }
    // Sizes around each kernel size (smaller, equal, one larger, odd and even) with
    // weights in [-2, 2) and divisors that make the stores wrap.
    const std::vector<Size> around = {{1, 1}, {1, 6}, {6, 1}, {2, 2}, {3, 3},  {4, 3},
                                      {3, 4}, {5, 5}, {6, 7}, {9, 4}, {13, 11}};
    uint32_t seed = 7;
    for (Size s : around)
        for (auto [rows, columns] : {std::pair{3, 3}, {3, 5}, {5, 3}, {5, 5}, {7, 3}})
            for (double divisor : {1.0, 3.7, -2.5}) {
                const auto weights = std::make_shared<std::vector<double>>();
                for (int32_t i = 0; i < rows * columns; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    weights->push_back(static_cast<double>(seed >> 8) / 4194304.0 - 2.0);
                }
                cases.push_back(
                    {"ConvolveKernel random " + std::to_string(rows) + "x" +
                         std::to_string(columns) + " /" + std::to_string(divisor) + " " +
                         SizeName(s),
                     {Input(RandomBytes(Bytes(s, 4), seed))},
                     [=, rows = rows, columns = columns](const std::vector<uint8_t *> &b) {
                         return ConvolveKernel(b[0], s.width, s.height, weights->data(), rows,
                                               columns, divisor);
                     }});
            }
    // Failing argument sets: nothing may be written.
    const auto binomial = std::make_shared<std::vector<double>>(9, 1.0);
    const Size s = {9, 7};
    for (auto [width, height, kernel] : {std::tuple{0, 7, true}, {9, -1, true}, {9, 7, false}})
        cases.push_back(
            {"ConvolveKernel refused " + std::to_string(width) + "x" + std::to_string(height),
             {Input(PatternBytes(s, 4, Pattern::kRandom))},
             [=, width = width, height = height, kernel = kernel](const std::vector<uint8_t *> &b) {
                 return ConvolveKernel(b[0], width, height, kernel ? binomial->data() : nullptr, 3,
                                       3, 9.0);
             }});
    return cases;
}

TEST(KernelPaths, Convolution) { ExpectAllPathsAgree(ConvolutionCases()); }

// Gray images whose blurred values sit on or next to integers, where the fast path's
// estimate cannot decide and the exact arithmetic must: flat levels (level 15 comes
// out as 14), and flat levels with sparse bumps of +1 or -1 (values a hair above or
// below the level near each bump).
std::vector<std::pair<std::string, std::vector<uint8_t>>> GrayImages(Size s, uint32_t seed) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> images;
    for (Pattern p : kPatterns) images.push_back({PatternName(p), PatternBytes(s, 1, p, seed)});
    const size_t count = Bytes(s, 1);
    for (int level : {0, 15, 16, 128, 255}) {
        images.push_back({"level " + std::to_string(level),
                          std::vector<uint8_t>(count, static_cast<uint8_t>(level))});
        std::vector<uint8_t> bumps(count, static_cast<uint8_t>(level));
        for (size_t i = seed % 7; i < count; i += 11 + (i % 5))
            bumps[i] = static_cast<uint8_t>(level == 0 ? 1 : level - 1 + 2 * (i % 2));
        images.push_back({"bumps " + std::to_string(level), bumps});
    }
    return images;
}

std::vector<PathCase> GaussianCases() {
    std::vector<PathCase> cases;
    std::vector<Size> sizes = kSizes;
    for (Size extra : std::vector<Size>{{200, 9},
                                        {9, 40},
                                        {9, 1},
                                        {7, 7},
                                        {6, 6},
                                        {8, 13},
                                        {13, 8},
                                        {20, 17},
                                        {33, 5},
                                        {5, 33},
                                        {65, 18},
                                        {150, 21},
                                        {301, 41},
                                        // sigma 5 (k = 15): widths just over 2 k, and
                                        // interiors of 32 and 33 columns, four AVX2
                                        // vectors and one more
                                        {31, 37},
                                        {32, 36},
                                        {62, 40},
                                        {63, 33},
                                        {14, 15}})
        sizes.push_back(extra);
    const double sigmas[] = {0.2, 0.5,  1.0, 1.2,  2.0,  2.5,
                             5.0, 10.0, 0.0, -0.2, -1.0, std::numeric_limits<double>::quiet_NaN()};
    uint32_t seed = 3;
    for (double sigma : sigmas)
        for (Size s : sizes)
            for (auto &[name, bytes] : GrayImages(s, ++seed))
                cases.push_back({"GaussianBlurGray sigma " + std::to_string(sigma) + " " +
                                     SizeName(s) + " " + name,
                                 {Input(bytes)},
                                 [=](const std::vector<uint8_t *> &b) {
                                     return GaussianBlurGray(b[0], s.width, s.height, sigma);
                                 }});
    // Flat levels take the exact arithmetic at every output (their blur is within
    // rounding of the level), flat 0 never does. The marks of known plane values
    // start over after 255 rows per ring slot: a level at the top, 0 down to that row
    // and another level below it, so plane values kept from the top would show.
    for (auto [blur, rows, upper, lower] :
         {std::tuple{0.5, 255 * 5, 51, 59}, std::tuple{1.0, 255 * 7, 15, 30}}) {
        const double sigma = blur;
        const Size s{21, rows + 40};
        std::vector<uint8_t> levels(Bytes(s, 1), 0);
        std::fill(levels.begin(), levels.begin() + 10 * s.width, static_cast<uint8_t>(upper));
        std::fill(levels.begin() + rows * s.width, levels.end(), static_cast<uint8_t>(lower));
        cases.push_back({"GaussianBlurGray sigma " + std::to_string(sigma) + " " + SizeName(s) +
                             " levels " + std::to_string(upper) + ", 0, " + std::to_string(lower),
                         {Input(levels)},
                         [=](const std::vector<uint8_t *> &b) {
                             return GaussianBlurGray(b[0], s.width, s.height, sigma);
                         }});
    }
    // Failing argument sets: nothing may be written.
    for (auto [width, height] : {std::pair{0, 9}, {9, 0}, {-3, 9}})
        cases.push_back(
            {"GaussianBlurGray refused " + std::to_string(width) + "x" + std::to_string(height),
             {Input(RandomBytes(81, 1))},
             [width = width, height = height](const std::vector<uint8_t *> &b) {
                 return GaussianBlurGray(b[0], width, height, 1.0);
             }});
    return cases;
}

TEST(KernelPaths, GaussianBlur) { ExpectAllPathsAgree(GaussianCases()); }

// morphology

// Binary images: bytes of 0 and 255 only (blocks, and random ones), and images with
// other values too, which erosion changes as well.
std::vector<uint8_t> BinaryBytes(Size s, size_t channels, uint32_t seed) {
    std::vector<uint8_t> bytes = RandomBytes(Bytes(s, channels), seed);
    for (uint8_t &b : bytes) b = b < 96 ? 0 : 255;
    return bytes;
}

// kSizes, the sizes of the two-row passes, taller images whose passes reuse the saved
// rows many times, and Gray8 rows of four and of four and a bit 32-byte vectors.
std::vector<Size> MorphSizes() {
    std::vector<Size> sizes = kSizes;
    const std::vector<Size> twoRowPasses = TwoRowPassSizes();
    sizes.insert(sizes.end(), twoRowPasses.begin(), twoRowPasses.end());
    sizes.insert(sizes.end(), {{10, 33}, {18, 41}, {67, 40}, {130, 9}, {133, 40}});
    return sizes;
}

// A random binary frame around an interior that the step leaves alone unless the frame
// says otherwise: all key (255) for erosion, none for dilation. Only the frame's bytes
// decide the interior elements beside it.
std::vector<uint8_t> FramedBytes(Size s, size_t channels, int32_t mode, uint32_t seed) {
    std::vector<uint8_t> bytes = BinaryBytes(s, channels, seed);
    const size_t rowBytes = static_cast<size_t>(s.width) * channels;
    if (s.width < 3) return bytes;
    for (size_t y = 1; y + 1 < static_cast<size_t>(s.height); ++y)
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(y * rowBytes + channels),
                  bytes.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes - channels),
                  mode == 0 ? 255 : 0);
    return bytes;
}

std::vector<PathCase> MorphBinaryCases() {
    std::vector<PathCase> cases;
    for (Size s : MorphSizes())
        for (int32_t mode : {0, 1})
            for (int image = 0; image < 4; ++image) {
                std::vector<uint8_t> bytes = image == 0   ? PatternBytes(s, 1, Pattern::kBlocks)
                                             : image == 1 ? BinaryBytes(s, 1, 5)
                                             : image == 2 ? RandomBytes(Bytes(s, 1), 6)
                                                          : FramedBytes(s, 1, mode, 7);
                if (image == 2)  // a few keys among other values
                    for (size_t i = 0; i < bytes.size(); i += 3) bytes[i] = 255;
                cases.push_back({Named({"MorphBinary", SizeName(s), "mode", std::to_string(mode),
                                        "image", std::to_string(image)}),
                                 {Input(bytes)},
                                 [=](const std::vector<uint8_t *> &b) {
                                     return MorphBinary(b[0], s.width, s.height, 255 + 256 * 7, 0,
                                                        mode);
                                 }});
            }
    return cases;
}

std::vector<PathCase> MorphChannelsCases() {
    std::vector<PathCase> cases;
    for (Size s : MorphSizes())
        for (int32_t mode : {0, 1, -3})
            for (bool framed : {false, true})
                cases.push_back({Named({"MorphChannels", SizeName(s), "mode", std::to_string(mode),
                                        framed ? "framed" : "binary"}),
                                 {Input(framed ? FramedBytes(s, 4, mode == 1 ? 1 : 0, 9)
                                               : BinaryBytes(s, 4, 8))},
                                 [=](const std::vector<uint8_t *> &b) {
                                     // Red keyed 255 and filled 0, green keyed 0, blue 255
                                     // filled 9.
                                     return MorphChannels(b[0], s.width, s.height, 0xFF00FFu,
                                                          0x09FF00u, mode);
                                 }});
    return cases;
}

TEST(KernelPaths, Morphology) {
    ExpectAllPathsAgree(MorphBinaryCases());
    ExpectAllPathsAgree(MorphChannelsCases());
}

// region copy

// Regions of 12 MiB and more are copied with streaming stores: rows whose ends fall
// anywhere in a 64-byte line (widths of 4 and 1 byte elements, the region starting a
// few elements in), just above and just below that size.
TEST(KernelPaths, RegionCopy) {
    struct Region {
        Size source;
        int32_t left, top, width, height;
        size_t elementBytes;
    };
    const std::vector<Region> regions = {{{1779, 1800}, 3, 2, 1775, 1797, 4},
                                         {{1779, 1800}, 3, 2, 1775, 1771, 4},
                                         {{3600, 3600}, 1, 1, 3597, 3597, 1},
                                         {{3600, 3600}, 1, 1, 3597, 3497, 1}};
    std::vector<PathCase> cases;
    for (const Region &r : regions) {
        const Size region{r.width, r.height};
        const auto copy = r.elementBytes == 4 ? CopyRegion32 : CopyRegion8;
        cases.push_back({Named({r.elementBytes == 4 ? "CopyRegion32" : "CopyRegion8",
                                SizeName(region), "of", SizeName(r.source)}),
                         {Input(RandomBytes(Bytes(r.source, r.elementBytes), 31)),
                          Output(Bytes(region, r.elementBytes))},
                         [=](const std::vector<uint8_t *> &b) {
                             return copy(b[0], r.source.width, r.source.height, b[1], r.left, r.top,
                                         r.width, r.height);
                         }});
    }
    ExpectAllPathsAgree(cases);
}

}  // namespace
}  // namespace velmora
