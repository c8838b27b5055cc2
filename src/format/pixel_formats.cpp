// ConvertDibTo32, Convert24To32, Convert16To32, Convert8To32, Convert4To32,
// Convert2To32, Convert1To32, Convert32To24: packed DIB pixel rows to and from
// Image32.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"

namespace velmora {
namespace {

// Bytes of one packed row of `width` pixels of `bits` each, padded up to a multiple
// of 4 as DIB rows are. size_t keeps width * bits exact for any int32 width.
size_t PaddedRowBytes(int32_t width, size_t bits) {
    const size_t used = (static_cast<size_t>(width) * bits + 7) / 8;
    return (used + 3) & ~size_t{3};
}

// Copies a palette entry's four bytes, as they lie in memory, into one pixel.
inline void StorePaletteEntry(uint8_t *pixel, const uint32_t *palette, size_t index) {
    std::memcpy(pixel, palette + index, kBytesPerPixel);
}

// Palette rows of 1, 2, 4 or 8 bits per index, most significant bits first; the bit
// position restarts at every row.
template <unsigned Bits>
void PaletteRows(const uint8_t *source, const uint32_t *palette, int32_t width, int32_t height,
                 uint8_t *destination) {
    constexpr unsigned kPerByte = 8 / Bits;
    constexpr unsigned kMask = (1u << Bits) - 1;
    const size_t sourceStride = PaddedRowBytes(width, Bits);
    const size_t pixelsPerRow = static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *in = source + static_cast<size_t>(y) * sourceStride;
        uint8_t *out = destination + static_cast<size_t>(y) * pixelsPerRow * kBytesPerPixel;
        for (size_t x = 0; x < pixelsPerRow; ++x) {
            const unsigned shift = 8 - Bits - static_cast<unsigned>(x % kPerByte) * Bits;
            const size_t index = (in[x / kPerByte] >> shift) & kMask;
            StorePaletteEntry(out + x * kBytesPerPixel, palette, index);
        }
    }
}

void Rows24To32(const uint8_t *source, int32_t width, int32_t height, uint8_t *destination) {
    const size_t sourceStride = PaddedRowBytes(width, 24);
    const size_t pixelsPerRow = static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *in = source + static_cast<size_t>(y) * sourceStride;
        uint8_t *out = destination + static_cast<size_t>(y) * pixelsPerRow * kBytesPerPixel;
        for (size_t x = 0; x < pixelsPerRow; ++x, in += 3, out += kBytesPerPixel) {
            out[kBlue] = in[0];
            out[kGreen] = in[1];
            out[kRed] = in[2];
            out[kAlpha] = 0;
        }
    }
}

// 16-bit values, little-endian, rows without padding: the fields 15-11, 10-5 and 4-0
// go unscaled to the blue, green and red slots in that order.
void Values16To32(const uint8_t *source, size_t count, uint8_t *destination) {
    for (size_t i = 0; i < count; ++i, source += 2, destination += kBytesPerPixel) {
        const unsigned v =
            static_cast<unsigned>(source[0]) | (static_cast<unsigned>(source[1]) << 8);
        destination[kBlue] = static_cast<uint8_t>(v >> 11);
        destination[kGreen] = static_cast<uint8_t>((v >> 5) & 0x3F);
        destination[kRed] = static_cast<uint8_t>(v & 0x1F);
        destination[kAlpha] = 255;
    }
}

// Image32 to 24-bit rows; the destination's row padding is skipped, not written.
void Rows32To24(const uint8_t *source, int32_t width, int32_t height, uint8_t *destination) {
    const size_t destinationStride = PaddedRowBytes(width, 24);
    const size_t pixelsPerRow = static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *in = source + static_cast<size_t>(y) * pixelsPerRow * kBytesPerPixel;
        uint8_t *out = destination + static_cast<size_t>(y) * destinationStride;
        for (size_t x = 0; x < pixelsPerRow; ++x, in += kBytesPerPixel, out += 3) {
            out[0] = in[kBlue];
            out[1] = in[kGreen];
            out[2] = in[kRed];
        }
    }
}

