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
// The row pass of DetectEdgesCanny in 16-bit values (every value of it fits: see
// canny_avx2.cpp). Row y of the dx, dy and magnitude planes, 0 < y < height - 1,
// from the image rows y - 1, y and y + 1 of `width` >= 3 bytes, as
// SobelGradientRow gives it; returns the row's largest magnitude.
int32_t SobelRow16Avx2(const uint8_t *above, const uint8_t *row, const uint8_t *below, size_t width,
                       int16_t *rowDx, int16_t *rowDy, int16_t *rowMagnitude);
// SuppressRowKernel's bytes for columns [begin, end) of a row, from the magnitude rows
// above, at and below it and the row's derivatives, and kept[x] = the magnitude of a
// candidate, 0 for a non-candidate. Every column of the range has its neighbours
// inside the rows.
void SuppressRow16Avx2(const int16_t *up, const int16_t *mid, const int16_t *down,
                       const int16_t *dx, const int16_t *dy, size_t begin, size_t end, uint8_t *out,
                       uint16_t *kept);
// Copies the nonzero kept magnitudes of a row, in order, to `packed` (room for
// width + 8 values) and returns how many.
size_t GatherKeptAvx2(const uint16_t *kept, size_t width, uint16_t *packed);
void SuppressRowAvx2(const int32_t *magnitude, const int32_t *dx, const int32_t *dy, size_t width,
                     size_t y, size_t begin, size_t end, uint8_t *out);
#endif

}  // namespace velmora
