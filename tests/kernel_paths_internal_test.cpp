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
#include <limits>
#include <functional>
#include <string>
#include <vector>

#include "color/hsi_certified.h"
#include "frame/cpu.h"
#include "velmora.h"

namespace velmora {
namespace {

// ---- buffers with guard zones ----

constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuardByte = 0xE7;
constexpr uint8_t kOutputFills[] = {0x5A, 0xC3};

// One argument buffer: `initial` for inputs and in-place images; an output buffer
// (`output` set) starts filled with the run's fill byte instead.
struct Buffer {
    std::vector<uint8_t> initial;
    bool output = false;
};

Buffer Input(std::vector<uint8_t> bytes) { return {std::move(bytes), false}; }
[[maybe_unused]] Buffer Output(size_t bytes) { return {std::vector<uint8_t>(bytes), true}; }

// A buffer as the call sees it: the bytes between two guard zones.
struct GuardedBytes {
    std::vector<uint8_t> storage;
    uint8_t *data() { return storage.data() + kGuardBytes; }
};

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
    std::vector<GuardedBytes> buffers(c.buffers.size());
    std::vector<uint8_t *> pointers;
    for (size_t i = 0; i < c.buffers.size(); ++i) {
        const Buffer &b = c.buffers[i];
        buffers[i].storage.assign(b.initial.size() + 2 * kGuardBytes, kGuardByte);
        if (b.output)
            std::memset(buffers[i].data(), fill, b.initial.size());
        else
            std::memcpy(buffers[i].data(), b.initial.data(), b.initial.size());
        pointers.push_back(buffers[i].data());
    }
    SetKernelLevelCap(level);
    Outcome outcome;
    outcome.result = c.call(pointers);
    SetKernelLevelCap(KernelLevel::kAvx2);
    for (GuardedBytes &b : buffers) outcome.buffers.push_back(std::move(b.storage));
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
                return "buffer " + std::to_string(i) + " byte " + std::to_string(offset) +
                       ": " + std::to_string(a[k]) + " vs " + std::to_string(b[k]);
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

struct Size {
    int32_t width;
    int32_t height;
};

// 1 x 1, a single row and column, widths around each vector width, and an odd size
// off a larger one.
const std::vector<Size> kSizes = {{1, 1},  {1, 9},  {23, 1}, {15, 5}, {16, 4}, {17, 3},
                                  {31, 3}, {32, 2}, {33, 4}, {63, 2}, {64, 3}, {65, 2},
                                  {73, 23}};

std::string SizeName(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

size_t Bytes(Size s, size_t bytesPerElement) {
    return static_cast<size_t>(s.width) * static_cast<size_t>(s.height) * bytesPerElement;
}

// Pseudo-random bytes (any value, seeded).
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed * 2654435761u + 1u;
    for (uint8_t &b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// Structured images: a ramp along the row, 8 x 8 blocks of 0 and 255, one flat value.
enum class Pattern { kRandom, kRamp, kBlocks, kFlat };
const Pattern kPatterns[] = {Pattern::kRandom, Pattern::kRamp, Pattern::kBlocks, Pattern::kFlat};

std::vector<uint8_t> PatternBytes(Size s, size_t channels, Pattern pattern, uint32_t seed = 7) {
    if (pattern == Pattern::kRandom) return RandomBytes(Bytes(s, channels), seed);
    std::vector<uint8_t> bytes(Bytes(s, channels));
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x)
            for (size_t c = 0; c < channels; ++c) {
                uint8_t v = 0;
                if (pattern == Pattern::kRamp) v = static_cast<uint8_t>(x * 7 + y * 3 + c * 50);
                if (pattern == Pattern::kBlocks) v = ((x / 8 + y / 8) % 2) ? 255 : 0;
                if (pattern == Pattern::kFlat) v = static_cast<uint8_t>(131 + c);
                bytes[(static_cast<size_t>(y) * s.width + x) * channels + c] = v;
            }
    return bytes;
}

const char *PatternName(Pattern p) {
    switch (p) {
        case Pattern::kRandom: return "random";
        case Pattern::kRamp: return "ramp";
        case Pattern::kBlocks: return "blocks";
        case Pattern::kFlat: return "flat";
    }
    return "";
}

// Cases of an in-place Image32 export without parameters, over every size and pattern.
std::vector<PathCase> InPlaceImageCases(const std::string &name,
                                        Result (*call)(Image32 *, int32_t, int32_t)) {
    std::vector<PathCase> cases;
    for (Size s : kSizes)
        for (Pattern p : kPatterns)
            cases.push_back({name + " " + SizeName(s) + " " + PatternName(p),
                             {Input(PatternBytes(s, 4, p))},
                             [=](const std::vector<uint8_t *> &b) {
                                 return call(b[0], s.width, s.height);
                             }});
    return cases;
}

// ---- point operations ----

// ---- colour spaces ----

TEST(KernelPaths, LumaConversions) {
    ExpectAllPathsAgree(InPlaceImageCases("ConvertRgbToYuv", ConvertRgbToYuv));
    ExpectAllPathsAgree(InPlaceImageCases("ConvertYuvToRgb", ConvertYuvToRgb));
}

// Pixels as a BGRA image, one per entry.
std::vector<uint8_t> PixelsOf(const std::vector<std::array<uint8_t, 3>> &rgb) {
    std::vector<uint8_t> bytes;
    for (size_t n = 0; n < rgb.size(); ++n)
        for (uint8_t b : {rgb[n][2], rgb[n][1], rgb[n][0], static_cast<uint8_t>(n * 37)})
            bytes.push_back(b);
    return bytes;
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
    return {{name + " per pixel", {Input(std::move(pixels)), Output(bytes)},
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
    ExpectAllPathsAgree(PixelExportCases("ConvertRgbPixelToHsi", ConvertRgbPixelToHsi,
                                         HsiBoundaryColours()));
    ExpectAllPathsAgree(PixelExportCases("ConvertHsiPixelToRgb", ConvertHsiPixelToRgb,
                                         RandomBytes(4 * 4096, 11)));
    // Failed checks and the unchecked empty sizes.
    std::vector<PathCase> arguments;
    for (auto [w, h] : {std::pair{0, 3}, {3, 0}, {-2, 5}})
        for (auto call : {ConvertRgbToHsi, ConvertHsiToRgb})
            arguments.push_back({"empty " + std::to_string(w) + "x" + std::to_string(h),
                                 {Input(RandomBytes(64, 3))},
                                 [=](const std::vector<uint8_t *> &b) { return call(b[0], w, h); }});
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
            const long double theta = std::atan2(std::sqrt(3.0L) * std::abs(greenOverBlue),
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

// ---- filters ----

// ---- geometry ----

// ---- pixel formats ----

// ---- analysis ----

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
                                        reinterpret_cast<int32_t *>(b[2]), p.reserved,
                                        p.tolerance, p.angleStart, p.angleEnd, p.angleCount,
                                        p.rhoMin, p.rhoMax, p.rhoBins, p.threshold);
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
        {.name = "odd start", .tolerance = 5.0, .angleStart = 0.3, .angleEnd = 2.9, .angleCount = 37},
        {.name = "reversed angles", .angleStart = 3.0, .angleEnd = 0.5, .angleCount = 13},
        {.name = "one angle", .angleStart = 0.0, .angleEnd = 0.0, .angleCount = 1},
        // Ranges where rows 12 and 47 vote at angle 0 (rho = y) on an exact integer
        // bin edge that the estimate misses by an ulp: it must leave them to the exact
        // quotient.
        {.name = "tie bins", .angleEnd = pi / 2, .angleCount = 2, .rhoMin = -40.5, .rhoMax = 50.5,
         .rhoBins = 13},
        {.name = "tie bins 27", .angleEnd = pi / 2, .angleCount = 2, .rhoMin = -40.5,
         .rhoMax = 64.5, .rhoBins = 27},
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
            cases.push_back(HoughCase("angles " + std::to_string(lines) + "/" + std::to_string(seed),
                                      {97, 61}, HoughPlane({97, 61}, lines, seed),
                                      {.name = "defaults", .capacity = 12, .tolerance = 2.0}));
    std::vector<int32_t> tieRows(64 * 50, 0);
    for (int32_t x = 0; x < 64; ++x) tieRows[12 * 64 + x] = tieRows[47 * 64 + x] = 1;
    for (const HoughParams &p : HoughParameterRanges())
        if (p.name.starts_with("tie bins")) cases.push_back(HoughCase("rows 12, 47", {64, 50}, tieRows, p));
    cases.push_back(HoughCase("empty", {30, 20}, std::vector<int32_t>(600, 0), {.name = "defaults"}));
    cases.push_back(HoughCase("full", {30, 20}, std::vector<int32_t>(600, 1), {.name = "defaults"}));
    cases.push_back(HoughCase("width 1", {1, 20}, std::vector<int32_t>(20, 1), {.name = "defaults"}));
    // A band of more pixels than one vote batch holds.
    cases.push_back(HoughCase("dense", {128, 100}, std::vector<int32_t>(12800, 1),
                              {.name = "defaults", .capacity = 3}));
    ExpectAllPathsAgree(cases);
}

}  // namespace
}  // namespace velmora
