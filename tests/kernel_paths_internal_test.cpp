// Every fast kernel against the plain one: each case runs once at every kernel level
// this machine has, twice per level with the output buffers pre-filled differently
// (so a byte one path writes and another leaves shows), and all of them must give the
// plain path's result code, bytes and untouched guard zones.
//
// Add a computation by adding a generator of cases to its group below; the driver at
// the end is shared.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "color/hsi_certified.h"
#include "frame/cpu.h"
#include "support/kit.h"
#include "velmora.h"

namespace velmora {
namespace {

// ---- buffers with guard zones ----

using test::GuardedBuffer;
using test::kGuardBytes;
constexpr uint8_t kOutputFills[] = {0x5A, 0xC3};

// One argument buffer: `initial` for inputs and in-place images; an output buffer
// (`output` set) starts filled with the run's fill byte instead.
struct Buffer {
    std::vector<uint8_t> initial;
    bool output = false;
};

Buffer Input(std::vector<uint8_t> bytes) { return {std::move(bytes), false}; }
[[maybe_unused]] Buffer Output(size_t bytes) { return {std::vector<uint8_t>(bytes), true}; }

struct PathCase {
    std::string name;
    std::vector<Buffer> buffers;
    std::function<Result(const std::vector<uint8_t *> &)> call;
};

struct Outcome {
    Result result = 0;
    std::vector<std::vector<uint8_t>> buffers;  // guard zones included
};

Outcome RunAt(const PathCase &c, KernelLevel level, uint8_t fill) {
    std::vector<GuardedBuffer> buffers;
    buffers.reserve(c.buffers.size());
    std::vector<uint8_t *> pointers;
    for (const Buffer &b : c.buffers) {
        if (b.output)
            buffers.emplace_back(b.initial.size(), fill);
        else
            buffers.emplace_back(b.initial);
        pointers.push_back(buffers.back().data());
    }
    SetKernelLevelCap(level);
    Outcome outcome;
    outcome.result = c.call(pointers);
    SetKernelLevelCap(KernelLevel::kAvx2);
    for (const GuardedBuffer &b : buffers) outcome.buffers.push_back(b.withGuards());
    return outcome;
}

// The first differing byte of two outcomes, or "" when they are the same.
std::string Difference(const Outcome &plain, const Outcome &fast) {
    if (plain.result != fast.result)
        return "result " + std::to_string(plain.result) + " vs " + std::to_string(fast.result);
    for (size_t i = 0; i < plain.buffers.size(); ++i) {
        const auto &a = plain.buffers[i];
        const auto &b = fast.buffers[i];
        for (size_t k = 0; k < a.size(); ++k)
            if (a[k] != b[k]) {
                const long offset = static_cast<long>(k) - static_cast<long>(kGuardBytes);
                return "buffer " + std::to_string(i) + " byte " + std::to_string(offset) + ": " +
                       std::to_string(a[k]) + " vs " + std::to_string(b[k]);
            }
    }
    return "";
}

void ExpectAllPathsAgree(const std::vector<PathCase> &cases) {
    const KernelLevel top = DetectedKernelLevel();
    for (const PathCase &c : cases)
        for (uint8_t fill : kOutputFills) {
            const Outcome plain = RunAt(c, KernelLevel::kPlain, fill);
            for (int level = 1; level <= static_cast<int>(top); ++level) {
                const auto fast = static_cast<KernelLevel>(level);
                const std::string difference = Difference(plain, RunAt(c, fast, fill));
                EXPECT_EQ(difference, "") << c.name << " at " << KernelLevelName(fast)
                                          << ", outputs filled with " << int{fill};
            }
        }
}

// ---- sizes and images ----

using test::kPatterns;
using test::Pattern;
using test::PatternBytes;
using test::PatternName;
using test::RandomBytes;
using test::Size;
using test::SizeName;

const std::vector<Size> &kSizes = test::SizeMatrix();

// Words joined by spaces (appended one by one: GCC 12 warns falsely on chains of +).
std::string Named(std::initializer_list<std::string> words) {
    std::string name;
    for (const std::string &w : words) {
        if (&w != words.begin()) name += ' ';
        name += w;
    }
    return name;
}

size_t Bytes(Size s, size_t bytesPerElement) { return test::ByteCount(s, bytesPerElement); }

// Cases of an in-place Image32 export without parameters, over every size and pattern.
std::vector<PathCase> InPlaceImageCases(const std::string &name,
                                        Result (*call)(Image32 *, int32_t, int32_t)) {
    std::vector<PathCase> cases;
    for (Size s : kSizes)
        for (Pattern p : kPatterns)
            cases.push_back(
                {name + " " + SizeName(s) + " " + PatternName(p),
                 {Input(PatternBytes(s, 4, p))},
                 [=](const std::vector<uint8_t *> &b) { return call(b[0], s.width, s.height); }});
    return cases;
}

// ---- point operations ----

// Colour images for the point operations: the shared patterns, and one whose bytes
// come from a few values (0, 1, 127, 128, 254, 255) so that equal channels, ties for
// the largest channel and the ends of every range are frequent.
std::vector<uint8_t> FewValuesImage(Size s, uint32_t seed) {
    static constexpr uint8_t kValues[] = {0, 1, 127, 128, 254, 255};
    std::vector<uint8_t> bytes = RandomBytes(Bytes(s, 4), seed);
    for (uint8_t &b : bytes) b = kValues[b % 6];
    return bytes;
}

// Every image of the point operations at size s: the patterns, the few-values image,
// and a random image whose alpha is never 1 (no selection marker) next to one whose
// alpha is 1 on about half of the pixels.
std::vector<std::pair<std::string, std::vector<uint8_t>>> PointImages(Size s) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> images;
    for (Pattern p : kPatterns) images.push_back({PatternName(p), PatternBytes(s, 4, p)});
    images.push_back({"few values", FewValuesImage(s, 11)});
    std::vector<uint8_t> unmarked = RandomBytes(Bytes(s, 4), 5);
    std::vector<uint8_t> marked = unmarked;
    for (size_t i = 3; i < unmarked.size(); i += 4) {
        if (unmarked[i] == 1) unmarked[i] = 2;
        marked[i] = marked[i] & 1;
    }
    images.push_back({"unmarked", unmarked});
    images.push_back({"half marked", marked});
    // One marker, in the last pixel: a pass that spots markers on the way meets it in
    // its last vector or in the pixels after the last whole vector.
    std::vector<uint8_t> lastMarked = unmarked;
    if (!lastMarked.empty()) lastMarked.back() = 1;
    images.push_back({"last marked", lastMarked});
    return images;
}

// Cases of an in-place Image32 call with parameters, over every size and point image.
template <class Call>
std::vector<PathCase> PointCases(const std::string &name, Call call) {
    std::vector<PathCase> cases;
    for (Size s : kSizes)
        for (auto &[imageName, bytes] : PointImages(s))
            cases.push_back(
                {name + " " + SizeName(s) + " " + imageName,
                 {Input(bytes)},
                 [=](const std::vector<uint8_t *> &b) { return call(b[0], s.width, s.height); }});
    return cases;
}

// One pixel of every sum R + G + B from 0 to 765, so that every brightness, segment
// and least scaled sum is met.
std::vector<uint8_t> EverySumImage() {
    std::vector<uint8_t> sums;
    for (int sum = 0; sum <= 765; ++sum) {
        const int r = std::min(sum, 255), g = std::min(sum - r, 255), b = sum - r - g;
        sums.insert(sums.end(), {static_cast<uint8_t>(b), static_cast<uint8_t>(g),
                                 static_cast<uint8_t>(r), static_cast<uint8_t>(sum)});
    }
    return sums;
}

// Colours whose default gray 301 R + 586 G + 113 B, in thousandths, is a whole number
// (the estimate must hand them to the double sum) or one thousandth off one (it must
// get them right itself), the two kinds in separate runs; every neutral gray is whole.
std::vector<uint8_t> GrayBoundaryImage() {
    std::vector<uint8_t> whole, near;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                const int fraction = (301 * r + 586 * g + 113 * b) % 1000;
                const std::initializer_list<uint8_t> pixel = {uint8_t(b), uint8_t(g), uint8_t(r),
                                                              uint8_t(r ^ b)};
                if (fraction == 0)
                    whole.insert(whole.end(), pixel);
                else if ((fraction == 1 || fraction == 999) && (r + g) % 2 == 0)
                    near.insert(near.end(), pixel);
            }
    whole.insert(whole.end(), near.begin(), near.end());
    return whole;
}

