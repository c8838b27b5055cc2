// The Sobel magnitude row against the double formula, for every pair of derivatives
// the 3 x 3 kernels can produce, at every kernel level this machine has.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/sobel_magnitude.h"
#include "frame/cpu.h"

namespace {

constexpr int32_t kLimit = 1020;  // 4 * 255

void ExpectEveryPairMatches();

int32_t DoubleMagnitude(int32_t gx, int32_t gy) {
    const double sum = static_cast<double>(gx * gx) + static_cast<double>(gy * gy);
    return static_cast<int32_t>(std::sqrt(sum) + 0.5);
}

// One row per gx with every gy, so both the vector steps and the tail run; the row
// length 2041 is not a multiple of four or eight.
TEST(SobelMagnitudeRow, MatchesTheDoubleFormulaForEveryPair) {
    for (int level = 0; level <= static_cast<int>(velmora::DetectedKernelLevel()); ++level) {
        velmora::SetKernelLevelCap(static_cast<velmora::KernelLevel>(level));
        ExpectEveryPairMatches();
    }
    velmora::SetKernelLevelCap(velmora::KernelLevel::kAvx2);
}

void ExpectEveryPairMatches() {
    const size_t count = 2 * kLimit + 1;
    std::vector<int32_t> dx(count), dy(count), magnitude(count);
    for (size_t i = 0; i < count; ++i) dy[i] = static_cast<int32_t>(i) - kLimit;
    size_t mismatches = 0;
    for (int32_t gx = -kLimit; gx <= kLimit; ++gx) {
        std::fill(dx.begin(), dx.end(), gx);
        std::fill(magnitude.begin(), magnitude.end(), -1);
        velmora::SobelMagnitudeRow(dx.data(), dy.data(), count, magnitude.data());
        for (size_t i = 0; i < count; ++i) {
            const int32_t expected = DoubleMagnitude(gx, dy[i]);
            if (magnitude[i] != expected && ++mismatches <= 10)
                ADD_FAILURE() << velmora::KernelLevelName(velmora::ActiveKernelLevel()) << " gx "
                              << gx << " gy " << dy[i] << ": " << magnitude[i] << " instead of "
                              << expected;
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
