// The driver of the differential kernel tests (kernel_paths_*_internal_test.cpp):
// each case runs once at every kernel level this machine has, twice per level with the
// output buffers pre-filled differently (so a byte one path writes and another leaves
// shows), and all of them must give the plain path's result code, bytes and untouched
// guard zones. Also the images and case builders that several groups share.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "frame/cpu.h"
#include "support/kit.h"
#include "velmora.h"

namespace velmora::test {

// ---- buffers with guard zones ----

inline constexpr uint8_t kOutputFills[] = {0x5A, 0xC3};

// One argument buffer: `initial` for inputs and in-place images; an output buffer
// (`output` set) starts filled with the run's fill byte instead.
struct Buffer {
    std::vector<uint8_t> initial;
    bool output = false;
};

inline Buffer Input(std::vector<uint8_t> bytes) { return {std::move(bytes), false}; }
inline Buffer Output(size_t bytes) { return {std::vector<uint8_t>(bytes), true}; }

struct PathCase {
    std::string name;
    std::vector<Buffer> buffers;
    std::function<Result(const std::vector<uint8_t *> &)> call;
};

struct Outcome {
    Result result = 0;
    std::vector<std::vector<uint8_t>> buffers;  // guard zones included
};

inline Outcome RunAt(const PathCase &c, KernelLevel level, uint8_t fill) {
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
inline std::string Difference(const Outcome &plain, const Outcome &fast) {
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

inline void ExpectAllPathsAgree(const std::vector<PathCase> &cases) {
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

inline const std::vector<Size> &kSizes = SizeMatrix();

// Words joined by spaces (appended one by one: GCC 12 warns falsely on chains of +).
inline std::string Named(std::initializer_list<std::string> words) {
    std::string name;
    for (const std::string &w : words) {
        if (&w != words.begin()) name += ' ';
        name += w;
    }
    return name;
}

inline size_t Bytes(Size s, size_t bytesPerElement) { return ByteCount(s, bytesPerElement); }

// Cases of an in-place Image32 export without parameters, over every size and pattern.
inline std::vector<PathCase> InPlaceImageCases(const std::string &name,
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

// ---- images of the point operations ----

// Colour images for the point operations: the shared patterns, and one whose bytes
// come from a few values (0, 1, 127, 128, 254, 255) so that equal channels, ties for
// the largest channel and the ends of every range are frequent.
inline std::vector<uint8_t> FewValuesImage(Size s, uint32_t seed) {
    static constexpr uint8_t kValues[] = {0, 1, 127, 128, 254, 255};
    std::vector<uint8_t> bytes = RandomBytes(Bytes(s, 4), seed);
    for (uint8_t &b : bytes) b = kValues[b % 6];
    return bytes;
}

// Every image of the point operations at size s: the patterns, the few-values image,
// and a random image whose alpha is never 1 (no selection marker) next to one whose
// alpha is 1 on about half of the pixels.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> PointImages(Size s) {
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

// Colours whose default gray 301 R + 586 G + 113 B, in thousandths, is a whole number
// (the estimate must hand them to the double sum) or one thousandth off one (it must
// get them right itself), the two kinds in separate runs; every neutral gray is whole.
inline std::vector<uint8_t> GrayBoundaryImage() {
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

// Every colour, all 2^24 of them (alpha from the position), in four images of 2^22
// pixels, block 0 to 3 holding reds from 64 * block: every colour whose estimated gray
// lies near a step is among them.
inline std::vector<uint8_t> EveryColourImage(int32_t block) {
    constexpr int32_t kPixels = 1 << 22;
    std::vector<uint8_t> bytes(static_cast<size_t>(kPixels) * 4);
    for (int32_t n = 0; n < kPixels; ++n) {
        uint8_t *p = &bytes[static_cast<size_t>(n) * 4];
        p[0] = static_cast<uint8_t>(n);
        p[1] = static_cast<uint8_t>(n >> 8);
        p[2] = static_cast<uint8_t>(block * 64 + (n >> 16));
        p[3] = static_cast<uint8_t>(n * 7);
    }
    return bytes;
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

}  // namespace velmora::test
