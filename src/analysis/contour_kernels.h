// Kernels of TraceContour's automatic start: the plain version in contour.cpp, the
// AVX2 version in contour_avx2.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu.h"

namespace velmora {

// The key pixels of an image: their number, and the sum of their row numbers counted
// from the last row (height - 1 - y), both modulo 2^64 (exact in any order).
struct KeyRowTotals {
    uint64_t rowSum = 0;
    uint64_t keys = 0;
};

// The totals of the `width` x `height` Image32 pixels whose alpha byte equals key.
using KeyRowsKernel = KeyRowTotals (*)(const uint8_t *pixels, size_t width, size_t height,
                                       uint8_t key);

// The number of the `width` Image32 pixels of a row whose alpha byte equals key.
uint64_t CountKeyAlphaPlain(const uint8_t *row, size_t width, uint8_t key);
KeyRowTotals CountKeyRowsPlain(const uint8_t *pixels, size_t width, size_t height, uint8_t key);
#if VELMORA_X86_KERNELS
KeyRowTotals CountKeyRowsAvx2(const uint8_t *pixels, size_t width, size_t height, uint8_t key);
#endif

}  // namespace velmora
