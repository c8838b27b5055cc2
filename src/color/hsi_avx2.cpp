// AVX2 rows of the HSI conversions. RGB -> HSI is the certified estimate of
// hsi_simd.h, eight pixels at a time. HSI -> RGB makes the plain double operations
// four pixels at a time, the sectors picked by blends.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "color/hsi_certified.h"
#include "color/hsi_kernels.h"
#include "color/hsi_simd.h"
#include "frame/byte_table.h"
#include "frame/pixel.h"

namespace velmora {
namespace {

constexpr size_t kHsiGroup = 4;

constexpr ByteDoubleTable kByteOverHsiScale = ByteOver(240.0);

// Four table entries as one vector, lane n from table[index[n]]. Separate loads beat
// the gather instruction on the processors measured.
__m256d Entries(const double *table, const uint32_t index[4]) {
    return _mm256_set_pd(table[index[3]], table[index[2]], table[index[1]], table[index[0]]);
}

// trunc(value * 255.0 + 0.5) clamped to 0..255, as the plain ScaledChannel.
__m128i ScaledLanes(__m256d value) {
    const __m128i rounded = _mm256_cvttpd_epi32(
        _mm256_add_pd(_mm256_mul_pd(value, _mm256_set1_pd(255.0)), _mm256_set1_pd(0.5)));
    return _mm_min_epi32(_mm_max_epi32(rounded, _mm_setzero_si128()), _mm_set1_epi32(255));
}

// Four HSI pixels to RGB in place: the plain pixel's double operations, lane by lane.
void HsiToRgbGroup(uint8_t *p, const SectorCosineTable &cosines) {
    const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    uint32_t step[kHsiGroup], saturationByte[kHsiGroup], intensityByte[kHsiGroup];
    for (size_t n = 0; n < kHsiGroup; ++n) {
        const uint8_t *pixel = p + n * kBytesPerPixel;
        step[n] = pixel[kRed] % static_cast<uint32_t>(kHueSteps);
        saturationByte[n] = pixel[kBlue];
        intensityByte[n] = pixel[kGreen];
    }
    const __m128i hue = _mm_and_si128(_mm_srli_epi32(source, 16), _mm_set1_epi32(0xFF));
    const __m128i fromSecond = _mm_cmpgt_epi32(hue, _mm_set1_epi32(kHueSteps - 1));
    const __m128i fromThird = _mm_cmpgt_epi32(hue, _mm_set1_epi32(2 * kHueSteps - 1));

    const __m256d cosAngle = Entries(cosines.ofAngle, step);
    const __m256d cosComplement = Entries(cosines.ofComplement, step);
    const __m256d s = Entries(kByteOverHsiScale.data(), saturationByte);
    const __m256d i = Entries(kByteOverHsiScale.data(), intensityByte);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d x = _mm256_mul_pd(_mm256_sub_pd(one, s), i);
    const __m256d y = _mm256_mul_pd(
        _mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(s, cosAngle), cosComplement), one), i);
    const __m256d z = _mm256_sub_pd(_mm256_mul_pd(i, _mm256_set1_pd(3.0)), _mm256_add_pd(y, x));
    const __m128i yb = ScaledLanes(y), zb = ScaledLanes(z), xb = ScaledLanes(x);

    // Sectors 0, 1, 2 give (R, G, B) = (y, z, x), (x, y, z), (z, x, y).
    const __m128i red = _mm_blendv_epi8(_mm_blendv_epi8(yb, xb, fromSecond), zb, fromThird);
    const __m128i green = _mm_blendv_epi8(_mm_blendv_epi8(zb, yb, fromSecond), xb, fromThird);
    const __m128i blue = _mm_blendv_epi8(_mm_blendv_epi8(xb, zb, fromSecond), yb, fromThird);
    const __m128i alpha = _mm_and_si128(source, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    const __m128i out = _mm_or_si128(_mm_or_si128(alpha, _mm_slli_epi32(red, 16)),
                                     _mm_or_si128(_mm_slli_epi32(green, 8), blue));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), out);
}

}  // namespace

void RgbToHsiRowAvx2(uint8_t *pixels, size_t count) { RgbToHsiVectors<Simd256>(pixels, count); }

void HsiToRgbRowAvx2(uint8_t *pixels, size_t count) {
    const SectorCosineTable cosines = SectorCosines();
    size_t n = 0;
    for (; n + kHsiGroup <= count; n += kHsiGroup)
        HsiToRgbGroup(pixels + n * kBytesPerPixel, cosines);
    for (; n < count; ++n) HsiToRgbPixelPlain(pixels + n * kBytesPerPixel, cosines);
}

}  // namespace velmora
