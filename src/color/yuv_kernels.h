// Row kernels of the luma and colour-difference conversions: the plain versions in
// yuv.cpp, the SSE2 and AVX2 versions in yuv_sse2.cpp and
// yuv_avx2.cpp. Each converts `count` pixels in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu.h"

namespace velmora {

using PixelRowKernel = void (*)(uint8_t *pixels, size_t count);

// V = R * 0.6 - Y
constexpr double kRedDifferenceWeight = 0.6;

void RgbToYuvRowPlain(uint8_t *pixels, size_t count);
void YuvToRgbRowPlain(uint8_t *pixels, size_t count);
#if VELMORA_X86_KERNELS
void RgbToYuvRowSse2(uint8_t *pixels, size_t count);
void YuvToRgbRowSse2(uint8_t *pixels, size_t count);
void RgbToYuvRowAvx2(uint8_t *pixels, size_t count);
void YuvToRgbRowAvx2(uint8_t *pixels, size_t count);
#endif

}  // namespace velmora
