// AVX2 kernels of the Hough transform. Voting and taking votes back at one angle,
// four pixels per instruction (hough_simd.h). The peak search, eight cells per
// instruction.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "analysis/hough_kernels.h"
#include "analysis/hough_simd.h"

namespace velmora {

void VoteAngleAvx2(const AngleVote &a, const int32_t *xs, const int32_t *ys, size_t count,
                   int32_t *row) {
    VoteAngleVectors<Simd256>(a, xs, ys, count, row);
}

void TakeBackAngleAvx2(const TakeBackAngle &a, const int32_t *xs, const int32_t *ys, size_t count,
                       int32_t *column) {
    TakeBackAngleVectors<Simd256>(a, xs, ys, count, column);
}

size_t FirstLargestCellAvx2(const int32_t *cells, size_t count) {
    constexpr size_t kLanes = 8;
    __m256i largest = _mm256_setzero_si256();
    size_t c = 0;
    for (; c + kLanes <= count; c += kLanes)
        largest = _mm256_max_epi32(
            largest, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cells + c)));
    // An unaligned store: 32-byte stack alignment is not kept by every Windows toolchain.
    int32_t lanes[kLanes];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes), largest);
    int32_t best = 0;
    for (const int32_t lane : lanes) best = std::max(best, lane);
    for (; c < count; ++c) best = std::max(best, cells[c]);
    if (best == 0) return count;
    const __m256i wanted = _mm256_set1_epi32(best);
    for (c = 0; c + kLanes <= count; c += kLanes) {
        const __m256i equal = _mm256_cmpeq_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cells + c)), wanted);
        const auto mask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(equal)));
        if (mask != 0) return c + static_cast<size_t>(std::countr_zero(mask));
    }
    for (; cells[c] != best; ++c) {
    }
    return c;
}

}  // namespace velmora
