// AVX2 kernels of Convert24To32 and Convert32To24 (eight pixels per step, the bytes
// moved by one shuffle within each 128-bit half) and Convert16To32 (sixteen values
// per step); the rest of a row takes the portable kernels. None reads or writes past
// the row's own bytes.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "format/pixel_formats_kernels.h"
#include "frame/pixel.h"

namespace velmora {

// Four 24-bit pixels in the low 12 bytes of each half (the halves read 12 bytes
// apart) become four pixels with alpha 0. The 16-byte read of the upper half ends 28
// bytes into the group, so 10 pixels must remain in the row.
void Row24To32Avx2(const uint8_t *in, size_t width, uint8_t *out) {
    const __m256i order = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                           1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    size_t x = 0;
    for (; x + 10 <= width; x += 8, in += 24, out += 8 * kBytesPerPixel) {
        const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(in + 12),
                                                  reinterpret_cast<const __m128i *>(in));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_shuffle_epi8(bytes, order));
    }
    Row24To32Portable(in, width - x, out);
}

// Eight pixels lose their alpha bytes: 12 bytes per half, joined into 24. The 32-byte
// store ends 8 bytes past them (the next group overwrites those), so 11 pixels must
// remain in the row for it to stay inside the row. Every group is read whole before
// its store, and a store never reaches bytes not yet read, so the destination may
// be the source itself.
void Row32To24Avx2(const uint8_t *in, size_t width, uint8_t *out) {
    const __m256i order = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    size_t x = 0;
    for (; x + 11 <= width; x += 8, in += 8 * kBytesPerPixel, out += 24) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
        const __m256i packed =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, order), join);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), packed);
    }
    Row32To24Portable(in, width - x, out);
}

// Sixteen 16-bit values, split as in the SSE2 kernel into blue | green << 8 and
// red | 255 << 8. The unpacks work within 128-bit halves, so the 64-bit quarters are
// first put in the order 0, 2, 1, 3: the low unpack then gives values 0-7 and the
// high unpack values 8-15, each in order.
void Values16To32Avx2(const uint8_t *in, size_t count, uint8_t *out) {
    const __m256i greenField = _mm256_set1_epi16(0x3F00);
    const __m256i redField = _mm256_set1_epi16(0x1F);
    const __m256i opaque = _mm256_set1_epi16(static_cast<int16_t>(0xFF00));
    size_t i = 0;
    for (; i + 16 <= count; i += 16, in += 32, out += 16 * kBytesPerPixel) {
        const __m256i v = _mm256_permute4x64_epi64(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in)), 0xD8);
        const __m256i blueGreen = _mm256_or_si256(
            _mm256_srli_epi16(v, 11), _mm256_and_si256(_mm256_slli_epi16(v, 3), greenField));
        const __m256i redAlpha = _mm256_or_si256(_mm256_and_si256(v, redField), opaque);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                            _mm256_unpacklo_epi16(blueGreen, redAlpha));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 32),
                            _mm256_unpackhi_epi16(blueGreen, redAlpha));
    }
    Values16To32Portable(in, count - i, out);
}

}  // namespace velmora
