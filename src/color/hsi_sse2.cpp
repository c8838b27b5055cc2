// SSE2 rows of the HSI conversions. RGB -> HSI is the certified estimate of
// hsi_simd.h, four pixels at a time. HSI -> RGB makes the plain double operations two
// pixels at a time (the AVX2 row picks the sectors in vectors instead).
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "color/hsi_certified.h"
#include "color/hsi_kernels.h"
#include "color/hsi_simd.h"
#include "frame/byte_table.h"
#include "frame/pixel.h"

namespace velmora {
namespace {

// HSI -> RGB of two pixels, one per lane of doubles: the same IEEE operations in the
// same order as the plain pixel. The clamp of the scaled values to 0..255 is done by
// the two saturating packs (to int16, then to unsigned bytes).
constexpr ByteDoubleTable kByteOverHsiScale = ByteOver(240.0);

__m128d Lanes(double first, double second) { return _mm_set_pd(second, first); }

__m128i ScaledLanes(__m128d value) {
    return _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(value, _mm_set1_pd(255.0)), _mm_set1_pd(0.5)));
}

void StoreBySector(uint8_t *pixel, uint8_t hue, uint8_t y, uint8_t z, uint8_t x) {
    const uint8_t yzx[3] = {y, z, x};
    const int sector = hue < kHueSteps ? 0 : (hue < 2 * kHueSteps ? 1 : 2);
    pixel[kRed] = yzx[(3 - sector) % 3];
    pixel[kGreen] = yzx[(4 - sector) % 3];
    pixel[kBlue] = yzx[(5 - sector) % 3];
}

void HsiToRgbPair(uint8_t *first, const SectorCosineTable &cosines) {
    uint8_t *second = first + kBytesPerPixel;
    const uint8_t hue0 = first[kRed], hue1 = second[kRed];
    const int step0 = hue0 % kHueSteps, step1 = hue1 % kHueSteps;
    const __m128d s = Lanes(kByteOverHsiScale[first[kBlue]], kByteOverHsiScale[second[kBlue]]);
    const __m128d i = Lanes(kByteOverHsiScale[first[kGreen]], kByteOverHsiScale[second[kGreen]]);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d x = _mm_mul_pd(_mm_sub_pd(one, s), i);
    const __m128d quotient =
        _mm_div_pd(_mm_mul_pd(s, Lanes(cosines.ofAngle[step0], cosines.ofAngle[step1])),
                   Lanes(cosines.ofComplement[step0], cosines.ofComplement[step1]));
    const __m128d y = _mm_mul_pd(_mm_add_pd(quotient, one), i);
    const __m128d z = _mm_sub_pd(_mm_mul_pd(i, _mm_set1_pd(3.0)), _mm_add_pd(y, x));
    // int32 lanes y0 y1 z0 z1 and x0 x1, saturated to bytes y0 y1 z0 z1 x0 x1.
    const __m128i words =
        _mm_packs_epi32(_mm_unpacklo_epi64(ScaledLanes(y), ScaledLanes(z)), ScaledLanes(x));
    alignas(16) uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(bytes), _mm_packus_epi16(words, words));
    StoreBySector(first, hue0, bytes[0], bytes[2], bytes[4]);
    StoreBySector(second, hue1, bytes[1], bytes[3], bytes[5]);
}

}  // namespace

void RgbToHsiRowSse2(uint8_t *pixels, size_t count) { RgbToHsiVectors<Simd128>(pixels, count); }

void HsiToRgbRowSse2(uint8_t *pixels, size_t count) {
    const SectorCosineTable cosines = SectorCosines();
    size_t n = 0;
    for (; n + 2 <= count; n += 2) HsiToRgbPair(pixels + n * kBytesPerPixel, cosines);
    for (; n < count; ++n) HsiToRgbPixelPlain(pixels + n * kBytesPerPixel, cosines);
}

}  // namespace velmora
