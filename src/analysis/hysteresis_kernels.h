// Kernels of Canny's hysteresis stage, the largest magnitude and the seed search: the
// portable versions in hysteresis.cpp, the others in hysteresis_sse2.cpp and
// hysteresis_avx2.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu.h"

namespace velmora {

// Bit k % 64 of bits[k / 64] is set, for k < count, when image[k] is a candidate (128)
// whose magnitude[k] is at least `high`; the other bits of the words written are 0.
using SeedBitsKernel = void (*)(const uint8_t *image, const int32_t *magnitude, size_t count,
                                int32_t high, uint64_t *bits);

// The largest of count >= 1 values.
using LargestValueKernel = int32_t (*)(const int32_t *values, size_t count);

int32_t LargestValuePortable(const int32_t *values, size_t count);
void SeedBitsPortable(const uint8_t *image, const int32_t *magnitude, size_t count, int32_t high,
                      uint64_t *bits);
#if VELMORA_X86_KERNELS
int32_t LargestValueAvx2(const int32_t *values, size_t count);
void SeedBitsSse2(const uint8_t *image, const int32_t *magnitude, size_t count, int32_t high,
                  uint64_t *bits);
#endif

}  // namespace velmora
