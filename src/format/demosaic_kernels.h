// Interior row kernels of DemosaicBayer: the portable version in demosaic_bayer.cpp,
// the SSE2 and AVX2 versions in demosaic_bayer_sse2.cpp and demosaic_bayer_avx2.cpp.
// All write the blue, green and red bytes of columns 1 .. width - 2 of an interior
// row straight into the destination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/cpu.h"
#include "frame/pixel.h"

namespace velmora {

constexpr ptrdiff_t kStride = static_cast<ptrdiff_t>(kBytesPerPixel);

struct Mosaic {
    const uint8_t *bytes;
    ptrdiff_t width;
    ptrdiff_t height;

    int At(ptrdiff_t x, ptrdiff_t y) const { return bytes[y * width + x]; }
};

// Blue and green are adjacent, so they go out as one two-byte copy and red as one
// byte: two stores per pixel instead of three, and the alpha byte is never touched.
inline void Store(uint8_t *pixel, int red, int green, int blue) {
    static_assert(kGreen == kBlue + 1, "blue and green are adjacent");
    const uint8_t blueGreen[2] = {static_cast<uint8_t>(blue), static_cast<uint8_t>(green)};
    std::memcpy(pixel + kBlue, blueGreen, sizeof blueGreen);
    pixel[kRed] = static_cast<uint8_t>(red);
}

// Row y (1 .. height - 2) of the destination, `row` pointing at its first pixel.
using DemosaicRowKernel = void (*)(const Mosaic &m, ptrdiff_t y, uint8_t *row);

// Columns start .. width - 2 (start odd) by the interior formulas, one pair at a time.
void DemosaicInteriorColumns(const Mosaic &m, ptrdiff_t y, uint8_t *row, ptrdiff_t start);

void DemosaicInteriorRowPortable(const Mosaic &m, ptrdiff_t y, uint8_t *row);
#if VELMORA_X86_KERNELS
void DemosaicInteriorRowSse2(const Mosaic &m, ptrdiff_t y, uint8_t *row);
void DemosaicInteriorRowAvx2(const Mosaic &m, ptrdiff_t y, uint8_t *row);
#endif

}  // namespace velmora
