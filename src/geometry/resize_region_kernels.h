// Row kernels of ResizeBilinearRegion: the plain version in resize_region.cpp, the
// SSE2 and AVX2 versions in resize_region_sse2.cpp and resize_region_avx2.cpp. All
// interpolate blue, green and red of a block of destination pixels in single
// precision and leave alpha alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu.h"

namespace velmora {

struct RegionGeometry {
    const uint8_t *source;
    int64_t sourceWidth;
    int64_t sourceHeight;
    uint8_t *destination;
    int64_t width;
    int64_t height;
    float scaleX;
    float scaleY;
    // The destination starts all zero (ResizeToFit's frame in place of its zeroed
    // scratch): the alpha of the interpolated pixels, which would keep that 0, is
    // written as 0 instead of read back.
    bool alphaCleared = false;
};

// Interpolates rows [rowBegin, rowEnd) over columns [begin, end). Positions are
// running single-precision sums: py starts at rowBegin * scaleY and grows by scaleY per
// row, px starts at begin * scaleX in every row and grows by scaleX per column. The
// sample indices are held inside the source (the float sums can land a hair past
// the last column or row; the far sample then carries almost no weight).
using RegionRowsKernel = void (*)(const RegionGeometry &g, int64_t rowBegin, int64_t rowEnd,
                                  int64_t begin, int64_t end);

void InterpolateRegionRowsPlain(const RegionGeometry &g, int64_t rowBegin, int64_t rowEnd,
                                int64_t begin, int64_t end);
#if VELMORA_X86_KERNELS
void InterpolateRegionRowsSse2(const RegionGeometry &g, int64_t rowBegin, int64_t rowEnd,
                               int64_t begin, int64_t end);
void InterpolateRegionRowsAvx2(const RegionGeometry &g, int64_t rowBegin, int64_t rowEnd,
                               int64_t begin, int64_t end);
#endif

}  // namespace velmora
