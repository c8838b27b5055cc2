// SSE2 kernels of Convert24To32 (four pixels per 16-byte store) and Convert16To32
// (eight values per step).
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "format/pixel_formats_kernels.h"
#include "frame/pixel.h"

namespace velmora {

// Eight source bytes hold pixel p and p + 1 (and two bytes more) in one 64-bit lane:
// the low three bytes are pixel p, and shifted up by one byte, bytes 4 .. 6 are pixel
// p + 1. Two lanes, from pixels 0 and 2 of a group of four, make four output pixels.
// Each group reads two bytes past its twelve, so at least one more pixel must follow
// it in the row; the rest of the row takes the portable kernel.
void Row24To32Sse2(const uint8_t *in, size_t width, uint8_t *out) {
    size_t x = 0;
    const __m128i lowPixel = _mm_set1_epi64x(0xFFFFFF);
    const __m128i highPixel = _mm_set1_epi64x(0xFFFFFF00000000);
    for (; x + 5 <= width; x += 4, in += 12, out += 4 * kBytesPerPixel) {
        const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in));
        const __m128i second = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + 6));
        const __m128i pairs = _mm_unpacklo_epi64(first, second);
        const __m128i pixels = _mm_or_si128(_mm_and_si128(pairs, lowPixel),
                                            _mm_and_si128(_mm_slli_epi64(pairs, 8), highPixel));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), pixels);
    }
    Row24To32Portable(in, width - x, out);
}

// Eight 16-bit values become two 16-bit halves per pixel: blue | green << 8 (the
// green field shifted from bit 5 to bit 8 is v << 3) and red | 255 << 8; interleaving
// the halves gives the pixels in order. The rest of the run takes the portable kernel.
void Values16To32Sse2(const uint8_t *in, size_t count, uint8_t *out) {
    const __m128i greenField = _mm_set1_epi16(0x3F00);
    const __m128i redField = _mm_set1_epi16(0x1F);
    const __m128i opaque = _mm_set1_epi16(static_cast<int16_t>(0xFF00));
    size_t i = 0;
    for (; i + 8 <= count; i += 8, in += 16, out += 8 * kBytesPerPixel) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const __m128i blueGreen =
            _mm_or_si128(_mm_srli_epi16(v, 11), _mm_and_si128(_mm_slli_epi16(v, 3), greenField));
        const __m128i redAlpha = _mm_or_si128(_mm_and_si128(v, redField), opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi16(blueGreen, redAlpha));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16),
                         _mm_unpackhi_epi16(blueGreen, redAlpha));
    }
    Values16To32Portable(in, count - i, out);
}

}  // namespace velmora
