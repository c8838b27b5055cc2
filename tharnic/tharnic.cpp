// Tharnic: pi, a zero test with a fixed tolerance, and Otsu threshold levels.
#include "tharnic.h"
#include "tharnic_levels.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

extern "C" THARNIC_API const double TharnicPi = 3.14159265358979323846;

extern "C" THARNIC_API int TharnicIsEqual(double value, double reference) {
    return std::fabs(value - reference) <= THARNIC_EQUAL_TOLERANCE ? 1 : 0;
}

namespace {

using tharnic::OtsuUpperClassStart;

// Values spanning more than this many integers are grouped into equal-width bins.
constexpr uint64_t kMaxBins = uint64_t{1} << 20;
// Spans up to this many integers are counted without heap memory.
constexpr size_t kStackBins = 1024;

int ThresholdInts(const int32_t *values, size_t count) {
    int32_t low = values[0];
    int32_t high = values[0];
    for (size_t i = 1; i < count; ++i) {
        if (values[i] < low) low = values[i];
        if (values[i] > high) high = values[i];
    }
    const uint64_t span = static_cast<uint64_t>(int64_t{high} - low) + 1;
    const uint64_t binWidth = (span + kMaxBins - 1) / kMaxBins;
    const size_t bins = static_cast<size_t>((span + binWidth - 1) / binWidth);
    // Narrow spans (bytes and their sums: what image levels take) count on the stack,
    // so that they cannot fail for want of memory; wider ones take the heap.
    std::array<int64_t, kStackBins> small{};
    std::vector<int64_t> large;
    int64_t *histogram = small.data();
    if (bins > kStackBins) {
        large.assign(bins, 0);
        histogram = large.data();
    }
    for (size_t i = 0; i < count; ++i)
        ++histogram[static_cast<size_t>(static_cast<uint64_t>(int64_t{values[i]} - low) /
                                        binWidth)];
    const size_t start = OtsuUpperClassStart(histogram, bins);
    return static_cast<int>(int64_t{low} + static_cast<int64_t>(start * binWidth));
}

}  // namespace

extern "C" THARNIC_API int TharnicThresholdInts(const int32_t *values, int32_t count) {
    if (values == nullptr || count < 1) return 0;
    try {
        return ThresholdInts(values, static_cast<size_t>(count));
    } catch (...) {
        return 0;  // no entry reports failure; without scratch there is no level
    }
}

extern "C" THARNIC_API int TharnicThresholdBytes(const uint8_t *values, int32_t count) {
    if (values == nullptr || count < 1) return 0;
    int64_t histogram[256] = {};
    const size_t n = static_cast<size_t>(count);
    for (size_t i = 0; i < n; ++i) ++histogram[values[i]];
    return tharnic::ByteLevelOfHistogram(histogram);
}
