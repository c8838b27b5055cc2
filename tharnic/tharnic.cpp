// Tharnic: pi, a zero test with a fixed tolerance, and Otsu threshold levels.
#include "tharnic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "tharnic_levels.h"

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

// Counting runs in eight sets of bins, one for every eighth value, added into the
// histogram at the end: neighbouring values often fall into one bin, and increments of
// one counter close together would each wait for the other's store. A count fits
// int32, so no 32-bit counter of a set wraps.
constexpr size_t kSets = 8;

template <size_t kBins>
class SetCounter {
public:
    explicit SetCounter(int64_t *histogram) : histogram_(histogram) {}
    ~SetCounter() {
        for (size_t v = 0; v < kBins; ++v)
            for (size_t s = 0; s < kSets; ++s) histogram_[v] += sets_[s][v];
    }

    // Counts bin(values[0..count)), bin giving 0..kBins-1.
    template <class T, class Bin>
    void Count(const T *values, size_t count, Bin bin) {
        size_t i = 0;
        for (; i + kSets <= count; i += kSets)
            for (size_t s = 0; s < kSets; ++s) ++sets_[s][bin(values[i + s])];
        for (; i < count; ++i) ++sets_[0][bin(values[i])];
    }

private:
    int64_t *histogram_;
    uint32_t sets_[kSets][kBins] = {};
};

// Bytes are read eight at a time as one word and split by shifts, so a
// byte costs one shift and one increment instead of a load of its own.
void CountBytes(const uint8_t *values, size_t count, int64_t (&histogram)[256]) {
    std::fill(std::begin(histogram), std::end(histogram), 0);
    uint32_t sets[kSets][256] = {};
    size_t i = 0;
    for (; i + kSets <= count; i += kSets) {
        uint64_t word;  // every byte of it is counted once, whatever the byte order
        std::memcpy(&word, values + i, sizeof word);
        for (size_t s = 0; s < kSets; ++s) ++sets[s][(word >> (8 * s)) & 0xFF];
    }
    for (; i < count; ++i) ++sets[0][values[i]];
    for (size_t v = 0; v < 256; ++v)
        for (size_t s = 0; s < kSets; ++s) histogram[v] += sets[s][v];
}

// The level of values that span any range: from their lowest to their highest, one
// integer per bin up to kMaxBins bins, wider spans in equal-width groups.
int ThresholdIntsOfAnySpan(const int32_t *values, size_t count) {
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

// Values in 0..kStackBins-1 (what image levels take) are counted in one pass straight
// into bins 0..kStackBins-1, with one more bin for any value outside; when that bin
// stays empty, the slice of bins from the lowest to the highest value is the
// histogram the general count builds, and gives its level. Otherwise the general
// count runs.
int ThresholdInts(const int32_t *values, size_t count) {
    std::array<int64_t, kStackBins + 1> histogram{};
    {
        SetCounter<kStackBins + 1> counter(histogram.data());
        counter.Count(values, count, [](int32_t v) {
            const uint32_t u = static_cast<uint32_t>(v);
            return u < kStackBins ? u : static_cast<uint32_t>(kStackBins);
        });
    }
    if (histogram[kStackBins] != 0) return ThresholdIntsOfAnySpan(values, count);
    return tharnic::IntLevelOfHistogram(histogram.data(), kStackBins);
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
    int64_t histogram[256];
    CountBytes(values, static_cast<size_t>(count), histogram);
    return tharnic::ByteLevelOfHistogram(histogram);
}