// The boundary image at widths 1 to 9, so that each colour lands in every lane and tail:
// call(buffers, width, height) gets the image and, with outputBytes, an output buffer.
template <class Call>
std::vector<PathCase> GrayBoundaryCases(const std::string &name, Call call,
                                        size_t outputBytes = 0) {
    const std::vector<uint8_t> image = GrayBoundaryImage();
    const auto count = static_cast<int32_t>(image.size() / 4);
    std::vector<PathCase> cases;
    for (int32_t width = 1; width <= 9; ++width) {
        std::vector<uint8_t> shifted(image.begin() + (width - 1) * 4, image.end());
        const int32_t height = (count - width + 1) / width;
        shifted.resize(static_cast<size_t>(width) * height * 4);
        std::vector<Buffer> buffers = {Input(shifted)};
        if (outputBytes > 0) buffers.push_back(Output(outputBytes));
        cases.push_back({name + " boundary colours " + std::to_string(width) + " wide",
                         std::move(buffers),
                         [=](const std::vector<uint8_t *> &b) { return call(b, width, height); }});
    }
    return cases;
}

// The same for an in-place call(pixels, width, height).
template <class Call>
std::vector<PathCase> InPlaceGrayBoundaryCases(const std::string &name, Call call) {
    return GrayBoundaryCases(name, [call](const std::vector<uint8_t *> &b, int32_t width,
                                          int32_t height) { return call(b[0], width, height); });
}