bool ValidPaletteCall(const uint8_t *source, const uint32_t *palette, int32_t width, int32_t height,
                      const uint8_t *destination) {
    return source != nullptr && destination != nullptr && palette != nullptr && width > 0 &&
           height > 0;
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result Convert24To32(const uint8_t *source, int32_t width, int32_t height,
                                            Image32 *destination) {
    return Guarded([&]() -> Result {
        if (source == nullptr || destination == nullptr || width <= 0 || height <= 0) return 0;
        Rows24To32(source, width, height, destination);
        return 1;
    });
}

extern "C" VELMORA_API Result Convert16To32(const uint8_t *source, int32_t width, int32_t height,
                                            Image32 *destination) {
    return Guarded([&]() -> Result {
        if (source == nullptr || destination == nullptr || width <= 0 || height <= 0) return 0;
        Values16To32(source, PixelCount(width, height), destination);
        return 1;
    });
}

extern "C" VELMORA_API Result Convert8To32(const uint8_t *source, const uint32_t *palette,
                                           int32_t width, int32_t height, Image32 *destination) {
    return Guarded([&]() -> Result {
        if (!ValidPaletteCall(source, palette, width, height, destination)) return 0;
        PaletteRows<8>(source, palette, width, height, destination);
        return 1;
    });
}

extern "C" VELMORA_API Result Convert4To32(const uint8_t *source, const uint32_t *palette,
                                           int32_t width, int32_t height, Image32 *destination) {
    return Guarded([&]() -> Result {
        if (!ValidPaletteCall(source, palette, width, height, destination)) return 0;
        PaletteRows<4>(source, palette, width, height, destination);
        return 1;
    });
}

extern "C" VELMORA_API Result Convert2To32(const uint8_t *source, const uint32_t *palette,
                                           int32_t width, int32_t height, Image32 *destination) {
    return Guarded([&]() -> Result {
        if (!ValidPaletteCall(source, palette, width, height, destination)) return 0;
        PaletteRows<2>(source, palette, width, height, destination);
        return 1;
    });
}

extern "C" VELMORA_API Result Convert1To32(const uint8_t *source, const uint32_t *palette,
                                           int32_t width, int32_t height, Image32 *destination) {
    return Guarded([&]() -> Result {
        if (!ValidPaletteCall(source, palette, width, height, destination)) return 0;
        PaletteRows<1>(source, palette, width, height, destination);
        return 1;
    });
}

extern "C" VELMORA_API Result ConvertDibTo32(const uint8_t *source, const uint32_t *palette,
                                             int32_t width, int32_t height, int32_t bitsPerPixel,
                                             Image32 *destination) {
    return Guarded([&]() -> Result {
        if (source == nullptr || destination == nullptr || width <= 0 || height <= 0) return 0;
        switch (bitsPerPixel) {
            case 1:
                return Convert1To32(source, palette, width, height, destination);
            case 2:
                return Convert2To32(source, palette, width, height, destination);
            case 4:
                return Convert4To32(source, palette, width, height, destination);
            case 8:
                return Convert8To32(source, palette, width, height, destination);
            case 16:
                return Convert16To32(source, width, height, destination);
            case 24:
                return Convert24To32(source, width, height, destination);
            case 32:
                // memmove: a caller converting a buffer onto itself gets the same bytes.
                std::memmove(destination, source, PixelCount(width, height) * kBytesPerPixel);
                return 1;
            default:
                return 0;
        }
    });
}

extern "C" VELMORA_API Result Convert32To24(const Image32 *source, int32_t width, int32_t height,
                                            uint8_t *destination) {
    return Guarded([&]() -> Result {
        if (source == nullptr || destination == nullptr || width <= 0 || height <= 0) return 0;
        Rows32To24(source, width, height, destination);
        return 1;
    });
}
