// AVX2 kernels of the Hough transform. Voting at one angle, four pixels per
// instruction (hough_simd.h). Taking votes back, four angles per instruction. The
// peak search, eight cells per instruction.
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

// Four angles per instruction with the plain operations; a named cell loses a vote if
// it has any.
void TakeBackAvx2(const TakeBackPlan &plan, double x, double y) {
    constexpr size_t kLanes = 4;
    const __m256d xd = _mm256_set1_pd(x);
    const __m256d yd = _mm256_set1_pd(y);
    const __m256d rhoMin = _mm256_set1_pd(plan.rhoMin);
    const __m256d rhoMax = _mm256_set1_pd(plan.rhoMax);
    const __m256d perUnit = _mm256_set1_pd(plan.binsPerUnit);
    const __m256d limit = _mm256_set1_pd(plan.binLimit);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d zero = _mm256_setzero_pd();
    alignas(16) int32_t bin[kLanes];
    size_t k = 0;
    for (; k + kLanes <= plan.angles; k += kLanes) {
        const __m256d rho = _mm256_sub_pd(_mm256_mul_pd(yd, _mm256_loadu_pd(plan.cosine + k)),
                                          _mm256_mul_pd(xd, _mm256_loadu_pd(plan.sine + k)));
        const __m256d value =
            _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(rho, rhoMin), perUnit), half);
        const __m256d named = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(rhoMin, rho, _CMP_LE_OQ),
                                                          _mm256_cmp_pd(rho, rhoMax, _CMP_LE_OQ)),
                                            _mm256_and_pd(_mm256_cmp_pd(value, zero, _CMP_GE_OQ),
                                                          _mm256_cmp_pd(value, limit, _CMP_LT_OQ)));
        auto lanes = static_cast<unsigned>(_mm256_movemask_pd(named));
        if (lanes == 0) continue;
        // Named values lie in 0 .. R + 1 < 2^31: truncation is the floor.
        _mm_store_si128(reinterpret_cast<__m128i *>(bin), _mm256_cvttpd_epi32(value));
        for (; lanes != 0; lanes &= lanes - 1) {
            const auto lane = static_cast<size_t>(std::countr_zero(lanes));
            int32_t &cell = plan.cells[static_cast<size_t>(bin[lane]) * plan.binStride +
                                       (k + lane) * plan.angleStride];
            cell -= cell > 0 ? 1 : 0;
        }
    }
    TakeBackFrom(plan, x, y, k);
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
