// Row kernels of Convert24To32 and Convert32To24: the portable versions in
// pixel_formats.cpp, the SSE2 and AVX2 versions in pixel_formats_sse2.cpp and
// pixel_formats_avx2.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu.h"

namespace velmora {

// One row of `width` 24-bit pixels (blue, green, red) into Image32 pixels, alpha 0.
using Row24To32Kernel = void (*)(const uint8_t *in, size_t width, uint8_t *out);

// One row of `width` Image32 pixels into 24-bit pixels; the destination may be the
// source itself.
using Row32To24Kernel = void (*)(const uint8_t *in, size_t width, uint8_t *out);

void Row24To32Portable(const uint8_t *in, size_t width, uint8_t *out);
void Row32To24Portable(const uint8_t *in, size_t width, uint8_t *out);
#if VELMORA_X86_KERNELS
void Row24To32Sse2(const uint8_t *in, size_t width, uint8_t *out);
void Row24To32Avx2(const uint8_t *in, size_t width, uint8_t *out);
void Row32To24Avx2(const uint8_t *in, size_t width, uint8_t *out);
#endif

}  // namespace velmora