TEST(KernelPaths, GrayConversion) {
    struct Weights {
        double red, green, blue;
    };
    // The default weights, equal ones, fractions, one channel alone, weights whose sum
    // is not 1, and refused ones (negative only, infinite).
    const Weights kWeights[] = {{0.301, 0.586, 0.113},
                                {1, 1, 1},
                                {0.2126, 0.7152, 0.0722},
                                {2, 0, 0},
                                {0, 0, 3},
                                {0.1, 0.7, 0.2},
                                {1e-3, 5, -2},
                                {-1, 0, 0},
                                {1e308, 1e308, 0}};
    for (Weights w : kWeights)
        ExpectAllPathsAgree(
            PointCases("ConvertToGrayWeighted", [w](uint8_t *p, int32_t x, int32_t y) {
                return ConvertToGrayWeighted(p, x, y, w.red, w.green, w.blue);
            }));
    ExpectAllPathsAgree(InPlaceImageCases("ConvertToGray", ConvertToGray));
    ExpectAllPathsAgree(InPlaceGrayBoundaryCases("ConvertToGray", ConvertToGray));
    ExpectAllPathsAgree(InPlaceGrayBoundaryCases(
        "ConvertToGrayWeighted equal",
        [](uint8_t *p, int32_t x, int32_t y) { return ConvertToGrayWeighted(p, x, y, 1, 1, 1); }));
}

TEST(KernelPaths, Binarization) {
    for (int32_t level : {-5, 0, 1, 2, 85, 128, 254, 255, 256, 300})
        ExpectAllPathsAgree(
            PointCases("BinarizeByBrightness", [level](uint8_t *p, int32_t x, int32_t y) {
                return BinarizeByBrightness(p, x, y, level, 0x123456u, 0xFFA5C3u);
            }));
    ExpectAllPathsAgree(PointCases("BinarizeAuto", [](uint8_t *p, int32_t x, int32_t y) {
        return BinarizeAuto(p, x, y, 0x00FF00u, 0xFF00FFu);
    }));
    // Failing sizes.
    ExpectAllPathsAgree(
        InPlaceGrayBoundaryCases("BinarizeAuto", [](uint8_t *p, int32_t x, int32_t y) {
            return BinarizeAuto(p, x, y, 0x00FF00u, 0xFF00FFu);
        }));
    ExpectAllPathsAgree(PointCases("BinarizeAuto, width 0", [](uint8_t *p, int32_t, int32_t y) {
        return BinarizeAuto(p, 0, y, 0, 0xFFFFFFu);
    }));
}

TEST(KernelPaths, GrayThresholds) {
    std::vector<PathCase> cases;
    for (Size s : kSizes)
        for (Pattern p : kPatterns) {
            const std::string name = SizeName(s) + " " + PatternName(p);
            const Buffer gray = Input(PatternBytes(s, 1, p));
            for (int32_t level : {-5, 0, 1, 2, 100, 128, 254, 255, 256, 300})
                cases.push_back({"ThresholdGray level " + std::to_string(level) + " " + name,
                                 {gray},
                                 [=](const std::vector<uint8_t *> &b) {
                                     return ThresholdGray(b[0], s.width, s.height, level, 0x1FF,
                                                          -3);
                                 }});
            cases.push_back(
                {"ThresholdGrayAuto " + name, {gray}, [=](const std::vector<uint8_t *> &b) {
                     return ThresholdGrayAuto(b[0], s.width, s.height, 10, 0x3F0);
                 }});
            cases.push_back({"ThresholdGrayAuto height 0 " + name,
                             {gray},
                             [=](const std::vector<uint8_t *> &b) {
                                 return ThresholdGrayAuto(b[0], s.width, 0, 0, 255);
                             }});
        }
    ExpectAllPathsAgree(cases);
}

