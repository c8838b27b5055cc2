// SSE2 row kernel of the unsharp mask, four pixels per vector: the bytes are widened
// to 16-bit lanes, 2 * in - blurred (-255..510) is formed exactly there and packed
// back with unsigned saturation, which is the clamp to 0..255.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "filter/sharpen_kernels.h"
#include "frame/pixel.h"

namespace velmora {

void SharpenRowSse2(const uint8_t *in, const uint8_t *blurred, uint8_t *out, size_t count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(kAlphaWordMask));
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const size_t x = i * kBytesPerPixel;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(blurred + x));
        const __m128i low = _mm_sub_epi16(_mm_slli_epi16(_mm_unpacklo_epi8(a, zero), 1),
                                          _mm_unpacklo_epi8(b, zero));
        const __m128i high = _mm_sub_epi16(_mm_slli_epi16(_mm_unpackhi_epi8(a, zero), 1),
                                           _mm_unpackhi_epi8(b, zero));
        const __m128i sharpened = _mm_packus_epi16(low, high);
        const __m128i result =
            _mm_or_si128(_mm_and_si128(a, alpha), _mm_andnot_si128(alpha, sharpened));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), result);
    }
    SharpenRowPortable(in + i * kBytesPerPixel, blurred + i * kBytesPerPixel,
                       out + i * kBytesPerPixel, count - i);
}

}  // namespace velmora
