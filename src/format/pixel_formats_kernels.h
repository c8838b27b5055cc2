// Row kernels of Convert24To32: the portable version in pixel_formats.cpp, the SSE2
// version in pixel_formats_sse2.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu.h"

namespace velmora {

// One row of `width` 24-bit pixels (blue, green, red) into Image32 pixels, alpha 0.
using Row24To32Kernel = void (*)(const uint8_t *in, size_t width, uint8_t *out);

void Row24To32Portable(const uint8_t *in, size_t width, uint8_t *out);
#if VELMORA_X86_KERNELS
void Row24To32Sse2(const uint8_t *in, size_t width, uint8_t *out);
#endif

}  // namespace velmora