TEST(KernelPaths, ToneCurves) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const int32_t kOffsets[][3] = {{300, -300, 0},   {kMax, kMin, 5},   {-1, 1, 0},
                                   {255, -255, 128}, {-256, 256, -128}, {7, -13, 250}};
    for (const auto &o : kOffsets)
        ExpectAllPathsAgree(
            PointCases("AdjustChannelOffsets", [o](uint8_t *p, int32_t x, int32_t y) {
                return AdjustChannelOffsets(p, x, y, o[0], o[1], o[2]);
            }));
    for (int32_t level : {kMin, -128, -127, -64, -1, 0, 1, 40, 64, 126, 127, 128, kMax})
        ExpectAllPathsAgree(PointCases("AdjustContrast", [level](uint8_t *p, int32_t x, int32_t y) {
            return AdjustContrast(p, x, y, level);
        }));
    ExpectAllPathsAgree(InPlaceImageCases("InvertColors", InvertColors));
    // Near 1 on both sides of the identity band, far from 1, and refused powers.
    for (double power : {0.5, 0.99, 0.9900001, 1.0, 1.005, 1.0099999, 1.01, 2.2, 1e-3, 1e3, 1e300,
                         0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        ExpectAllPathsAgree(PointCases("ApplyGamma", [power](uint8_t *p, int32_t x, int32_t y) {
            return ApplyGamma(p, x, y, power);
        }));
    // Sizes that visit nothing.
    ExpectAllPathsAgree(PointCases("ApplyGamma, negative size", [](uint8_t *p, int32_t x, int32_t) {
        return ApplyGamma(p, x, -2, 2.0);
    }));
}

TEST(KernelPaths, ColorEffects) {
    ExpectAllPathsAgree(PointCases("ApplyPseudoColor", [](uint8_t *p, int32_t x, int32_t y) {
        return ApplyPseudoColor(p, x, y);
    }));
    ExpectAllPathsAgree(PointCases("KeepDominantChannel", [](uint8_t *p, int32_t x, int32_t y) {
        return KeepDominantChannel(p, x, y);
    }));
    ExpectAllPathsAgree(
        PointCases("KeepDominantChannel, height 0",
                   [](uint8_t *p, int32_t x, int32_t) { return KeepDominantChannel(p, x, 0); }));
    ExpectAllPathsAgree(
        {{"ApplyPseudoColor, every sum",
          {Input(EverySumImage())},
          [](const std::vector<uint8_t *> &b) { return ApplyPseudoColor(b[0], 766, 1); }}});
}

TEST(KernelPaths, ChannelMeansAndWhiteBalance) {
    std::vector<PathCase> cases;
    for (Size s : kSizes)
        for (auto &[imageName, bytes] : PointImages(s))
            for (int32_t simple : {0, 1, -4}) {
                cases.push_back({"ComputeChannelMeans simple " + std::to_string(simple) + " " +
                                     SizeName(s) + " " + imageName,
                                 {Input(bytes), Output(12)},
                                 [=](const std::vector<uint8_t *> &b) {
                                     return ComputeChannelMeans(b[0], s.width, s.height,
                                                                reinterpret_cast<int32_t *>(b[1]),
                                                                simple);
                                 }});
            }
    // Failing sizes write no means.
    cases.push_back({"ComputeChannelMeans width 0",
                     {Input(RandomBytes(64, 3)), Output(12)},
                     [](const std::vector<uint8_t *> &b) {
                         return ComputeChannelMeans(b[0], 0, 4, reinterpret_cast<int32_t *>(b[1]),
                                                    0);
                     }});
    ExpectAllPathsAgree(cases);
    ExpectAllPathsAgree(PointCases("AutoWhiteBalance", [](uint8_t *p, int32_t x, int32_t y) {
        return AutoWhiteBalance(p, x, y);
    }));
    ExpectAllPathsAgree(
        {{"AutoWhiteBalance, every sum",
          {Input(EverySumImage())},
          [](const std::vector<uint8_t *> &b) { return AutoWhiteBalance(b[0], 766, 1); }},
         {"AutoWhiteBalance, every sum in 2 rows",
          {Input(EverySumImage())},
          [](const std::vector<uint8_t *> &b) { return AutoWhiteBalance(b[0], 383, 2); }}});
}

// ---- colour spaces ----

// Pixels as a BGRA image, one per entry.
std::vector<uint8_t> PixelsOf(const std::vector<std::array<uint8_t, 3>> &rgb) {
    std::vector<uint8_t> bytes;
    for (size_t n = 0; n < rgb.size(); ++n)
        for (uint8_t b : {rgb[n][2], rgb[n][1], rgb[n][0], static_cast<uint8_t>(n * 37)})
            bytes.push_back(b);
    return bytes;
}

// Colours whose luma 301 R + 586 G + 113 B or red difference 600 R - (that sum), in
// thousandths, is a whole number (the estimate must hand them to the double
// arithmetic) or one thousandth off one (it must get them right itself), in two runs so
// that most groups hold only one kind. Every gray is among the whole ones.
std::vector<uint8_t> LumaBoundaryColours() {
    std::vector<std::array<uint8_t, 3>> whole, near;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                const int sum = 301 * r + 586 * g + 113 * b;
                const int luma = sum % 1000, difference = (600 * r - sum + 1000000) % 1000;
                const std::array<uint8_t, 3> colour = {uint8_t(r), uint8_t(g), uint8_t(b)};
                if (luma == 0 || difference == 0)
                    whole.push_back(colour);
                else if ((luma == 1 || luma == 999 || difference == 1 || difference == 999) &&
                         (r + g + b) % 3 == 0)
                    near.push_back(colour);
            }
    whole.insert(whole.end(), near.begin(), near.end());
    return PixelsOf(whole);
}

