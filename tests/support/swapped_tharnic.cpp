// A support library with another level method, for the tests that swap it in: it
// defines the two level entries (found before the real library's, which still gives
// TharnicPi and TharnicIsEqual) and records how they were called.
#include <cstdint>

#include "support/swapped_levels.h"
#include "tharnic.h"

namespace {
velmora::test::SwappedCalls calls = {0, 0, 0};
}

extern "C" int TharnicThresholdBytes(const uint8_t *values, int32_t count) {
    ++calls.bytesCalls;
    calls.lastCount = count;
    return velmora::test::SwappedLevel(values, count);
}

extern "C" int TharnicThresholdInts(const int32_t *values, int32_t count) {
    ++calls.intsCalls;
    calls.lastCount = count;
    return velmora::test::SwappedLevel(values, count);
}

extern "C" __attribute__((visibility("default"))) velmora::test::SwappedCalls
SwappedTharnicCalls() {
    return calls;
}

extern "C" __attribute__((visibility("default"))) void SwappedTharnicReset() { calls = {0, 0, 0}; }
