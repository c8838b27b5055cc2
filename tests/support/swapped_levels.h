// The level method of the swapped support library (swapped_tharnic.cpp): a hash of
// the count and of every value in order, folded into 0..255. Unlike Otsu's method it
// changes with any value, any order and the count, so a caller that follows it must
// hand over exactly the array the library expects.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::test {

template <class T>
int SwappedLevel(const T *values, int32_t count) {
    uint32_t hash = 2166136261u ^ static_cast<uint32_t>(count);
    for (int32_t i = 0; i < count; ++i)
        hash = (hash ^ static_cast<uint32_t>(values[i])) * 16777619u;
    return static_cast<int>((hash ^ (hash >> 8) ^ (hash >> 16) ^ (hash >> 24)) & 0xFF);
}

// What the swapped library saw: the calls of each entry and the count of the last.
struct SwappedCalls {
    int bytesCalls;
    int intsCalls;
    int32_t lastCount;
};

}  // namespace velmora::test

extern "C" velmora::test::SwappedCalls SwappedTharnicCalls();
extern "C" void SwappedTharnicReset();
