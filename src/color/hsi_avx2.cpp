// AVX2 rows of the HSI conversions. RGB -> HSI is the certified estimate of
// hsi_simd.h, eight pixels at a time. HSI -> RGB is the certified estimate of
// hsi_inverse_certified.h, eight pixels at a time, the sectors picked by blends; a
// pixel with a channel near a truncation step is recomputed with the plain double
// arithmetic.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "color/hsi_certified.h"
#include "color/hsi_inverse_certified.h"
#include "color/hsi_kernels.h"
#include "color/hsi_simd.h"
#include "frame/pixel.h"

namespace velmora {
namespace {

constexpr size_t kHsiGroup = 8;

// floor(F) as int32 for an estimate F of EstimateInverse, and |fraction - 0.5|, which
// exceeds 0.5 - kInverseMargin exactly where InverseDecided is false.
struct ChannelLanes {
    __m256i floor;
    __m256 offCentre;
};

ChannelLanes Decide(__m256 estimate) {
    const __m256 whole = _mm256_floor_ps(estimate);
    const __m256 centred = _mm256_sub_ps(_mm256_sub_ps(estimate, whole), _mm256_set1_ps(0.5F));
    return {_mm256_cvttps_epi32(whole), _mm256_andnot_ps(_mm256_set1_ps(-0.0F), centred)};
}

__m256i ClampToByteLanes(__m256i v) {
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// The last pixel recomputed in double, source and result words: in flat areas the same
// undecided pixel repeats, and its result is a function of its four bytes.
struct LastRecomputed {
    uint32_t source;
    uint32_t converted;
};

// Eight HSI pixels to RGB in place; the undecided lanes are recomputed in double.
void HsiToRgbGroup(uint8_t *p, const SectorRatioTable &ratios, const SectorCosineTable &cosines,
                   LastRecomputed &last) {
    const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i saturation = _mm256_and_si256(source, byte);
    const __m256i intensity = _mm256_and_si256(_mm256_srli_epi32(source, 8), byte);
    const __m256i hue = _mm256_and_si256(_mm256_srli_epi32(source, 16), byte);
    const __m256i fromSecond = _mm256_cmpgt_epi32(hue, _mm256_set1_epi32(kHueSteps - 1));
    const __m256i fromThird = _mm256_cmpgt_epi32(hue, _mm256_set1_epi32(2 * kHueSteps - 1));
    const __m256i pastFull = _mm256_cmpgt_epi32(hue, _mm256_set1_epi32(3 * kHueSteps - 1));
    // H mod 80: subtract 80 once for each sector boundary passed.
    const __m256i sectorSteps = _mm256_set1_epi32(kHueSteps);
    const __m256i step = _mm256_sub_epi32(
        _mm256_sub_epi32(_mm256_sub_epi32(hue, _mm256_and_si256(fromSecond, sectorSteps)),
                         _mm256_and_si256(fromThird, sectorSteps)),
        _mm256_and_si256(pastFull, sectorSteps));

    const __m256 scaledRatio = _mm256_i32gather_ps(ratios.scaledRatio, step, 4);
    const __m256 i = _mm256_cvtepi32_ps(intensity);
    const __m256 si = _mm256_mul_ps(_mm256_cvtepi32_ps(saturation), i);
    const __m256 a = _mm256_add_ps(_mm256_mul_ps(i, _mm256_set1_ps(kInverseIntensityStep)),
                                   _mm256_set1_ps(0.5F));
    const __m256 t = _mm256_mul_ps(si, scaledRatio);
    const __m256 b = _mm256_mul_ps(si, _mm256_set1_ps(kInverseScale));
    const ChannelLanes y = Decide(_mm256_add_ps(a, t));
    const ChannelLanes z = Decide(_mm256_add_ps(a, _mm256_sub_ps(b, t)));
    const ChannelLanes x = Decide(_mm256_sub_ps(a, b));
    const __m256i yb = ClampToByteLanes(y.floor);
    const __m256i zb = ClampToByteLanes(z.floor);
    const __m256i xb = ClampToByteLanes(x.floor);

    // Sectors 0, 1, 2 give (R, G, B) = (y, z, x), (x, y, z), (z, x, y).
    const __m256i red = _mm256_blendv_epi8(_mm256_blendv_epi8(yb, xb, fromSecond), zb, fromThird);
    const __m256i green = _mm256_blendv_epi8(_mm256_blendv_epi8(zb, yb, fromSecond), xb, fromThird);
    const __m256i blue = _mm256_blendv_epi8(_mm256_blendv_epi8(xb, zb, fromSecond), yb, fromThird);
    const __m256i alpha =
        _mm256_and_si256(source, _mm256_set1_epi32(static_cast<int>(kAlphaWordMask)));
    const __m256i out = _mm256_or_si256(_mm256_or_si256(alpha, _mm256_slli_epi32(red, 16)),
                                        _mm256_or_si256(_mm256_slli_epi32(green, 8), blue));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), out);

    const __m256 offCentre = _mm256_max_ps(_mm256_max_ps(y.offCentre, z.offCentre), x.offCentre);
    const auto undecided = static_cast<unsigned>(_mm256_movemask_ps(
        _mm256_cmp_ps(offCentre, _mm256_set1_ps(0.5F - kInverseMargin), _CMP_GT_OQ)));
    if (undecided == 0) return;
    alignas(32) uint32_t original[kHsiGroup];
    _mm256_store_si256(reinterpret_cast<__m256i *>(original), source);
    for (unsigned lane = 0; lane < kHsiGroup; ++lane) {
        if (((undecided >> lane) & 1u) == 0) continue;
        uint8_t *pixel = p + lane * kBytesPerPixel;
        if (original[lane] != last.source) {
            last.source = original[lane];
            std::memcpy(pixel, &last.source, kBytesPerPixel);
            HsiToRgbPixelPlain(pixel, cosines);
            std::memcpy(&last.converted, pixel, kBytesPerPixel);
        } else {
            std::memcpy(pixel, &last.converted, kBytesPerPixel);
        }
    }
}

}  // namespace

void RgbToHsiRowAvx2(uint8_t *pixels, size_t count) { RgbToHsiVectors<Simd256>(pixels, count); }

void HsiToRgbRowAvx2(uint8_t *pixels, size_t count) {
    const SectorCosineTable cosines = SectorCosines();
    const SectorRatioTable ratios = SectorRatios(cosines);
    if (!ratios.usable) return HsiToRgbRowPlain(pixels, count);
    // Seeded with a real conversion, so that the first comparison is sound.
    LastRecomputed last{0, 0};
    HsiToRgbPixelPlain(reinterpret_cast<uint8_t *>(&last.converted), cosines);
    size_t n = 0;
    for (; n + kHsiGroup <= count; n += kHsiGroup)
        HsiToRgbGroup(pixels + n * kBytesPerPixel, ratios, cosines, last);
    for (; n < count; ++n) HsiToRgbPixelPlain(pixels + n * kBytesPerPixel, cosines);
}

}  // namespace velmora
