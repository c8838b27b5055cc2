// Every fast kernel against the plain one: each case runs once at every kernel level
// this machine has, twice per level with the output buffers pre-filled differently
// (so a byte one path writes and another leaves shows), and all of them must give the
// plain path's result code, bytes and untouched guard zones.
//
// Add a computation by adding a generator of cases to its group below; the driver at
// the end is shared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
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

// Words joined by spaces (appended one by one: GCC 12 warns falsely on chains of +).
std::string Named(std::initializer_list<std::string> words) {
    std::string name;
    for (const std::string &w : words) {
        if (&w != words.begin()) name += ' ';
        name += w;
    }
    return name;
}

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

// ---- geometry ----

// Source and destination sizes: reductions, enlargements by less and by more than
// two (pull-backs of several columns), sides of 1 and 2, and a wide destination
// that takes more than one strip of columns.
struct Resampling {
    Size from;
    Size to;
};
const std::vector<Resampling> kResamplings = {
    {{4, 4}, {2, 2}},   {{6, 6}, {8, 8}},     {{2, 2}, {14, 14}},  {{10, 8}, {23, 17}},
    {{73, 23}, {31, 9}}, {{17, 3}, {65, 5}},  {{3, 2}, {100, 7}},  {{9, 9}, {1, 1}},
    {{5, 1}, {1, 7}},   {{64, 3}, {1100, 3}}, {{33, 4}, {33, 4}},  {{2, 5}, {16, 2}},
    {{700, 3}, {2100, 4}}, {{1, 5}, {7, 3}},     {{6, 1}, {9, 4}},
};

std::vector<PathCase> ResizeBilinearCases() {
    std::vector<PathCase> cases;
    for (const Resampling r : kResamplings)
        for (Pattern p : {Pattern::kRandom, Pattern::kBlocks}) {
            // A side of 1 is raised to 2, and the destination must hold that.
            const Size raised{std::max(r.to.width, 2), std::max(r.to.height, 2)};
            cases.push_back({Named({"ResizeBilinear", SizeName(r.from), "to", SizeName(r.to),
                                    PatternName(p)}),
                             {Input(PatternBytes(r.from, 4, p)), Output(Bytes(raised, 4))},
                             [=](const std::vector<uint8_t *> &b) {
                                 return ResizeBilinear(b[0], r.from.width, r.from.height, b[1],
                                                       r.to.width, r.to.height);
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
                                 const ResizeRect box = rect.empty()
                                                            ? ResizeRect{}
                                                            : ResizeRect{rect[0], rect[1],
                                                                         rect[2], rect[3]};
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
    const Size sizes[] = {{2, 2}, {2, 6}, {8, 2}, {16, 4}, {18, 6}, {34, 4}, {36, 8},
                          {64, 6}, {66, 10}, {98, 12}, {15, 4}, {16, 5}};
    std::vector<PathCase> cases;
    for (Size s : sizes)
        for (Pattern p : kPatterns)
            cases.push_back({Named({"DemosaicBayer", SizeName(s), PatternName(p)}),
                             {Input(PatternBytes(s, 1, p)),
                              Input(PatternBytes(s, 4, Pattern::kRandom, 11))},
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
            const size_t sourceBytes = bits == 16 ? Bytes(s, 2)
                                       : bits == 12
                                           ? 16
                                           : PackedRowBytes(s.width, bits) * s.height;
            cases.push_back({Named({"ConvertDibTo32", SizeName(s), std::to_string(bits)}),
                             {Input(RandomBytes(sourceBytes, 22)), Input(palette),
                              Output(Bytes(s, 4))},
                             [=](const std::vector<uint8_t *> &b) {
                                 return ConvertDibTo32(b[0], reinterpret_cast<uint32_t *>(b[1]),
                                                       s.width, s.height, bits, b[2]);
                             }});
        }
        cases.push_back({Named({"Convert32To24", SizeName(s)}),
                         {Input(RandomBytes(Bytes(s, 4), 23)),
                          Output(PackedRowBytes(s.width, 24) * s.height)},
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
                                 return MorphChannels(b[0], s.width, s.height, 0xFF00FFu,
                                                      0x09FF00u, mode);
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
    const Setting settings[] = {{32, 0.7, 0.4}, {0, 0.0, 0.0}, {0, 1.0, 0.4},
                                {0, 0.7, 0.8},  {5000, 0.7, 0.4}};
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

}  // namespace
}  // namespace velmora
