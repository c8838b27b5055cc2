// The tharnic support library: pi, the zero test and the Otsu levels.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tharnic.h"

namespace {

TEST(Tharnic, PiToDoublePrecision) { EXPECT_EQ(TharnicPi, std::acos(-1.0)); }

TEST(Tharnic, IsEqualUsesTheDocumentedAbsoluteTolerance) {
    EXPECT_NE(TharnicIsEqual(0.0, 0.0), 0);
    EXPECT_NE(TharnicIsEqual(THARNIC_EQUAL_TOLERANCE, 0.0), 0);
    EXPECT_NE(TharnicIsEqual(-THARNIC_EQUAL_TOLERANCE, 0.0), 0);
    EXPECT_EQ(TharnicIsEqual(2 * THARNIC_EQUAL_TOLERANCE, 0.0), 0);
    EXPECT_EQ(TharnicIsEqual(1.0, 0.0), 0);
    EXPECT_EQ(TharnicIsEqual(std::nan(""), 0.0), 0);
}

TEST(Tharnic, BimodalLevelSeparatesTheTwoClusters) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<uint8_t>(20 + i % 5));
    for (int i = 0; i < 50; ++i) bytes.push_back(static_cast<uint8_t>(200 + i % 7));
    const int level = TharnicThresholdBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    // First value of the upper class: just past the lower cluster.
    EXPECT_EQ(level, 25);
    const std::vector<int32_t> ints(bytes.begin(), bytes.end());
    EXPECT_EQ(TharnicThresholdInts(ints.data(), static_cast<int32_t>(ints.size())), 25);
}

TEST(Tharnic, UniformInputsSplitInTheMiddle) {
    std::vector<uint8_t> ramp(256);
    for (int i = 0; i < 256; ++i) ramp[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(TharnicThresholdBytes(ramp.data(), 256), 128);
    const std::vector<uint8_t> flat(64, 77);
    EXPECT_EQ(TharnicThresholdBytes(flat.data(), 64), 77);  // no split: everything is upper
}

TEST(Tharnic, IntsOutsideTheByteRange) {
    const std::vector<int32_t> values = {-1000, -990, -995, 5000, 5010, 5005};
    const int level = TharnicThresholdInts(values.data(), 6);
    EXPECT_GT(level, -990);
    EXPECT_LE(level, 5000);
    const std::vector<int32_t> extremes = {INT32_MIN, INT32_MIN, INT32_MAX};
    const int wide = TharnicThresholdInts(extremes.data(), 3);
    EXPECT_GT(wide, INT32_MIN);
    EXPECT_LE(wide, INT32_MAX);
}

TEST(Tharnic, EmptyOrNullInputGivesZero) {
    const uint8_t byte = 9;
    EXPECT_EQ(TharnicThresholdBytes(nullptr, 5), 0);
    EXPECT_EQ(TharnicThresholdBytes(&byte, 0), 0);
    EXPECT_EQ(TharnicThresholdInts(nullptr, 5), 0);
}

// The entries count values in 0..1023 in one pass and other spans from their lowest
// value: the bytes, the same values as ints, and the ints moved out of that range
// (where the level moves with them) must all give one level, also on ties of the
// variance (the first split wins), a single value, both ends of the byte range and a
// narrow span at the top.
TEST(Tharnic, LevelsAgreeAcrossEntriesAndSpans) {
    const std::vector<std::vector<uint8_t>> sets = {{10, 10, 20, 20},
                                                    {0, 1, 2},
                                                    {77},
                                                    {0, 255},
                                                    {250, 251, 255, 255, 253},
                                                    {0, 0, 0, 1, 200, 201, 202, 255},
                                                    {3, 3, 3, 9, 9, 9, 6},
                                                    {128, 129, 127, 0, 255, 128, 7, 9, 11}};
    constexpr int32_t kOffsets[] = {1024, -1, 1000000, -5000};
    for (const std::vector<uint8_t> &bytes : sets) {
        const auto count = static_cast<int32_t>(bytes.size());
        const std::vector<int32_t> ints(bytes.begin(), bytes.end());
        const std::string name =
            "set of " + std::to_string(bytes.size()) + " from " + std::to_string(bytes[0]);
        const int level = TharnicThresholdBytes(bytes.data(), count);
        EXPECT_EQ(TharnicThresholdInts(ints.data(), count), level) << name;
        for (const int32_t offset : kOffsets) {
            std::vector<int32_t> moved = ints;
            for (int32_t &v : moved) v += offset;
            EXPECT_EQ(TharnicThresholdInts(moved.data(), count), level + offset)
                << name << " moved by " << offset;
        }
    }
}

}  // namespace
