// Row kernels of the unsharp mask: out = 2 * in - blurred, saturated to 0..255, for
// blue, green and red of `count` pixels; alpha is taken from in. `out` may be `in`.
// The portable version is in sharpen.cpp, the vector one in sharpen_simd.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu.h"

namespace velmora {

using SharpenRow = void (*)(const uint8_t *in, const uint8_t *blurred, uint8_t *out, size_t count);

void SharpenRowPortable(const uint8_t *in, const uint8_t *blurred, uint8_t *out, size_t count);
#if VELMORA_X86_KERNELS
void SharpenRowSse2(const uint8_t *in, const uint8_t *blurred, uint8_t *out, size_t count);
void SharpenRowAvx2(const uint8_t *in, const uint8_t *blurred, uint8_t *out, size_t count);
#endif

}  // namespace velmora
