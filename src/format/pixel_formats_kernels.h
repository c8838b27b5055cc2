// Kernels of Convert24To32, Convert16To32 and Convert32To24: the portable versions in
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

// `count` little-endian 16-bit values into Image32 pixels: fields 15-11, 10-5 and 4-0
// unscaled into blue, green and red, alpha 255.
using Values16To32Kernel = void (*)(const uint8_t *in, size_t count, uint8_t *out);

// One row of width palette indices into pixels; reads only the palette entries up to
// the largest index that occurs.
using PaletteRowKernel = void (*)(const uint8_t *in, const uint32_t *palette, size_t width,
                                  uint8_t *out);

void Row24To32Portable(const uint8_t *in, size_t width, uint8_t *out);
void Row32To24Portable(const uint8_t *in, size_t width, uint8_t *out);
void Values16To32Portable(const uint8_t *in, size_t count, uint8_t *out);
void PaletteRow8(const uint8_t *in, const uint32_t *palette, size_t width, uint8_t *out);
void PaletteRow4Portable(const uint8_t *in, const uint32_t *palette, size_t width, uint8_t *out);
#if VELMORA_X86_KERNELS
void Row24To32Sse2(const uint8_t *in, size_t width, uint8_t *out);
void Row24To32Avx2(const uint8_t *in, size_t width, uint8_t *out);
void Row32To24Avx2(const uint8_t *in, size_t width, uint8_t *out);
// All rows of Convert24To32 (rows of 24-bit pixels padded to 4 bytes) with streaming
// stores, for outputs too large for the caches.
void Images24To32StreamingAvx2(const uint8_t *source, int32_t width, int32_t height,
                               uint8_t *destination);
// All rows of Convert32To24 (rows of 24-bit pixels padded to 4 bytes) with streaming
// stores, for outputs too large for the caches; the destination may be the source.
void Images32To24StreamingAvx2(const uint8_t *source, int32_t width, int32_t height,
                               uint8_t *destination);
void Values16To32Sse2(const uint8_t *in, size_t count, uint8_t *out);
void Values16To32Avx2(const uint8_t *in, size_t count, uint8_t *out);
// All rows of Convert8To32 (rows of width indices padded to 4 bytes).
void PaletteImage8Avx2(const uint8_t *source, const uint32_t *palette, int32_t width,
                       int32_t height, uint8_t *destination);
// All rows of Convert2To32 (rows of 2-bit indices padded to 4 bytes).
void PaletteImage2Avx2(const uint8_t *source, const uint32_t *palette, int32_t width,
                       int32_t height, uint8_t *destination);
void PaletteRow8Avx2(const uint8_t *in, const uint32_t *palette, size_t width, uint8_t *out);
void PaletteRow4Avx2(const uint8_t *in, const uint32_t *palette, size_t width, uint8_t *out);
#endif

}  // namespace velmora
