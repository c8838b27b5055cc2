// Counting bytes into 256 bins, for the histograms and the automatic levels. The bins
// are counted in four sets, one for every fourth byte, and added up at the end:
// neighbouring pixels often share a level, and two increments of one counter in a row
// would each wait for the other's store.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

constexpr size_t kByteLevels = 256;

class ByteHistogram {
public:
    // Counts bytes[0], bytes[stride], ... (count of them). The counters are 32-bit:
    // every caller counts an image whose pixel count fits int32, so no counter of a
    // set wraps (and 32-bit increments are a little faster than 64-bit ones).
    void Count(const uint8_t *bytes, size_t count, size_t stride) {
        size_t n = 0;
        for (; n + kSets <= count; n += kSets)
            for (size_t s = 0; s < kSets; ++s) ++sets_[s][bytes[(n + s) * stride]];
        for (; n < count; ++n) ++sets_[0][bytes[n * stride]];
    }

    // The count of a level over every set.
    int64_t At(size_t level) const {
        int64_t sum = 0;
        for (size_t s = 0; s < kSets; ++s) sum += sets_[s][level];
        return sum;
    }

    template <class T>
    void CopyTo(T *bins) const {
        for (size_t level = 0; level < kByteLevels; ++level)
            bins[level] = static_cast<T>(At(level));
    }

private:
    static constexpr size_t kSets = 4;
    uint32_t sets_[kSets][kByteLevels] = {};
};

}  // namespace velmora
