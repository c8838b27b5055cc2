// Row kernels of Canny's non-maximum suppression: the plain and portable versions in
// canny.cpp, the SSE2 and AVX2 versions in canny_sse2.cpp and canny_avx2.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu.h"

namespace velmora {

// Writes out[x] (128 candidate, 0 not) for the columns x of [begin, end) of row y,
// from the magnitude, dx and dy planes of rows of `width` entries. Every column of the
// range has its eight neighbours inside the planes.
using SuppressRowKernel = void (*)(const int32_t *magnitude, const int32_t *dx, const int32_t *dy,
                                   size_t width, size_t y, size_t begin, size_t end, uint8_t *out);

void SuppressRowPlain(const int32_t *magnitude, const int32_t *dx, const int32_t *dy, size_t width,
                      size_t y, size_t begin, size_t end, uint8_t *out);
void SuppressRowPortable(const int32_t *magnitude, const int32_t *dx, const int32_t *dy,
                         size_t width, size_t y, size_t begin, size_t end, uint8_t *out);
// Copies to `gathered`, in order, the magnitudes of the candidates (nonzero bytes) of
// a row of `width` map bytes, and returns how many; and writes kept[x] = magnitude[x]
// where row[x] is a candidate, 0 where it is not, for x < width (the magnitudes lie in
// 0 .. kSobelLargestMagnitude, so they fit sixteen bits). `gathered` has room for
// width + 8 values (a kernel may store up to eight past the last one it keeps).
using GatherCandidatesKernel = size_t (*)(const uint8_t *row, const int32_t *magnitude,
                                          size_t width, int32_t *gathered, uint16_t *kept);

size_t GatherCandidatesPortable(const uint8_t *row, const int32_t *magnitude, size_t width,
                                int32_t *gathered, uint16_t *kept);
#if VELMORA_X86_KERNELS
size_t GatherCandidatesAvx2(const uint8_t *row, const int32_t *magnitude, size_t width,
                            int32_t *gathered, uint16_t *kept);
void SuppressRowSse2(const int32_t *magnitude, const int32_t *dx, const int32_t *dy, size_t width,
                     size_t y, size_t begin, size_t end, uint8_t *out);
void SuppressRowAvx2(const int32_t *magnitude, const int32_t *dx, const int32_t *dy, size_t width,
                     size_t y, size_t begin, size_t end, uint8_t *out);
#endif

}  // namespace velmora
