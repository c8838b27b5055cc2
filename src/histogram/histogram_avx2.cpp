// AVX2 level kernel of the gray histogram, eight pixels per step: a certified
// single-precision estimate of (R * 0.301 + G * 0.586) + B * 0.113, and where it lies
// near a truncation step, two groups of four double lanes with the operations of the
// plain kernel in the same order. The pixels that do not fill a step take the plain
// kernel.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "frame/constants.h"
#include "frame/pixel.h"
#include "histogram/histogram_kernels.h"

namespace velmora {
namespace {

__m256d Channel(__m128i pixels, size_t slot) {
    return _mm256_cvtepi32_pd(
        _mm_and_si128(_mm_srli_epi32(pixels, static_cast<int>(8 * slot)), _mm_set1_epi32(0xFF)));
}

__m128i Levels(__m128i pixels) {
    const __m256d sum = _mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(Channel(pixels, kRed), _mm256_set1_pd(kGrayWeightRed)),
                      _mm256_mul_pd(Channel(pixels, kGreen), _mm256_set1_pd(kGrayWeightGreen))),
        _mm256_mul_pd(Channel(pixels, kBlue), _mm256_set1_pd(kGrayWeightBlue)));
    return _mm256_cvttpd_epi32(sum);
}

// The estimate z = (R * r + G * g) + B * b with the weights rounded to float. The
// weights are positive and add up to 1, so with u = 2^-24 the float weights carry at
// most 255u in all, the products round by at most 255u in all and the two additions by
// 256u each: z is within 1022u < 6.1e-5 of the exact sum, and the plain double sum
// within 1e-12 of it. The level steps only at the integers 1 .. 255, so when no lane's z
// lies within kMargin of an integer of at least 1, truncating z gives the plain level.
// Neutral grays (R = G = B), whose sum is their value times weights adding up to 1,
// always lie near a step and take the double sum.
constexpr float kMargin = 0.0002f;

__m256 FloatChannel(__m256i pixels, size_t slot) {
    return _mm256_cvtepi32_ps(_mm256_and_si256(
        _mm256_srli_epi32(pixels, static_cast<int>(8 * slot)), _mm256_set1_epi32(0xFF)));
}

// The levels of eight pixels as int32 lanes, or false when a lane is near a step.
bool EstimateLevels(__m256i pixels, __m256i &levels) {
    const __m256 sum = _mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(FloatChannel(pixels, kRed),
                                    _mm256_set1_ps(static_cast<float>(kGrayWeightRed))),
                      _mm256_mul_ps(FloatChannel(pixels, kGreen),
                                    _mm256_set1_ps(static_cast<float>(kGrayWeightGreen)))),
        _mm256_mul_ps(FloatChannel(pixels, kBlue),
                      _mm256_set1_ps(static_cast<float>(kGrayWeightBlue))));
    const __m256 nearest = _mm256_round_ps(sum, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 distance = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(sum, nearest));
    const __m256 nearStep =
        _mm256_and_ps(_mm256_cmp_ps(distance, _mm256_set1_ps(kMargin), _CMP_LE_OQ),
                      _mm256_cmp_ps(sum, _mm256_set1_ps(0.5f), _CMP_GT_OQ));
    if (_mm256_movemask_ps(nearStep) != 0) return false;
    levels = _mm256_cvttps_epi32(sum);
    return true;
}

}  // namespace

void GrayLevelsAvx2(const uint8_t *pixels, size_t count, uint8_t *levels) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint8_t *p = pixels + i * kBytesPerPixel;
        __m256i estimated;
        if (EstimateLevels(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), estimated)) {
            const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(estimated),
                                                  _mm256_extracti128_si256(estimated, 1));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(levels + i),
                             _mm_packus_epi16(words, words));
            continue;
        }
        const __m128i low = Levels(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
        const __m128i high = Levels(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)));
        // 0..255 in every lane, so the saturating packs keep the values.
        const __m128i words = _mm_packs_epi32(low, high);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(levels + i), _mm_packus_epi16(words, words));
    }
    GrayLevelsPlain(pixels + i * kBytesPerPixel, count - i, levels + i);
}

}  // namespace velmora
