// AVX2 level kernel of the gray histogram, eight pixels per step: the certified
// integer estimate of (R * 0.301 + G * 0.586) + B * 0.113 (point/gray_estimate_avx2.h),
// and where it lies near a truncation step, two groups of four double lanes with the
// operations of the plain kernel in the same order. The pixels that do not fill a step
// take the plain kernel.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "frame/constants.h"
#include "frame/pixel.h"
#include "histogram/histogram_kernels.h"
#include "point/gray_estimate_avx2.h"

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

}  // namespace

void GrayLevelsAvx2(const uint8_t *pixels, size_t count, uint8_t *levels) {
    const IntegerGrayWeights weights =
        IntegerGrayWeightsOf(kGrayWeightRed, kGrayWeightGreen, kGrayWeightBlue);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint8_t *p = pixels + i * kBytesPerPixel;
        __m256i estimated;
        if (EstimateGray(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), weights,
                         estimated)) {
            // The gray byte of each lane, four per half, then the two halves' words joined.
            constexpr char g = kGrayByte;
            const __m256i grayBytes = _mm256_setr_epi8(
                g, g + 4, g + 8, g + 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, g, g + 4,
                g + 8, g + 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
            const __m256i joined =
                _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(estimated, grayBytes),
                                            _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(levels + i),
                             _mm256_castsi256_si128(joined));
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
