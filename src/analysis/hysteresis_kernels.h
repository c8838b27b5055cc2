// Seed search of Canny's hysteresis tracing: the portable version in hysteresis.cpp,
// the SSE2 version in hysteresis_sse2.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu.h"

namespace velmora {

// Bit k % 64 of bits[k / 64] is set, for k < count, when image[k] is a candidate (128)
// whose magnitude[k] is at least `high`; the other bits of the words written are 0.
using SeedBitsKernel = void (*)(const uint8_t *image, const int32_t *magnitude, size_t count,
                                int32_t high, uint64_t *bits);

void SeedBitsPortable(const uint8_t *image, const int32_t *magnitude, size_t count,
                      int32_t high, uint64_t *bits);
#if VELMORA_X86_KERNELS
void SeedBitsSse2(const uint8_t *image, const int32_t *magnitude, size_t count, int32_t high,
                  uint64_t *bits);
#endif

}  // namespace velmora
