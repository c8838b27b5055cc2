// The automatic levels are the support library's choice: with a support library whose
// level method is another one (support/swapped_tharnic.cpp, linked ahead of the real
// one), every path of BinarizeAuto, ThresholdGrayAuto and the automatic
// ComputeChannelMeans must give the levels of that method over the arrays the literal
// steps build, with one call per export.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/cpu.h"
#include "support/images.h"
#include "support/swapped_levels.h"
#include "tharnic.h"
#include "velmora.h"

namespace velmora {
namespace {

using test::SwappedLevel;

struct Size {
    int32_t width, height;
};
// A single pixel, and counts that leave a partial group at every vector width.
constexpr Size kSizes[] = {{1, 1}, {37, 5}, {67, 9}};

// Counts from 0 up to the detected level, so a machine runs just the levels it has. This relies on
// the KernelLevel values being consecutive from 0.
std::vector<KernelLevel> Levels() {
    std::vector<KernelLevel> levels;
    for (int l = 0; l <= static_cast<int>(DetectedKernelLevel()); ++l)
        levels.push_back(static_cast<KernelLevel>(l));
    return levels;
}

std::string Name(Size s, KernelLevel level) {
    return std::to_string(s.width) + "x" + std::to_string(s.height) + " at " +
           KernelLevelName(level);
}

// Runs call with the kernel level capped, and checks the calls the support library saw.
template <class Call>
void RunAt(KernelLevel level, int32_t count, int bytesCalls, int intsCalls, Call call) {
    // The support library's counters live across calls, so they are cleared right before the call;
    // what is read below then belongs to this call alone.
    SwappedTharnicReset();
    SetKernelLevelCap(level);
    call();
    // The cap outlives the call, so it is set to kAvx2 again before the next reference computation
    // or test.
    SetKernelLevelCap(KernelLevel::kAvx2);
    const test::SwappedCalls calls = SwappedTharnicCalls();
    EXPECT_EQ(calls.bytesCalls, bytesCalls);
    EXPECT_EQ(calls.intsCalls, intsCalls);
    // When no call is expected, lastCount stays 0 from the reset and would not match count, so it
    // is compared only when one is.
    if (bytesCalls + intsCalls > 0) {
        EXPECT_EQ(calls.lastCount, count);
    }
}

// The other tests mean something only if the swapped entries were linked in. The counters start at
// zero and this test comes first, so it needs no reset.
TEST(SwappedTharnic, IsTheOneTheLibraryCalls) {
    const uint8_t bytes[] = {1, 2, 3};
    ASSERT_EQ(TharnicThresholdBytes(bytes, 3), SwappedLevel(bytes, 3));
    ASSERT_EQ(SwappedTharnicCalls().bytesCalls, 1);
}

TEST(SwappedTharnic, ThresholdGrayAutoFollowsItsLevel) {
    for (const Size s : kSizes) {
        const int32_t count = s.width * s.height;
        const std::vector<uint8_t> input = test::PatternImage(s.width, s.height, 1, 3);
        const int level = SwappedLevel(input.data(), count);
        std::vector<uint8_t> expected(input);
        // A value equal to the level goes to the upper side: with level 100, 99 becomes 10 and 100
        // becomes 250.
        for (uint8_t &v : expected) v = v < level ? 10 : 250;
        for (const KernelLevel kernels : Levels()) {
            // The call writes in place, so each kernel level gets a fresh copy of the input.
            std::vector<uint8_t> image(input);
            RunAt(kernels, count, 1, 0, [&] {
                EXPECT_EQ(ThresholdGrayAuto(image.data(), s.width, s.height, 10, 250), 1);
            });
            EXPECT_EQ(image, expected) << Name(s, kernels);
        }
    }
}

TEST(SwappedTharnic, BinarizeAutoFollowsItsLevelOfTheGrayPlane) {
    constexpr PackedColor kBelow = 0x112233, kAtOrAbove = 0xA0B0C0;
    for (const Size s : kSizes) {
        const int32_t count = s.width * s.height;
        const std::vector<uint8_t> input = test::PatternImage(s.width, s.height, 4, 5);
        std::vector<uint8_t> gray(input);
        // The reference gray image is made at the plain level, so a fault in a wider kernel can't
        // slip into the expected result as well.
        SetKernelLevelCap(KernelLevel::kPlain);
        ASSERT_EQ(ConvertToGray(gray.data(), s.width, s.height), 1);
        SetKernelLevelCap(KernelLevel::kAvx2);
        std::vector<uint8_t> plane(static_cast<size_t>(count));
        for (size_t i = 0; i < plane.size(); ++i) plane[i] = gray[i * 4 + 2];
        const int level = SwappedLevel(plane.data(), count);
        // Starting from the input keeps byte 3 of each pixel, so the comparison also demands that
        // the call leaves it alone.
        std::vector<uint8_t> expected(input);
        for (size_t i = 0; i < plane.size(); ++i) {
            const PackedColor c = plane[i] < level ? kBelow : kAtOrAbove;
            // The low byte of the colour goes to offset 2 and the high one to offset 0: 0x112233
            // is stored as 11 22 33.
            expected[i * 4 + 2] = static_cast<uint8_t>(c & 0xFF);
            expected[i * 4 + 1] = static_cast<uint8_t>((c >> 8) & 0xFF);
            expected[i * 4 + 0] = static_cast<uint8_t>((c >> 16) & 0xFF);
        }
        for (const KernelLevel kernels : Levels()) {
            std::vector<uint8_t> image(input);
            RunAt(kernels, count, 1, 0, [&] {
                EXPECT_EQ(BinarizeAuto(image.data(), s.width, s.height, kBelow, kAtOrAbove), 1);
            });
            EXPECT_EQ(image, expected) << Name(s, kernels);
        }
    }
}

// The literal two passes from a first level, in red, green, blue order.
std::array<int32_t, 3> MeansFrom(const std::vector<uint8_t> &image, int32_t level) {
    std::array<int32_t, 3> levels = {level, level, level};
    bool marker = false;
    // One pixel with a fourth byte of 1 restricts both passes to such pixels, so the whole image
    // has to be searched before any sum is taken.
    for (size_t i = 3; i < image.size(); i += 4) marker = marker || image[i] == 1;
    // Each pass averages the values at or above the channel's level, and that mean is the next
    // level. From 100, the values 90, 100 and 201 give 301 / 2 = 150, then 201 alone gives 201.
    for (int pass = 0; pass < 2; ++pass) {
        std::array<uint64_t, 3> sums = {}, counts = {};
        for (size_t i = 0; i < image.size(); i += 4) {
            if (marker && image[i + 3] != 1) continue;
            for (size_t c = 0; c < 3; ++c) {
                const int32_t v = image[i + 2 - c];  // R, G, B at byte offsets 2, 1, 0
                if (v < levels[c]) continue;
                sums[c] += static_cast<uint64_t>(v);
                ++counts[c];
            }
        }
        // A channel with no value at its level or above keeps that level, which also avoids
        // dividing by zero.
        for (size_t c = 0; c < 3; ++c)
            if (counts[c] > 0) levels[c] = static_cast<int32_t>(sums[c] / counts[c]);
    }
    return levels;
}

TEST(SwappedTharnic, AutomaticChannelMeansStartAtItsLevelOfTheQuarterSums) {
    for (const bool marked : {false, true}) {
        for (const Size s : kSizes) {
            const int32_t count = s.width * s.height;
            std::vector<uint8_t> image = test::PatternImage(s.width, s.height, 4, 7);
            // With i = 3, 7, 11 and so on, i % 7 == 3 picks every seventh pixel from the first, so
            // even 1 x 1 has a marked one. Setting bit 1 elsewhere keeps those bytes from being 1
            // by chance.
            for (size_t i = 3; i < image.size(); i += 4)
                image[i] = marked && i % 7 == 3 ? 1 : static_cast<uint8_t>(image[i] | 2);
            std::vector<int32_t> values(static_cast<size_t>(count));
            // All four bytes are summed before the division, and marked and unmarked pixels both
            // count: 10, 20, 30 and 3 give 63 / 4 = 15.
            for (size_t i = 0; i < values.size(); ++i)
                values[i] =
                    (image[i * 4] + image[i * 4 + 1] + image[i * 4 + 2] + image[i * 4 + 3]) / 4;
            const std::array<int32_t, 3> expected =
                MeansFrom(image, SwappedLevel(values.data(), count));
            for (const KernelLevel kernels : Levels()) {
                std::array<int32_t, 3> means = {};
                RunAt(kernels, count, 0, 1, [&] {
                    EXPECT_EQ(ComputeChannelMeans(image.data(), s.width, s.height, means.data(), 0),
                              1);
                });
                EXPECT_EQ(means, expected) << Name(s, kernels) << (marked ? " marked" : "");
                // With 1 as the last argument the call must succeed without asking the support
                // library for a level; the means themselves are not compared here.
                RunAt(kernels, count, 0, 0, [&] {
                    EXPECT_EQ(ComputeChannelMeans(image.data(), s.width, s.height, means.data(), 1),
                              1);
                });
            }
        }
    }
}

}  // namespace
}  // namespace velmora
