// AVX2 kernel of the hysteresis stage: the largest magnitude, 32 values per step in
// four running maxima. The maximum of integers is the same in any order.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "analysis/hysteresis_kernels.h"

namespace velmora {

int32_t LargestValueAvx2(const int32_t *values, size_t count) {
    constexpr size_t kStep = 32;
    if (count < kStep) return LargestValuePortable(values, count);
    const auto load = [values](size_t i) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(values + i));
    };
    __m256i m0 = load(0), m1 = load(8), m2 = load(16), m3 = load(24);
    size_t i = kStep;
    for (; i + kStep <= count; i += kStep) {
        m0 = _mm256_max_epi32(m0, load(i));
        m1 = _mm256_max_epi32(m1, load(i + 8));
        m2 = _mm256_max_epi32(m2, load(i + 16));
        m3 = _mm256_max_epi32(m3, load(i + 24));
    }
    const __m256i m = _mm256_max_epi32(_mm256_max_epi32(m0, m1), _mm256_max_epi32(m2, m3));
    const __m128i half = _mm_max_epi32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
    const __m128i quarter = _mm_max_epi32(half, _mm_shuffle_epi32(half, 0x4E));
    const __m128i lane = _mm_max_epi32(quarter, _mm_shuffle_epi32(quarter, 0xB1));
    int32_t largest = _mm_cvtsi128_si32(lane);
    for (; i < count; ++i) largest = std::max(largest, values[i]);
    return largest;
}

}  // namespace velmora
