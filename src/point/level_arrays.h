// Kernels that build the arrays the automatic levels hand to the support library:
// the R bytes of a gray image as a Gray8 plane, and (B + G + R + A) / 4 of every pixel
// as int32 values. Each writes `count` values in pixel order; the plain versions are
// in the files of their exports, the SSE2 and AVX2 ones give the same values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu.h"

namespace velmora {

using RedPlaneRun = void (*)(const uint8_t *pixels, size_t count, uint8_t *plane);
void CopyRedPlanePlain(const uint8_t *pixels, size_t count, uint8_t *plane);

// Also returns whether any pixel has alpha exactly 1 (the selection marker of the
// channel means), which the pass over the pixels finds at little cost.
using QuarterSumRun = bool (*)(const uint8_t *pixels, size_t count, int32_t *values);
bool StoreQuarterSumsPlain(const uint8_t *pixels, size_t count, int32_t *values);

#if VELMORA_X86_KERNELS
void CopyRedPlaneSse2(const uint8_t *pixels, size_t count, uint8_t *plane);
void CopyRedPlaneAvx2(const uint8_t *pixels, size_t count, uint8_t *plane);
bool StoreQuarterSumsSse2(const uint8_t *pixels, size_t count, int32_t *values);
bool StoreQuarterSumsAvx2(const uint8_t *pixels, size_t count, int32_t *values);
#endif

}  // namespace velmora
