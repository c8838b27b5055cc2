// ConvertDibTo32, Convert24To32, Convert16To32, Convert8To32, Convert4To32,
// Convert2To32, Convert1To32, Convert32To24: packed DIB pixel rows to and from
// Image32.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/pixel_formats_kernels.h"
#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"
#include "frame/streaming.h"

namespace velmora {
namespace {

// ---- the plain path: the literal loops, pixel by pixel, rows padded to 4 bytes ----

// Padding of a row of `bytes` bytes up to the next multiple of 4.
size_t PaddingAfter(size_t bytes) { return bytes % 4 != 0 ? 4 - bytes % 4 : 0; }

void Rows24To32Plain(const uint8_t *source, int32_t width, int32_t height, uint8_t *destination) {
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    const size_t padding = PaddingAfter(w * 3);
    for (size_t y = 0; y < h; ++y, source += padding)
        for (size_t x = 0; x < w; ++x, source += 3, destination += kBytesPerPixel) {
            destination[kBlue] = source[0];
            destination[kGreen] = source[1];
            destination[kRed] = source[2];
            destination[kAlpha] = 0;
        }
}

void Values16To32Plain(const uint8_t *source, size_t count, uint8_t *destination) {
    for (size_t i = 0; i < count; ++i, source += 2, destination += kBytesPerPixel) {
        const uint32_t v = source[0] | (uint32_t{source[1]} << 8);
        destination[kBlue] = static_cast<uint8_t>(v >> 11);
        destination[kGreen] = static_cast<uint8_t>((v >> 5) & 0x3F);
        destination[kRed] = static_cast<uint8_t>(v & 0x1F);
        destination[kAlpha] = 255;
    }
}

// Indices of `Bits` bits, most significant bits first, the bit position restarting
// at every row; rows of ceil(width * Bits / 8) bytes, then the padding.
template <unsigned Bits>
void PaletteRowsPlain(const uint8_t *source, const uint32_t *palette, int32_t width, int32_t height,
                      uint8_t *destination) {
    const size_t bits = Bits;
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    const size_t rowBytes = (w * bits + 7) / 8;
    const size_t stride = rowBytes + PaddingAfter(rowBytes);
    const unsigned mask = (1u << bits) - 1;
    for (size_t y = 0; y < h; ++y) {
        const uint8_t *row = source + y * stride;
        for (size_t x = 0; x < w; ++x, destination += kBytesPerPixel) {
            const size_t bit = x * bits;
            const unsigned shift = static_cast<unsigned>(8 - bits - bit % 8);
            const size_t index = (row[bit / 8] >> shift) & mask;
            std::memcpy(destination, palette + index, kBytesPerPixel);
        }
    }
}

void Rows32To24Plain(const uint8_t *source, int32_t width, int32_t height, uint8_t *destination) {
    const auto w = static_cast<size_t>(width);
    const auto h = static_cast<size_t>(height);
    const size_t padding = PaddingAfter(w * 3);
    for (size_t y = 0; y < h; ++y, destination += padding)
        for (size_t x = 0; x < w; ++x, source += kBytesPerPixel, destination += 3) {
            destination[0] = source[kBlue];
            destination[1] = source[kGreen];
            destination[2] = source[kRed];
        }
}

// ---- the fast path ----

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

}  // namespace

// One row of 8-bit indices: two pixels per 64-bit store, which halves the stores
// that bound this loop.
void PaletteRow8(const uint8_t *in, const uint32_t *palette, size_t width, uint8_t *out) {
    size_t x = 0;
    for (; x + 2 <= width; x += 2) {
        uint32_t pair[2];
        std::memcpy(&pair[0], palette + in[x], kBytesPerPixel);
        std::memcpy(&pair[1], palette + in[x + 1], kBytesPerPixel);
        std::memcpy(out + x * kBytesPerPixel, pair, sizeof pair);
    }
    if (x < width) StorePaletteEntry(out + x * kBytesPerPixel, palette, in[x]);
}

namespace {

// Rows of 1 or 2 bits per index. Every whole source byte becomes 8 / Bits pixels
// that depend on the byte's value alone, so they are copied from a table of 256
// expansions. A table entry is filled the first time its byte occurs, so only the
// palette entries of indices that occur are read. The partly used last byte of a
// row goes pixel by pixel: its unused bits need not index the palette.
template <unsigned Bits>
class SubBytePaletteRows {
public:
    static constexpr unsigned kPerByte = 8 / Bits;
    static constexpr unsigned kMask = (1u << Bits) - 1;

