// Row kernels of TraceContour's automatic start: the plain version in contour.cpp, the
// AVX2 version in contour_avx2.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu.h"

namespace velmora {

// The number of the `width` Image32 pixels of a row whose alpha byte equals key.
using KeyCountKernel = uint64_t (*)(const uint8_t *row, size_t width, uint8_t key);

uint64_t CountKeyAlphaPlain(const uint8_t *row, size_t width, uint8_t key);
#if VELMORA_X86_KERNELS
uint64_t CountKeyAlphaAvx2(const uint8_t *row, size_t width, uint8_t key);
#endif

}  // namespace velmora