// Boundary colours at widths 1 to 9, so that each lands in every lane and tail.
std::vector<PathCase> LumaBoundaryCases(const std::string &name,
                                        Result (*call)(Image32 *, int32_t, int32_t),
                                        const std::vector<uint8_t> &colours) {
    const auto count = static_cast<int32_t>(colours.size() / 4);
    std::vector<PathCase> cases;
    for (int32_t width = 1; width <= 9; ++width) {
        std::vector<uint8_t> shifted(colours.begin() + (width - 1) * 4, colours.end());
        const int32_t height = (count - width + 1) / width;
        shifted.resize(static_cast<size_t>(width) * height * 4);
        cases.push_back(
            {name + " boundary colours " + std::to_string(width) + " wide",
             {Input(shifted)},
             [=](const std::vector<uint8_t *> &b) { return call(b[0], width, height); }});
    }
    return cases;
}

// (Y, U, V) colours for the inverse: those whose green value lies within 0.002 of a
// step 1 .. 255 (the estimate hands the closest to the double arithmetic and must get
// the others right), then every (Y, V) pair with U = Y for the red and blue clamps.
std::vector<uint8_t> InverseLumaBoundaryColours() {
    std::vector<std::array<uint8_t, 3>> yuv;
    for (int y = 0; y < 256; ++y)
        for (int u = 0; u < 256; ++u)
            for (int v = 0; v < 256; ++v) {
                const double green =
                    ((y - (v + y) * 0.6666667 * 0.301) - (u + y) * 0.113) * 1.70648464;
                if (green > 0.5 && green < 255.5 && std::fabs(green - std::round(green)) < 0.002)
                    yuv.push_back({uint8_t(y), uint8_t(u), uint8_t(v)});
            }
    for (int y = 0; y < 256; ++y)
        for (int v = 0; v < 256; ++v) yuv.push_back({uint8_t(y), uint8_t(y), uint8_t(v)});
    return PixelsOf(yuv);  // Y in the red slot, U in green, V in blue
}

TEST(KernelPaths, LumaConversions) {
    ExpectAllPathsAgree(InPlaceImageCases("ConvertRgbToYuv", ConvertRgbToYuv));
    ExpectAllPathsAgree(InPlaceImageCases("ConvertYuvToRgb", ConvertYuvToRgb));
    ExpectAllPathsAgree(
        LumaBoundaryCases("ConvertRgbToYuv", ConvertRgbToYuv, LumaBoundaryColours()));
    ExpectAllPathsAgree(
        LumaBoundaryCases("ConvertYuvToRgb", ConvertYuvToRgb, InverseLumaBoundaryColours()));
}

// Colours the certified RGB -> HSI must hand to the double arithmetic, or must not
// get wrong without it: every gray (the degenerate branches), the primaries and
// secondaries, and a sample of the hues near a truncation step and of the saturation
// ties, found with the kernels' own estimate.
std::vector<uint8_t> HsiBoundaryColours() {
    std::vector<std::array<uint8_t, 3>> rgb;
    for (int v = 0; v < 256; ++v) rgb.push_back({uint8_t(v), uint8_t(v), uint8_t(v)});
    for (int r : {0, 1, 254, 255})
        for (int g : {0, 1, 254, 255})
            for (int b : {0, 1, 254, 255}) rgb.push_back({uint8_t(r), uint8_t(g), uint8_t(b)});
    size_t nearHue = 0, ties = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; b += 3) {
                const HsiEstimate e = EstimateHsi(r, g, b);
                const bool keep = (e.hueNearBoundary && nearHue++ % 2 == 0) ||
                                  (e.saturationTie && ties++ % 97 == 0);
                if (keep) rgb.push_back({uint8_t(r), uint8_t(g), uint8_t(b)});
            }
    return PixelsOf(rgb);
}

// Every width from 1 to 17 of the boundary colours, so that each lands in every lane
// and in the scalar tails.
std::vector<PathCase> HsiBoundaryCases() {
    const std::vector<uint8_t> colours = HsiBoundaryColours();
    const auto count = static_cast<int32_t>(colours.size() / 4);
    std::vector<PathCase> cases;
    for (int32_t shift = 0; shift < 17; ++shift) {
        std::vector<uint8_t> rotated(colours.begin() + shift * 4, colours.end());
        rotated.insert(rotated.end(), colours.begin(), colours.begin() + shift * 4);
        const int32_t width = shift + 1;
        const int32_t height = count / width;
        rotated.resize(static_cast<size_t>(width) * height * 4);
        cases.push_back({"ConvertRgbToHsi boundary colours " + std::to_string(width) + " wide",
                         {Input(rotated)},
                         [=](const std::vector<uint8_t *> &b) {
                             return ConvertRgbToHsi(b[0], width, height);
                         }});
    }
    return cases;
}

