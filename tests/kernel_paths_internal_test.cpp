// Every fast kernel against the plain one: each case runs once at every kernel level
// this machine has, twice per level with the output buffers pre-filled differently
// (so a byte one path writes and another leaves shows), and all of them must give the
// plain path's result code, bytes and untouched guard zones.
//
// Add a computation by adding a generator of cases to its group below; the driver at
// the end is shared.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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

// ---- histograms ----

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
    {1, 1}, {1, 3}, {3, 1},  {3, 3},   {5, 5},  {7, 7}, {9, 9}, {15, 15}, {5, 3}, {3, 7},
    {7, 1}, {1, 7}, {15, 3}, {3, 5},   {9, 5},  {5, 9}, {7, 9}, {11, 11}, {2, 3}, {3, 2},
    {17, 3}, {3, 23}};

// Sizes around the window sizes, and rows longer than the blocks of the network
// scan for both element sizes.
const std::vector<Size> kWindowImageSizes = {{2, 2},  {3, 3},   {4, 4},   {4, 9},  {8, 5},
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
                         {Input(image)}, [=](const std::vector<uint8_t *> &b) {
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

// ---- geometry ----

// ---- pixel formats ----

// ---- analysis ----

}  // namespace
}  // namespace velmora
