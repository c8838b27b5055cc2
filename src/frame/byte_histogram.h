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
    // Counts bytes[0], bytes[stride], ... (count of them).
    void Count(const uint8_t *bytes, size_t count, size_t stride) {
        size_t n = 0;
        for (; n + kSets <= count; n += kSets)
            for (size_t s = 0; s < kSets; ++s) ++sets_[s][bytes[(n + s) * stride]];
        for (; n < count; ++n) ++sets_[0][bytes[n * stride]];
    }

    // The count of a level over every set. A set counts at most the bytes passed to
    // Count, so the sum fits in 64 bits for any image.
    int64_t At(size_t level) const {
        int64_t sum = 0;
        for (size_t s = 0; s < kSets; ++s) sum += sets_[s][level];
        return sum;
    }

    template <class T>
    void CopyTo(T *bins) const {
        for (size_t level = 0; level < kByteLevels; ++level) bins[level] = static_cast<T>(At(level));
    }

  private:
    static constexpr size_t kSets = 4;
    // 64-bit counters: a 32-bit set would wrap past 2^32 bytes of one level.
    int64_t sets_[kSets][kByteLevels] = {};
};

}  // namespace velmora
