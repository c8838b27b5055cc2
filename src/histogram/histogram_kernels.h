// Level kernels of the gray histogram: the weighted gray level of `count` pixels into
// `levels`. The plain version is in histogram.cpp, the AVX2 one in histogram_avx2.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu.h"

namespace velmora {

using GrayLevelRun = void (*)(const uint8_t *pixels, size_t count, uint8_t *levels);

void GrayLevelsPlain(const uint8_t *pixels, size_t count, uint8_t *levels);
#if VELMORA_X86_KERNELS
void GrayLevelsAvx2(const uint8_t *pixels, size_t count, uint8_t *levels);
#endif

}  // namespace velmora
