// SSE2 kernel of the Hough transform, voting at one angle: two pixels per instruction. rho is
// formed with the plain operations; the bin comes from the certified estimate of hough_kernels.h,
// or from the exact quotient for a pair the estimate leaves undecided.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "analysis/hough_kernels.h"

namespace velmora {
namespace {

// floor of lanes known to lie in 0 .. 2^31 (voting lanes are at least 0.5 there):
// truncation is the floor. Other lanes get values that are never used.
__m128d FloorOfPositive(__m128d value) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(value)); }

__m128d Pair(const int32_t *values) {
    return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(values)));
}

}  // namespace

void VoteAngleSse2(const AngleVote &a, const int32_t *xs, const int32_t *ys, size_t count,
                   int32_t *row) {
    if (!VoteEstimateApplies(a)) return VoteAnglePortable(a, xs, ys, count, row);
    constexpr size_t kLanes = 2;
    const __m128d cosine = _mm_set1_pd(a.cosine);
    const __m128d sine = _mm_set1_pd(a.sine);
    const __m128d rhoMin = _mm_set1_pd(a.rhoMin);
    const __m128d rhoMax = _mm_set1_pd(a.rhoMax);
    const __m128d perRange = _mm_set1_pd(a.binsPerRange);
    const __m128d range = _mm_set1_pd(a.range);
    const __m128d bins = _mm_set1_pd(a.bins);
    const __m128d discard = _mm_set1_pd(a.bins + 1.0);
    const __m128d half = _mm_set1_pd(0.5);
    // |fraction - 0.5| above this: the fraction lies outside [c, 1 - c].
    const __m128d undecided = _mm_set1_pd(0.5 - kVoteBound * (a.bins + 1.0));
    alignas(16) int32_t index[4];
    size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const __m128d rho =
            _mm_sub_pd(_mm_mul_pd(Pair(ys + i), cosine), _mm_mul_pd(Pair(xs + i), sine));
        const __m128d inRange = _mm_and_pd(_mm_cmple_pd(rhoMin, rho), _mm_cmple_pd(rho, rhoMax));
        const __m128d t = _mm_sub_pd(rho, rhoMin);
        __m128d value = _mm_add_pd(_mm_mul_pd(t, perRange), half);
        __m128d floored = FloorOfPositive(value);
        const __m128d centred = _mm_sub_pd(_mm_sub_pd(value, floored), half);
        const __m128d close = _mm_cmpgt_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), centred), undecided);
        if (_mm_movemask_pd(_mm_and_pd(inRange, close)) != 0) {
            value = _mm_add_pd(_mm_mul_pd(_mm_div_pd(t, range), bins), half);
            floored = FloorOfPositive(value);
        }
        // Lanes that cast no vote go to the discard cell: two increments without a
        // branch on the lane pattern.
        const __m128d chosen =
            _mm_or_pd(_mm_and_pd(inRange, floored), _mm_andnot_pd(inRange, discard));
        _mm_store_si128(reinterpret_cast<__m128i *>(index), _mm_cvttpd_epi32(chosen));
        ++row[static_cast<size_t>(index[0]) * a.stride];
        ++row[static_cast<size_t>(index[1]) * a.stride];
    }
    VoteAnglePortable(a, xs + i, ys + i, count - i, row);
}

}  // namespace velmora
