// MorphBinary, MorphChannels: one step of binary erosion or dilation over the eight
// neighbours, on a Gray8 image whose foreground is one key value, or on the red, green
// and blue channels of an Image32 with a key and fill per channel.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frame/export.h"
#include "frame/numeric.h"
#include "frame/pixel.h"

namespace velmora {
namespace {

constexpr int32_t kErosion = 0;

// Whether any of the eight neighbours of column x (in the rows above, at and below,
// all from the copy) equals `value`, or with `differs` whether any differs from it.
// All eight are tested with no early exit, which gives the same answer and lets the
// row loop below run without branches, so compilers vectorise it.
template <bool differs>
uint8_t AnyNeighbourMatches(const uint8_t *above, const uint8_t *row, const uint8_t *below,
                            size_t x, uint8_t value) {
    const auto test = [value](uint8_t neighbour) -> uint8_t {
        return differs ? neighbour != value : neighbour == value;
    };
    return test(above[x - 1]) | test(above[x]) | test(above[x + 1]) | test(row[x - 1]) |
           test(row[x + 1]) | test(below[x - 1]) | test(below[x]) | test(below[x + 1]);
}

// One interior row: a pixel whose neighbours pass the test becomes the target. A pixel
// that already holds the target is written with the same value, which is the same as
// leaving it.
template <bool erode>
void MorphRow(uint8_t *__restrict out, const uint8_t *__restrict above,
              const uint8_t *__restrict row, const uint8_t *__restrict below, size_t width,
              uint8_t key, uint8_t target) {
    for (size_t x = 1; x + 1 < width; ++x)
        out[x] = AnyNeighbourMatches<erode>(above, row, below, x, key) != 0 ? target : out[x];
}

// Erosion clears the one-pixel frame to the fill value.
void FillFrame(uint8_t *image, size_t width, size_t height, uint8_t fill) {
    std::fill_n(image, width, fill);
    std::fill_n(image + (height - 1) * width, width, fill);
    for (size_t y = 1; y + 1 < height; ++y) {
        image[y * width] = fill;
        image[y * width + width - 1] = fill;
    }
}

// Interior pixels read their neighbours from the untouched copy, so the result does
// not depend on the order in which pixels change.
void MorphInterior(uint8_t *image, const uint8_t *copy, size_t width, size_t height,
                   uint8_t key, uint8_t fill, bool erode) {
    const uint8_t target = erode ? fill : key;
    for (size_t y = 1; y + 1 < height; ++y) {
        const uint8_t *above = copy + (y - 1) * width;
        const uint8_t *row = above + width;
        const uint8_t *below = row + width;
        uint8_t *out = image + y * width;
        if (erode)
            MorphRow<true>(out, above, row, below, width, key, target);
        else
            MorphRow<false>(out, above, row, below, width, key, target);
    }
}

// Writes a Gray8 plane back into one byte slot of the Image32 pixels; the other
// three bytes of each pixel stay as they are.
void StoreLane(const uint8_t *plane, size_t count, size_t slot, uint8_t *pixels) {
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen plane bytes at a time, widened to one 32-bit lane per pixel and moved
    // to the slot, then merged into four vectors of four pixels.
    const __m128i zero = _mm_setzero_si128();
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(8 * slot));
    const __m128i keep = _mm_set1_epi32(static_cast<int32_t>(~ChannelWord(0xFF, slot)));
    for (; i + 16 <= count; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(plane + i));
        const __m128i words[2] = {_mm_unpacklo_epi8(bytes, zero), _mm_unpackhi_epi8(bytes, zero)};
        for (size_t part = 0; part < 4; ++part) {
            const __m128i half = words[part / 2];
            const __m128i values = part % 2 == 0 ? _mm_unpacklo_epi16(half, zero)
                                                 : _mm_unpackhi_epi16(half, zero);
            auto *lanes = reinterpret_cast<__m128i *>(pixels + (i + 4 * part) * kBytesPerPixel);
            const __m128i old = _mm_and_si128(_mm_loadu_si128(lanes), keep);
            _mm_storeu_si128(lanes, _mm_or_si128(old, _mm_sll_epi32(values, shift)));
        }
    }
#endif
    for (uint8_t *lane = pixels + i * kBytesPerPixel + slot; i < count;
         ++i, lane += kBytesPerPixel)
        *lane = plane[i];
}

}  // namespace
}  // namespace velmora

using namespace velmora;

extern "C" VELMORA_API Result MorphBinary(Gray8 *pixels, int32_t width, int32_t height,
                                          int32_t key, int32_t fill, int32_t mode) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || width < 1 || height < 1) return 0;
        const size_t count = PixelCount(width, height);
        const auto copy = std::make_unique_for_overwrite<uint8_t[]>(count);
        std::copy_n(pixels, count, copy.get());
        const auto w = static_cast<size_t>(width);
        const auto h = static_cast<size_t>(height);
        const bool erode = mode == kErosion;
        if (erode) FillFrame(pixels, w, h, LowByte(fill));
        MorphInterior(pixels, copy.get(), w, h, LowByte(key), LowByte(fill), erode);
        return 1;
    });
}

extern "C" VELMORA_API Result MorphChannels(Image32 *pixels, int32_t width, int32_t height,
                                            PackedColor keys, PackedColor fills, int32_t mode) {
    return Guarded([&]() -> Result {
        if (pixels == nullptr || width <= 0 || height <= 0) return 0;
        const size_t count = PixelCount(width, height);
        const auto plane = std::make_unique_for_overwrite<uint8_t[]>(count);
        // Channel types 0, 1, 2 of ExtractChannel, with their byte in the pixel and in
        // the PackedColor values.
        constexpr size_t kChannelByte[] = {kRed, kGreen, kBlue};
        for (int32_t channel = 0; channel < 3; ++channel) {
            if (ExtractChannel(pixels, width, height, channel, plane.get()) == 0) return 0;
            const int32_t shift = 8 * channel;
            const auto key = static_cast<int32_t>((keys >> shift) & 0xFF);
            const auto fill = static_cast<int32_t>((fills >> shift) & 0xFF);
            if (MorphBinary(plane.get(), width, height, key, fill, mode) == 0) return 0;
            StoreLane(plane.get(), count, kChannelByte[channel], pixels);
        }
        return 1;
    });
}
