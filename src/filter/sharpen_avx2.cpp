// AVX2 row kernel of the unsharp mask, eight pixels per vector, with the lane
// operations of sharpen_sse2.cpp (the widening and the packing both work within each
// 128-bit half, so the halves keep their order).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "filter/sharpen_kernels.h"
#include "frame/pixel.h"

namespace velmora {

void SharpenRowAvx2(const uint8_t *in, const uint8_t *blurred, uint8_t *out, size_t count) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(kAlphaWordMask));
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const size_t x = i * kBytesPerPixel;
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(blurred + x));
        const __m256i low = _mm256_sub_epi16(_mm256_slli_epi16(_mm256_unpacklo_epi8(a, zero), 1),
                                             _mm256_unpacklo_epi8(b, zero));
        const __m256i high = _mm256_sub_epi16(_mm256_slli_epi16(_mm256_unpackhi_epi8(a, zero), 1),
                                              _mm256_unpackhi_epi8(b, zero));
        const __m256i sharpened = _mm256_packus_epi16(low, high);
        const __m256i result =
            _mm256_or_si256(_mm256_and_si256(a, alpha), _mm256_andnot_si256(alpha, sharpened));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), result);
    }
    SharpenRowPortable(in + i * kBytesPerPixel, blurred + i * kBytesPerPixel,
                       out + i * kBytesPerPixel, count - i);
}

}  // namespace velmora
