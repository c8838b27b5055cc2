// The rounded gradient length of the Sobel planes, for values the Sobel kernels
// produce: the plain version in sobel.cpp, the vector one in sobel_simd.h (built in
// sobel_sse2.cpp and sobel_avx2.cpp). Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu.h"

namespace velmora {

// magnitude[i] = trunc(sqrt(double(dx[i]^2) + double(dy[i]^2)) + 0.5) for i < count,
// for |dx[i]| and |dy[i]| at most 1020; other values give undefined results. Runs the
// kernel of the active level.
void SobelMagnitudeRow(const int32_t *dx, const int32_t *dy, size_t count, int32_t *magnitude);

// Row y of the dx, dy and magnitude planes of a Gray8 image of width x height bytes,
// written to the width entries at rowDx, rowDy and rowMagnitude, which overlap neither
// each other nor the image: the values ComputeSobelGradients gives that row.
void SobelGradientRow(const uint8_t *pixels, size_t width, size_t height, size_t y, int32_t *rowDx,
                      int32_t *rowDy, int32_t *rowMagnitude);

// dx and dy of the columns [begin, end) of one row from the rows above, at and below
// it, for 1 <= begin and end + 1 <= the row's width.
using SobelDerivativesKernel = void (*)(const uint8_t *above, const uint8_t *row,
                                        const uint8_t *below, size_t begin, size_t end,
                                        int32_t *rowDx, int32_t *rowDy);

void SobelDerivativesPortable(const uint8_t *above, const uint8_t *row, const uint8_t *below,
                              size_t begin, size_t end, int32_t *rowDx, int32_t *rowDy);
#if VELMORA_X86_KERNELS
void SobelDerivativesAvx2(const uint8_t *above, const uint8_t *row, const uint8_t *below,
                          size_t begin, size_t end, int32_t *rowDx, int32_t *rowDy);
#endif

// The largest magnitude SobelGradientRow gives: trunc(1020 * sqrt(2) + 0.5).
constexpr int32_t kSobelLargestMagnitude = 1442;

using SobelMagnitudeKernel = void (*)(const int32_t *dx, const int32_t *dy, size_t count,
                                      int32_t *magnitude);

void SobelMagnitudeRowPlain(const int32_t *dx, const int32_t *dy, size_t count, int32_t *magnitude);
#if VELMORA_X86_KERNELS
void SobelMagnitudeRowSse2(const int32_t *dx, const int32_t *dy, size_t count, int32_t *magnitude);
void SobelMagnitudeRowAvx2(const int32_t *dx, const int32_t *dy, size_t count, int32_t *magnitude);
#endif

}  // namespace velmora