    explicit SubBytePaletteRows(const uint32_t *palette) : palette_(palette) {}

    void Row(const uint8_t *in, size_t width, uint8_t *out) {
        const size_t wholeBytes = width / kPerByte;
        for (size_t b = 0; b < wholeBytes; ++b, out += kPerByte * kBytesPerPixel)
            std::memcpy(out, Expansion(in[b]), kPerByte * kBytesPerPixel);
        for (size_t x = wholeBytes * kPerByte; x < width; ++x, out += kBytesPerPixel)
            StorePaletteEntry(out, palette_, Index(in[x / kPerByte], x % kPerByte));
    }

private:
    // The index of slot `slot` (0 = most significant bits) of a source byte.
    static size_t Index(uint8_t byte, size_t slot) {
        const unsigned shift = 8 - Bits - static_cast<unsigned>(slot) * Bits;
        return (byte >> shift) & kMask;
    }

    const uint8_t *Expansion(uint8_t byte) {
        uint8_t *pixels = expansions_[byte];
        if (!filled_[byte]) {
            for (size_t slot = 0; slot < kPerByte; ++slot)
                StorePaletteEntry(pixels + slot * kBytesPerPixel, palette_, Index(byte, slot));
            filled_[byte] = true;
        }
        return pixels;
    }

