// Row copies of CopyRegion32 and CopyRegion8: the plain one in region_copy.cpp, the
// SSE2 one with streaming stores in region_copy_sse2.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu.h"

namespace velmora {

// Copies `rows` rows of rowBytes bytes, sourceStride bytes apart in the source, into
// one packed block at `to`; the buffers do not overlap.
using RegionRowsKernel = void (*)(uint8_t *to, const uint8_t *from, size_t rowBytes, size_t rows,
                                  size_t sourceStride);

void CopyRegionRowsPlain(uint8_t *to, const uint8_t *from, size_t rowBytes, size_t rows,
                         size_t sourceStride);
#if VELMORA_X86_KERNELS
void CopyRegionRowsStreamingSse2(uint8_t *to, const uint8_t *from, size_t rowBytes, size_t rows,
                                 size_t sourceStride);
#endif

}  // namespace velmora
