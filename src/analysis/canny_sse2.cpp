// SSE2 row kernel of Canny's non-maximum suppression: four points at a time. The
// neighbours along each gradient are chosen by masks instead of branches, and every
// value goes through the plain kernel's double operations in the same order, so the
// candidates are the same; the points left over take the portable kernel.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "analysis/canny_kernels.h"
#include "analysis/canny_stages.h"

namespace velmora {
namespace {

// mask ? a : b, lane by lane, for masks of all ones or all zeros.
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// Interpolated() on two lanes: (1 - t) * adjacent + t * diagonal, same operations.
inline __m128d InterpolatedPair(__m128d t, __m128d adjacent, __m128d diagonal) {
    return _mm_add_pd(_mm_mul_pd(_mm_sub_pd(_mm_set1_pd(1.0), t), adjacent),
                      _mm_mul_pd(t, diagonal));
}

// Lanes 0, 1 (order 0x44) or 2, 3 (order 0xEE) of four int32 as two doubles.
template <int kOrder>
inline __m128d PairAsDoubles(__m128i values) {
    return _mm_cvtepi32_pd(_mm_shuffle_epi32(values, kOrder));
}

// The last step of IsCandidate on two of four lanes (see PairAsDoubles): whether the
// centre magnitude is at least both interpolated neighbours, as 64-bit masks.
template <int kOrder>
inline __m128 AtLeastBothPair(__m128i centre, __m128i smaller, __m128i divisor, __m128i adjacentA,
                              __m128i diagonalA, __m128i adjacentB, __m128i diagonalB) {
    const __m128d t = _mm_div_pd(PairAsDoubles<kOrder>(smaller), PairAsDoubles<kOrder>(divisor));
    const __m128d a =
        InterpolatedPair(t, PairAsDoubles<kOrder>(adjacentA), PairAsDoubles<kOrder>(diagonalA));
    const __m128d b =
        InterpolatedPair(t, PairAsDoubles<kOrder>(adjacentB), PairAsDoubles<kOrder>(diagonalB));
    const __m128d md = PairAsDoubles<kOrder>(centre);
    return _mm_castpd_ps(_mm_and_pd(_mm_cmpge_pd(md, a), _mm_cmpge_pd(md, b)));
}

// IsCandidate for the four points at m[0..3], in vectors. All eight neighbours are
// loaded and the ones along each gradient selected by masks; every value then goes
// through the same double operations as in IsCandidate. Returns all ones in the lanes
// of candidates.
inline __m128i CandidateLanes(const int32_t *m, ptrdiff_t width, const int32_t *dx,
                              const int32_t *dy) {
    const auto load = [](const int32_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    };
    const __m128i zero = _mm_setzero_si128();
    const __m128i gx = load(dx);
    const __m128i gy = load(dy);
    const __m128i signX = _mm_srai_epi32(gx, 31);
    const __m128i signY = _mm_srai_epi32(gy, 31);
    const __m128i ax = _mm_sub_epi32(_mm_xor_si128(gx, signX), signX);
    const __m128i ay = _mm_sub_epi32(_mm_xor_si128(gy, signY), signY);
    const __m128i steep = _mm_cmpgt_epi32(ay, ax);
    const __m128i agree =
        _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi32(gx, zero), _mm_cmpgt_epi32(gy, zero)),
                     _mm_and_si128(_mm_cmplt_epi32(gx, zero), _mm_cmplt_epi32(gy, zero)));
    const __m128i smaller = Select(steep, ax, ay);
    const __m128i larger = Select(steep, ay, ax);
    const __m128i noGradient = _mm_cmpeq_epi32(larger, zero);
    const __m128i divisor = _mm_sub_epi32(larger, noGradient);  // 0 becomes 1

    const __m128i centre = load(m);
    const __m128i up = load(m - width), down = load(m + width);
    const __m128i left = load(m - 1), right = load(m + 1);
    const __m128i upLeft = load(m - width - 1), upRight = load(m - width + 1);
    const __m128i downLeft = load(m + width - 1), downRight = load(m + width + 1);
    const __m128i adjacentA = Select(steep, up, right);
    const __m128i adjacentB = Select(steep, down, left);
    const __m128i diagonalA = Select(agree, Select(steep, upLeft, downRight), upRight);
    const __m128i diagonalB = Select(agree, Select(steep, downRight, upLeft), downLeft);

    // The low halves of the four 64-bit comparison masks, in lane order.
    const __m128i atLeastBoth = _mm_castps_si128(_mm_shuffle_ps(
        AtLeastBothPair<0x44>(centre, smaller, divisor, adjacentA, diagonalA, adjacentB, diagonalB),
        AtLeastBothPair<0xEE>(centre, smaller, divisor, adjacentA, diagonalA, adjacentB, diagonalB),
        _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i excluded = _mm_or_si128(_mm_cmpeq_epi32(centre, zero), noGradient);
    return _mm_andnot_si128(excluded, atLeastBoth);
}

}  // namespace

void SuppressRowSse2(const int32_t *magnitude, const int32_t *dx, const int32_t *dy, size_t width,
                     size_t y, size_t begin, size_t end, uint8_t *out) {
    const __m128i candidateByte = _mm_set1_epi8(static_cast<char>(kCannyCandidate));
    size_t x = begin;
    for (; x + 4 <= end; x += 4) {
        const size_t i = y * width + x;
        const __m128i lanes =
            CandidateLanes(magnitude + i, static_cast<ptrdiff_t>(width), dx + i, dy + i);
        const __m128i words = _mm_packs_epi32(lanes, lanes);
        const __m128i bytes = _mm_packs_epi16(words, words);
        const int32_t four = _mm_cvtsi128_si32(_mm_and_si128(bytes, candidateByte));
        std::memcpy(out + x, &four, sizeof four);
    }
    SuppressRowPortable(magnitude, dx, dy, width, y, x, end, out);
}

}  // namespace velmora