// The pixel export on each pixel of an image, into a separate output.
std::vector<PathCase> PixelExportCases(const std::string &name,
                                       Result (*call)(const uint8_t *, uint8_t *),
                                       std::vector<uint8_t> pixels) {
    const size_t bytes = pixels.size();
    return {{name + " per pixel",
             {Input(std::move(pixels)), Output(bytes)},
             [=](const std::vector<uint8_t *> &b) {
                 Result all = 1;
                 for (size_t i = 0; i < bytes; i += 4) all &= call(b[0] + i, b[1] + i);
                 return all;
             }}};
}

TEST(KernelPaths, HsiConversions) {
    ExpectAllPathsAgree(InPlaceImageCases("ConvertRgbToHsi", ConvertRgbToHsi));
    ExpectAllPathsAgree(InPlaceImageCases("ConvertHsiToRgb", ConvertHsiToRgb));
    ExpectAllPathsAgree(HsiBoundaryCases());
    ExpectAllPathsAgree(
        PixelExportCases("ConvertRgbPixelToHsi", ConvertRgbPixelToHsi, HsiBoundaryColours()));
    ExpectAllPathsAgree(
        PixelExportCases("ConvertHsiPixelToRgb", ConvertHsiPixelToRgb, RandomBytes(4 * 4096, 11)));
    // Failed checks and the unchecked empty sizes.
    std::vector<PathCase> arguments;
    for (Size s : {Size{0, 3}, Size{3, 0}, Size{-2, 5}})
        for (auto call : {ConvertRgbToHsi, ConvertHsiToRgb})
            arguments.push_back(
                {"empty " + SizeName(s),
                 {Input(RandomBytes(64, 3))},
                 [=](const std::vector<uint8_t *> &b) { return call(b[0], s.width, s.height); }});
    ExpectAllPathsAgree(arguments);
}

// The hue estimate over its whole input domain, the pairs (2R - G - B, G - B), against
// a long-double reference: the measured bound the filter relies on.
TEST(KernelPaths, HueEstimateStaysWithinItsBound) {
    const long double pi = 3.141592653589793238462643383279502884L;
    float worst = 0.0f;
    for (int across = -255; across <= 255; ++across)
        for (int greenOverBlue = -255; greenOverBlue <= 255; ++greenOverBlue) {
            // A colour with R - B = across and G - B = greenOverBlue, if there is one.
            const int blue = std::max(0, -std::min(across, greenOverBlue));
            const int red = blue + across, green = blue + greenOverBlue;
            if (red > 255 || green > 255 || (across == 0 && greenOverBlue == 0)) continue;
            const long double theta =
                std::atan2(std::sqrt(3.0L) * std::abs(greenOverBlue),
                           static_cast<long double>(2 * across - greenOverBlue));
            long double hue = theta * 120.0L / pi;
            if (greenOverBlue < 0) hue = 240.0L - hue;
            const auto error = static_cast<float>(
                std::fabs(static_cast<long double>(HueEstimate(red, green, blue)) - (hue + 0.5L)));
            worst = std::max(worst, error);
        }
    EXPECT_LE(worst, kHueEstimateError);
    EXPECT_GT(kHueMargin, kHueEstimateError + 1e-11f);
}

// ---- histograms ----

TEST(KernelPaths, Histograms) {
    std::vector<PathCase> cases;
    for (Size s : kSizes)
        for (auto &[imageName, bytes] : PointImages(s))
            for (int32_t channel : {-1, 0, 1, 2, 3, 4})
                cases.push_back({"ComputeHistogram channel " + std::to_string(channel) + " " +
                                     SizeName(s) + " " + imageName,
                                 {Input(bytes), Output(1024)},
                                 [=](const std::vector<uint8_t *> &b) {
                                     return ComputeHistogram(b[0], s.width, s.height,
                                                             reinterpret_cast<int32_t *>(b[1]),
                                                             channel);
                                 }});
    // The gray levels' fast estimate steps aside near every truncation step: colours
    // whose weighted sums are whole or within 0.001 of it, in every lane.
    for (PathCase &c : GrayBoundaryCases(
             "ComputeHistogram gray",
             [](const std::vector<uint8_t *> &b, int32_t width, int32_t height) {
                 return ComputeHistogram(b[0], width, height, reinterpret_cast<int32_t *>(b[1]), 0);
             },
             1024))
        cases.push_back(std::move(c));
    ExpectAllPathsAgree(cases);
    ExpectAllPathsAgree(PointCases("EqualizeHistogramRgb", [](uint8_t *p, int32_t x, int32_t y) {
        return EqualizeHistogramRgb(p, x, y);
    }));
}

TEST(KernelPaths, OpenCvToneOperations) {
    ExpectAllPathsAgree(PointCases("EqualizeLuminance", [](uint8_t *p, int32_t x, int32_t y) {
        return EqualizeLuminance(p, x, y);
    }));
    ExpectAllPathsAgree(PointCases("SharpenUnsharpMask", [](uint8_t *p, int32_t x, int32_t y) {
        return SharpenUnsharpMask(p, x, y);
    }));
    ExpectAllPathsAgree(
        PointCases("SharpenUnsharpMask, width 0",
                   [](uint8_t *p, int32_t, int32_t y) { return SharpenUnsharpMask(p, 0, y); }));
}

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