    const uint32_t *palette_;
    bool filled_[256] = {};
    uint8_t expansions_[256][kPerByte * kBytesPerPixel];
};

const KernelTable<PaletteRowKernel> kPaletteRows8 = {
    .plain = PaletteRow8,
    .avx2 = VELMORA_AVX2_KERNEL(PaletteRow8Avx2),
};

const KernelTable<PaletteRowKernel> kPaletteRows4 = {
    .plain = PaletteRow4Portable,
    .avx2 = VELMORA_AVX2_KERNEL(PaletteRow4Avx2),
};

// Palette rows of 1, 2, 4 or 8 bits per index, most significant bits first; the bit
// position restarts at every row.
template <unsigned Bits>
void PaletteRows(const uint8_t *source, const uint32_t *palette, int32_t width, int32_t height,
                 uint8_t *destination) {
    const size_t sourceStride = PaddedRowBytes(width, Bits);
    const size_t pixelsPerRow = static_cast<size_t>(width);
    const size_t destinationStride = pixelsPerRow * kBytesPerPixel;
    if constexpr (Bits == 8 || Bits == 4) {
        const PaletteRowKernel row =
            Bits == 8 ? SelectKernel(kPaletteRows8) : SelectKernel(kPaletteRows4);
        for (int32_t y = 0; y < height; ++y)
            row(source + static_cast<size_t>(y) * sourceStride, palette, pixelsPerRow,
                destination + static_cast<size_t>(y) * destinationStride);
    } else {
        SubBytePaletteRows<Bits> rows(palette);
        for (int32_t y = 0; y < height; ++y)
            rows.Row(source + static_cast<size_t>(y) * sourceStride, pixelsPerRow,
                     destination + static_cast<size_t>(y) * destinationStride);
    }
}

}  // namespace

// One row of 4-bit indices: a whole byte holds two pixels, stored with one 64-bit
// store; an odd last pixel takes the high nibble of the last byte.
void PaletteRow4Portable(const uint8_t *in, const uint32_t *palette, size_t width, uint8_t *out) {
    const size_t wholeBytes = width / 2;
    for (size_t b = 0; b < wholeBytes; ++b) {
        uint32_t pair[2];
        std::memcpy(&pair[0], palette + (in[b] >> 4), kBytesPerPixel);
        std::memcpy(&pair[1], palette + (in[b] & 0x0F), kBytesPerPixel);
        std::memcpy(out + b * 2 * kBytesPerPixel, pair, sizeof pair);
    }
    if (width % 2 != 0)
        std::memcpy(out + wholeBytes * 2 * kBytesPerPixel, palette + (in[wholeBytes] >> 4),
                    kBytesPerPixel);
}

// One 24-bit row: four pixels are three source words and four destination words, so
// whole words are shifted instead of bytes moved one at a time. Alpha becomes 0.
void Row24To32Portable(const uint8_t *in, size_t width, uint8_t *out) {
    size_t x = 0;
    for (; x + 4 <= width; x += 4, in += 12, out += 4 * kBytesPerPixel) {
        const uint32_t w0 = LoadWord(in), w1 = LoadWord(in + 4), w2 = LoadWord(in + 8);
        StoreWord(out, w0 & 0xFFFFFFu);
        StoreWord(out + 4, ((w0 >> 24) | (w1 << 8)) & 0xFFFFFFu);
        StoreWord(out + 8, ((w1 >> 16) | (w2 << 16)) & 0xFFFFFFu);
        StoreWord(out + 12, w2 >> 8);
    }
    for (; x < width; ++x, in += 3, out += kBytesPerPixel) {
        out[kBlue] = in[0];
        out[kGreen] = in[1];
        out[kRed] = in[2];
        out[kAlpha] = 0;
    }
}

namespace {

const KernelTable<Row24To32Kernel> kRows24To32 = {
    .plain = Row24To32Portable,
    .sse2 = VELMORA_SSE2_KERNEL(Row24To32Sse2),
    .avx2 = VELMORA_AVX2_KERNEL(Row24To32Avx2),
};

void Rows24To32ByRow(const uint8_t *source, int32_t width, int32_t height, uint8_t *destination) {
    const size_t sourceStride = PaddedRowBytes(width, 24);
    const size_t pixelsPerRow = static_cast<size_t>(width);
    const Row24To32Kernel row = SelectKernel(kRows24To32);
    for (int32_t y = 0; y < height; ++y)
        row(source + static_cast<size_t>(y) * sourceStride, pixelsPerRow,
            destination + static_cast<size_t>(y) * pixelsPerRow * kBytesPerPixel);
}

// A whole-image conversion: rows of width pixels from source to destination.
using ImageConversion = void (*)(const uint8_t *source, int32_t width, int32_t height,
                                 uint8_t *destination);

// Outputs too large for the caches are written with streaming stores where a kernel has them.
const KernelTable<ImageConversion> kStreamingImages24To32 = {
    .plain = Rows24To32ByRow,
    .avx2 = VELMORA_AVX2_KERNEL(Images24To32StreamingAvx2),
};

void Rows24To32(const uint8_t *source, int32_t width, int32_t height, uint8_t *destination) {
    const bool large = PixelCount(width, height) * kBytesPerPixel >= kStreamingStoreBytes;
    (large ? SelectKernel(kStreamingImages24To32) : Rows24To32ByRow)(source, width, height,
                                                                     destination);
}

// The plain loops, or the row kernels above at the portable level and up.
const KernelTable<ImageConversion> kImages24To32 = {
    .plain = Rows24To32Plain,
    .portable = Rows24To32,
};

}  // namespace

// 16-bit values, little-endian, rows without padding: the fields 15-11, 10-5 and 4-0
// go unscaled to the blue, green and red slots in that order. Built as one word per
// pixel.
void Values16To32Portable(const uint8_t *in, size_t count, uint8_t *out) {
    for (size_t i = 0; i < count; ++i) {
        uint16_t v;
        std::memcpy(&v, in + i * 2, sizeof v);
        const uint32_t pixel = (uint32_t{v} >> 11) | (((uint32_t{v} >> 5) & 0x3Fu) << 8) |
                               ((uint32_t{v} & 0x1Fu) << 16) | 0xFF000000u;
        StoreWord(out + i * kBytesPerPixel, pixel);
    }
}

namespace {

const KernelTable<Values16To32Kernel> kValues16To32 = {
    .plain = Values16To32Plain,
    .portable = Values16To32Portable,
    .sse2 = VELMORA_SSE2_KERNEL(Values16To32Sse2),
    .avx2 = VELMORA_AVX2_KERNEL(Values16To32Avx2),
};

}  // namespace

// One row of Image32 to 24 bits: four pixels are four source words and three
// destination words. The destination may be the source itself: every block is
// read whole before it is written, and the writes stay behind the reads.
void Row32To24Portable(const uint8_t *in, size_t width, uint8_t *out) {
    size_t x = 0;
    for (; x + 4 <= width; x += 4, in += 4 * kBytesPerPixel, out += 12) {
        const uint32_t p0 = LoadWord(in), p1 = LoadWord(in + 4), p2 = LoadWord(in + 8),
                       p3 = LoadWord(in + 12);
        StoreWord(out, (p0 & 0xFFFFFFu) | (p1 << 24));
        StoreWord(out + 4, ((p1 >> 8) & 0xFFFFu) | (p2 << 16));
        StoreWord(out + 8, ((p2 >> 16) & 0xFFu) | (p3 << 8));
    }
    for (; x < width; ++x, in += kBytesPerPixel, out += 3) {
        out[0] = in[kBlue];
        out[1] = in[kGreen];
        out[2] = in[kRed];
    }
}

namespace {

const KernelTable<Row32To24Kernel> kRows32To24 = {
    .plain = Row32To24Portable,
    .avx2 = VELMORA_AVX2_KERNEL(Row32To24Avx2),
};

// Image32 to 24-bit rows; the destination's row padding is skipped, not written.
void Rows32To24ByRow(const uint8_t *source, int32_t width, int32_t height, uint8_t *destination) {
    const size_t destinationStride = PaddedRowBytes(width, 24);
    const size_t pixelsPerRow = static_cast<size_t>(width);
    const Row32To24Kernel row = SelectKernel(kRows32To24);
    for (int32_t y = 0; y < height; ++y)
        row(source + static_cast<size_t>(y) * pixelsPerRow * kBytesPerPixel, pixelsPerRow,
            destination + static_cast<size_t>(y) * destinationStride);
}

const KernelTable<ImageConversion> kStreamingImages32To24 = {
    .plain = Rows32To24ByRow,
    .avx2 = VELMORA_AVX2_KERNEL(Images32To24StreamingAvx2),
};

void Rows32To24(const uint8_t *source, int32_t width, int32_t height, uint8_t *destination) {
    const bool large =
        PaddedRowBytes(width, 24) * static_cast<size_t>(height) >= kStreamingStoreBytes;
    (large ? SelectKernel(kStreamingImages32To24) : Rows32To24ByRow)(source, width, height,
                                                                     destination);
}

const KernelTable<ImageConversion> kImages32To24 = {
    .plain = Rows32To24Plain,
    .portable = Rows32To24,
};

// A palette conversion of rows of Bits-wide indices.
using PaletteConversionPath = void (*)(const uint8_t *source, const uint32_t *palette,
                                       int32_t width, int32_t height, uint8_t *destination);

template <unsigned Bits>
const KernelTable<PaletteConversionPath> kPaletteConversions = {
    .plain = PaletteRowsPlain<Bits>,
    .portable = PaletteRows<Bits>,
};

// 8-bit and 2-bit indices have image-wide AVX2 paths (the 8-bit one follows the
// palette across rows).
template <>
const KernelTable<PaletteConversionPath> kPaletteConversions<8> = {
    .plain = PaletteRowsPlain<8>,
    .portable = PaletteRows<8>,
    .avx2 = VELMORA_AVX2_KERNEL(PaletteImage8Avx2),
};

template <>
const KernelTable<PaletteConversionPath> kPaletteConversions<2> = {
    .plain = PaletteRowsPlain<2>,
    .portable = PaletteRows<2>,
    .avx2 = VELMORA_AVX2_KERNEL(PaletteImage2Avx2),
};

bool ValidPaletteCall(const uint8_t *source, const uint32_t *palette, int32_t width, int32_t height,
                      const uint8_t *destination) {
    return source != nullptr && destination != nullptr && palette != nullptr && width > 0 &&
           height > 0;
}

// The four palette exports: their checks, then the rows of bits-wide indices.
template <unsigned Bits>
Result PaletteConversion(const uint8_t *source, const uint32_t *palette, int32_t width,
                         int32_t height, uint8_t *destination) {
    return Guarded([&]() -> Result {
        if (!ValidPaletteCall(source, palette, width, height, destination)) return 0;
        SelectKernel(kPaletteConversions<Bits>)(source, palette, width, height, destination);
        return 1;
    });
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result Convert24To32(const uint8_t *source, int32_t width, int32_t height,
                                            Image32 *destination) {
    return Guarded([&]() -> Result {
        if (source == nullptr || destination == nullptr || width <= 0 || height <= 0) return 0;
        SelectKernel(kImages24To32)(source, width, height, destination);
        return 1;
    });
}

extern "C" VELMORA_API Result Convert16To32(const uint8_t *source, int32_t width, int32_t height,
                                            Image32 *destination) {
    return Guarded([&]() -> Result {
        if (source == nullptr || destination == nullptr || width <= 0 || height <= 0) return 0;
        // The values of a 16-bit image are one run: its rows carry no padding.
        SelectKernel(kValues16To32)(source, PixelCount(width, height), destination);
        return 1;
    });
}

extern "C" VELMORA_API Result Convert8To32(const uint8_t *source, const uint32_t *palette,
                                           int32_t width, int32_t height, Image32 *destination) {
    return PaletteConversion<8>(source, palette, width, height, destination);
}

extern "C" VELMORA_API Result Convert4To32(const uint8_t *source, const uint32_t *palette,
                                           int32_t width, int32_t height, Image32 *destination) {
    return PaletteConversion<4>(source, palette, width, height, destination);
}

extern "C" VELMORA_API Result Convert2To32(const uint8_t *source, const uint32_t *palette,
                                           int32_t width, int32_t height, Image32 *destination) {
    return PaletteConversion<2>(source, palette, width, height, destination);
}

extern "C" VELMORA_API Result Convert1To32(const uint8_t *source, const uint32_t *palette,
                                           int32_t width, int32_t height, Image32 *destination) {
    return PaletteConversion<1>(source, palette, width, height, destination);
}

extern "C" VELMORA_API Result ConvertDibTo32(const uint8_t *source, const uint32_t *palette,
                                             int32_t width, int32_t height, int32_t bitsPerPixel,
                                             Image32 *destination) {
    return Guarded([&]() -> Result {
        if (source == nullptr || destination == nullptr || width <= 0 || height <= 0) return 0;
        switch (bitsPerPixel) {
            case 1: return Convert1To32(source, palette, width, height, destination);
            case 2: return Convert2To32(source, palette, width, height, destination);
            case 4: return Convert4To32(source, palette, width, height, destination);
            case 8: return Convert8To32(source, palette, width, height, destination);
            case 16: return Convert16To32(source, width, height, destination);
            case 24: return Convert24To32(source, width, height, destination);
            case 32:
                // memmove: a caller converting a buffer onto itself gets the same bytes.
                std::memmove(destination, source, PixelCount(width, height) * kBytesPerPixel);
                return 1;
            default: return 0;
        }
    });
}

extern "C" VELMORA_API Result Convert32To24(const Image32 *source, int32_t width, int32_t height,
                                            uint8_t *destination) {
    return Guarded([&]() -> Result {
        if (source == nullptr || destination == nullptr || width <= 0 || height <= 0) return 0;
        SelectKernel(kImages32To24)(source, width, height, destination);
        return 1;
    });
}