// Mean windows of 255 x 257 = 65535 elements, the largest count of the vector scan,
// over a flat image with one element lowered by 1 per lane: each window sum is then
// a multiple of the count or one below it, the quotient nearest to a whole number
// that the scan can meet. A 257 x 257 window (beyond the vector scan) too.
std::vector<PathCase> MeanBoundaryCases() {
    std::vector<PathCase> cases;
    const Size s = {259, 261};
    std::vector<uint8_t> image = PatternBytes(s, 4, Pattern::kFlat);
    const size_t centre = (static_cast<size_t>(s.height / 2) * s.width + s.width / 2) * 4;
    for (size_t c = 0; c < 4; ++c) image[centre + c] = static_cast<uint8_t>(image[centre + c] - 1);
    for (WindowSize w : {WindowSize{255, 257}, WindowSize{257, 257}})
        cases.push_back({"MeanFilter32 one lowered element, window " + std::to_string(w.width) +
                             "x" + std::to_string(w.height),
                         {Input(image)},
                         [=](const std::vector<uint8_t *> &b) {
                             return MeanFilter32(b[0], s.width, s.height, w.width, w.height);
                         }});
    return cases;
}

TEST(KernelPaths, MedianAndMeanFilters) {
    ExpectAllPathsAgree(MeanBoundaryCases());
    ExpectAllPathsAgree(WindowFilterCases("MedianFilter32", MedianFilter32, 4));
    ExpectAllPathsAgree(WindowFilterCases("MedianFilterGray", MedianFilterGray, 1));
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
    const std::vector<uint8_t> bytes = RandomBytes(static_cast<size_t>(rows * columns), seed);
    std::vector<double> weights;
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
    // tall, where double kernels read rows converted once.
    std::vector<Size> sizes = kSizes;
    for (Size extra : std::vector<Size>{{200, 9}, {40, 24}, {37, 41}, {21, 72}})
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
                                        {301, 41}})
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
};

// ResizeBilinear's sums leave int32 past D = (W - 1) * (H - 1) = 8,405,024, where the
// fast kernel changes its arithmetic: a destination just past it.
const Resampling kWideSumResampling = {{7, 5}, {2901, 2901}};

std::vector<PathCase> ResizeBilinearCases() {
    std::vector<PathCase> cases;
    std::vector<Resampling> resamplings = kResamplings;
    resamplings.push_back(kWideSumResampling);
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

// ---- pixel formats ----

// Demosaicing takes even sizes; odd ones fail alike on every path.
std::vector<PathCase> DemosaicCases() {
    const Size sizes[] = {{2, 2},  {2, 6},  {8, 2},   {16, 4},  {18, 6}, {34, 4},
                          {36, 8}, {64, 6}, {66, 10}, {98, 12}, {15, 4}, {16, 5}};
    std::vector<PathCase> cases;
    for (Size s : sizes)
        for (Pattern p : kPatterns)
            cases.push_back(
                {Named({"DemosaicBayer", SizeName(s), PatternName(p)}),
                 {Input(PatternBytes(s, 1, p)), Input(PatternBytes(s, 4, Pattern::kRandom, 11))},
                 [=](const std::vector<uint8_t *> &b) {
                     return DemosaicBayer(b[0], s.width, s.height, b[1]);
                 }});
    return cases;
}

TEST(KernelPaths, Demosaic) { ExpectAllPathsAgree(DemosaicCases()); }

// Bytes of a packed row of `width` pixels of `bits` each, padded to 4.
size_t PackedRowBytes(int32_t width, int32_t bits) {
    const size_t used = (static_cast<size_t>(width) * static_cast<size_t>(bits) + 7) / 8;
    return (used + 3) & ~size_t{3};
}

std::vector<PathCase> PixelFormatCases() {
    std::vector<PathCase> cases;
    const std::vector<uint8_t> palette = RandomBytes(256 * 4, 21);
    for (Size s : kSizes) {
        for (int32_t bits : {1, 2, 4, 8, 16, 24, 32, 12}) {
            // 16-bit rows carry no padding; the others are padded to 4 bytes.
            const size_t sourceBytes = bits == 16   ? Bytes(s, 2)
                                       : bits == 12 ? 16
                                                    : PackedRowBytes(s.width, bits) * s.height;
            cases.push_back(
                {Named({"ConvertDibTo32", SizeName(s), std::to_string(bits)}),
                 {Input(RandomBytes(sourceBytes, 22)), Input(palette), Output(Bytes(s, 4))},
                 [=](const std::vector<uint8_t *> &b) {
                     return ConvertDibTo32(b[0], reinterpret_cast<uint32_t *>(b[1]), s.width,
                                           s.height, bits, b[2]);
                 }});
        }
        // Packing onto the source itself: writes stay behind the reads on every path.
        cases.push_back({Named({"Convert32To24 in place", SizeName(s)}),
                         {Input(RandomBytes(Bytes(s, 4), 25))},
                         [=](const std::vector<uint8_t *> &b) {
                             return Convert32To24(b[0], s.width, s.height, b[0]);
                         }});
        cases.push_back(
            {Named({"Convert32To24", SizeName(s)}),
             {Input(RandomBytes(Bytes(s, 4), 23)), Output(PackedRowBytes(s.width, 24) * s.height)},
             [=](const std::vector<uint8_t *> &b) {
                 return Convert32To24(b[0], s.width, s.height, b[1]);
             }});
        for (int32_t type = 0; type <= 4; ++type)
            cases.push_back({Named({"ExtractChannel", SizeName(s), std::to_string(type)}),
                             {Input(RandomBytes(Bytes(s, 4), 24)), Output(Bytes(s, 1))},
                             [=](const std::vector<uint8_t *> &b) {
                                 return ExtractChannel(b[0], s.width, s.height, type, b[1]);
                             }});
    }
    // Every 16-bit value once, in rows whose widths put each in every vector lane.
    std::vector<uint8_t> values;
    for (uint32_t v = 0; v < 65536; ++v)
        values.insert(values.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    for (int32_t width : {4096, 4095, 17})
        cases.push_back({Named({"Convert16To32 every value", std::to_string(width), "wide"}),
                         {Input(values), Output(Bytes({width, 65536 / width}, 4))},
                         [=](const std::vector<uint8_t *> &b) {
                             return Convert16To32(b[0], width, 65536 / width, b[1]);
                         }});
    return cases;
}

TEST(KernelPaths, PixelFormats) { ExpectAllPathsAgree(PixelFormatCases()); }

// ---- analysis ----

// Binary images: bytes of 0 and 255 only (blocks, and random ones), and images with
// other values too, which erosion changes as well.
std::vector<uint8_t> BinaryBytes(Size s, size_t channels, uint32_t seed) {
    std::vector<uint8_t> bytes = RandomBytes(Bytes(s, channels), seed);
    for (uint8_t &b : bytes) b = b < 96 ? 0 : 255;
    return bytes;
}

std::vector<PathCase> MorphBinaryCases() {
    std::vector<PathCase> cases;
    for (Size s : kSizes)
        for (int32_t mode : {0, 1})
            for (int image = 0; image < 3; ++image) {
                std::vector<uint8_t> bytes = image == 0   ? PatternBytes(s, 1, Pattern::kBlocks)
                                             : image == 1 ? BinaryBytes(s, 1, 5)
                                                          : RandomBytes(Bytes(s, 1), 6);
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
    for (Size s : kSizes)
        for (int32_t mode : {0, 1, -3})
            cases.push_back({Named({"MorphChannels", SizeName(s), "mode", std::to_string(mode)}),
                             {Input(BinaryBytes(s, 4, 8))},
                             [=](const std::vector<uint8_t *> &b) {
                                 // Red keyed 255 and filled 0, green keyed 0, blue 255
                                 // filled 9.
                                 return MorphChannels(b[0], s.width, s.height, 0xFF00FFu, 0x09FF00u,
                                                      mode);
                             }});
    return cases;
}

std::vector<PathCase> SobelCases() {
    std::vector<PathCase> cases;
    for (Size s : kSizes)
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

// Canny: sizes around its five-pixel frame, one row wider than the seed search's
// chunk, and threshold settings from no edges to all candidates (and the failing
// ratio order, which leaves the candidate map).
std::vector<PathCase> CannyCases() {
    struct Setting {
        int32_t floor;
        double high, low;
    };
    const Size sizes[] = {{10, 40}, {11, 11}, {12, 40}, {40, 12}, {73, 23}, {130, 37}, {4200, 13}};
    const Setting settings[] = {
        {32, 0.7, 0.4}, {0, 0.0, 0.0}, {0, 1.0, 0.4}, {0, 0.7, 0.8}, {5000, 0.7, 0.4}};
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

TEST(KernelPaths, Morphology) {
    ExpectAllPathsAgree(MorphBinaryCases());
    ExpectAllPathsAgree(MorphChannelsCases());
}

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
    cases.push_back(
        HoughCase("empty", {30, 20}, std::vector<int32_t>(600, 0), {.name = "defaults"}));
    cases.push_back(
        HoughCase("full", {30, 20}, std::vector<int32_t>(600, 1), {.name = "defaults"}));
    cases.push_back(
        HoughCase("width 1", {1, 20}, std::vector<int32_t>(20, 1), {.name = "defaults"}));
    // A band of more pixels than one vote batch holds.
    cases.push_back(HoughCase("dense", {128, 100}, std::vector<int32_t>(12800, 1),
                              {.name = "defaults", .capacity = 3}));
    ExpectAllPathsAgree(cases);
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

}  // namespace
}  // namespace velmora
