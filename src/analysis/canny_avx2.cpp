// AVX2 row kernel of Canny's non-maximum suppression: eight points at a time, as a
// certified filter of the double comparisons.
//
// With s = min(|gx|, |gy|) and l = max(|gx|, |gy|), a point is a candidate when its
// magnitude m is at least both interpolated neighbours (1 - t) * adjacent + t *
// diagonal, t = s / l, in double. In exact arithmetic m >= that value is
// m * l >= (l - s) * adjacent + s * diagonal, an integer comparison. The double value
// differs from the exact one by less than 6 * 2^-53 * max(adjacent, diagonal) (one
// rounding each for the quotient, the difference, the two products and the sum),
// while an exact value that differs from m at all differs by at least 1 / l. For
// values below 2^15 the first bound is below 2^-35 and the second above 2^-15, so the
// double comparison agrees with the integer one everywhere but at exact equality.
// At s = 0 and s = l the double value is a neighbour itself, so an equality there is
// exact as well. Vectors with another equality make the double comparisons of the
// plain kernel in vectors of four; vectors with a value of 2^15 or more take the SSE2
// kernel.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "analysis/canny_kernels.h"
#include "analysis/canny_stages.h"

namespace velmora {
namespace {

inline __m256i Load(const int32_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// mask ? a : b, lane by lane, for masks of all ones or all zeros.
inline __m256i Select(__m256i mask, __m256i a, __m256i b) { return _mm256_blendv_epi8(b, a, mask); }

// Lanes 0..3 (kHalf 0) or 4..7 (kHalf 1) of eight int32 as four doubles, exactly.
template <int kHalf>
inline __m256d HalfAsDoubles(__m256i values) {
    return _mm256_cvtepi32_pd(_mm256_extracti128_si256(values, kHalf));
}

// Whether the centre is at least both interpolated neighbours, on four lanes, with the
// plain kernel's operations in its order: t = smaller / divisor, then (1 - t) *
// adjacent + t * diagonal for each side, each compared with the centre.
template <int kHalf>
inline __m256d AtLeastBothHalf(__m256i centre, __m256i smaller, __m256i divisor, __m256i adjacentA,
                               __m256i diagonalA, __m256i adjacentB, __m256i diagonalB) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d t = _mm256_div_pd(HalfAsDoubles<kHalf>(smaller), HalfAsDoubles<kHalf>(divisor));
    const __m256d rest = _mm256_sub_pd(one, t);
    const __m256d a = _mm256_add_pd(_mm256_mul_pd(rest, HalfAsDoubles<kHalf>(adjacentA)),
                                    _mm256_mul_pd(t, HalfAsDoubles<kHalf>(diagonalA)));
    const __m256d b = _mm256_add_pd(_mm256_mul_pd(rest, HalfAsDoubles<kHalf>(adjacentB)),
                                    _mm256_mul_pd(t, HalfAsDoubles<kHalf>(diagonalB)));
    const __m256d md = HalfAsDoubles<kHalf>(centre);
    return _mm256_and_pd(_mm256_cmp_pd(md, a, _CMP_GE_OQ), _mm256_cmp_pd(md, b, _CMP_GE_OQ));
}

// AtLeastBothHalf on all eight lanes, as 32-bit masks in lane order. For values below
// 2^15, where each is an exact double and the absolute values are those of the plain
// kernel.
inline __m256i AtLeastBothInDoubles(__m256i centre, __m256i smaller, __m256i divisor,
                                    __m256i adjacentA, __m256i diagonalA, __m256i adjacentB,
                                    __m256i diagonalB) {
    const __m256 low = _mm256_castpd_ps(
        AtLeastBothHalf<0>(centre, smaller, divisor, adjacentA, diagonalA, adjacentB, diagonalB));
    const __m256 high = _mm256_castpd_ps(
        AtLeastBothHalf<1>(centre, smaller, divisor, adjacentA, diagonalA, adjacentB, diagonalB));
    // The low halves of the 64-bit masks: lanes 0 1 4 5 | 2 3 6 7, then put in order.
    const __m256i pairs =
        _mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    return _mm256_permute4x64_epi64(pairs, _MM_SHUFFLE(3, 1, 2, 0));
}

// The inputs of the comparisons of the eight points at m[0..7].
struct Lanes {
    __m256i centre, smaller, larger;
    __m256i adjacentA, diagonalA, adjacentB, diagonalB;
};

inline Lanes LanesAt(const int32_t *m, ptrdiff_t width, const int32_t *dx, const int32_t *dy) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i gx = Load(dx);
    const __m256i gy = Load(dy);
    const __m256i ax = _mm256_abs_epi32(gx);
    const __m256i ay = _mm256_abs_epi32(gy);
    const __m256i steep = _mm256_cmpgt_epi32(ay, ax);
    const __m256i agree = _mm256_or_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(gx, zero), _mm256_cmpgt_epi32(gy, zero)),
        _mm256_and_si256(_mm256_cmpgt_epi32(zero, gx), _mm256_cmpgt_epi32(zero, gy)));
    const __m256i up = Load(m - width), down = Load(m + width);
    const __m256i left = Load(m - 1), right = Load(m + 1);
    const __m256i upLeft = Load(m - width - 1), upRight = Load(m - width + 1);
    const __m256i downLeft = Load(m + width - 1), downRight = Load(m + width + 1);
    Lanes lanes;
    lanes.centre = Load(m);
    lanes.smaller = _mm256_min_epu32(ax, ay);
    lanes.larger = _mm256_max_epu32(ax, ay);
    lanes.adjacentA = Select(steep, up, right);
    lanes.adjacentB = Select(steep, down, left);
    lanes.diagonalA = Select(agree, Select(steep, upLeft, downRight), upRight);
    lanes.diagonalB = Select(agree, Select(steep, downRight, upLeft), downLeft);
    return lanes;
}

// A point without magnitude or without gradient is never a candidate, and its
// comparisons do not matter.
inline __m256i Excluded(const Lanes &l) {
    const __m256i zero = _mm256_setzero_si256();
    return _mm256_or_si256(_mm256_cmpeq_epi32(l.centre, zero), _mm256_cmpeq_epi32(l.larger, zero));
}

// How the integer comparisons of a vector of points came out.
enum class Decision {
    kDecided,     // the candidate masks are those of the double comparisons
    kTie,         // an equality at a blend strictly between 0 and 1: only doubles decide
    kOutOfRange,  // a value of 2^15 or more, beyond the bounds above
};

// Candidate masks of the eight points from the integer comparisons (see above).
inline Decision CandidatesInIntegers(const Lanes &l, __m256i *candidates) {
    const __m256i zero = _mm256_setzero_si256();
    // Every value in 0 .. 2^15 - 1 (negative ones have high bits set too).
    const __m256i all = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(l.centre, l.larger),
                                                        _mm256_or_si256(l.adjacentA, l.adjacentB)),
                                        _mm256_or_si256(l.diagonalA, l.diagonalB));
    if (!_mm256_testz_si256(all, _mm256_set1_epi32(static_cast<int32_t>(0xFFFF8000u))))
        return Decision::kOutOfRange;

    const __m256i rest = _mm256_sub_epi32(l.larger, l.smaller);
    const __m256i scaled = _mm256_mullo_epi32(l.centre, l.larger);
    const __m256i boundA = _mm256_add_epi32(_mm256_mullo_epi32(rest, l.adjacentA),
                                            _mm256_mullo_epi32(l.smaller, l.diagonalA));
    const __m256i boundB = _mm256_add_epi32(_mm256_mullo_epi32(rest, l.adjacentB),
                                            _mm256_mullo_epi32(l.smaller, l.diagonalB));
    const __m256i excluded = Excluded(l);
    // At s = 0 the blend factor is exactly 0 and at s = l exactly 1, so the double
    // value is the adjacent or the diagonal neighbour itself and a tie there is
    // decided exactly by the integers too; flat and axis-aligned regions tie often.
    const __m256i exactBlend = _mm256_or_si256(_mm256_cmpeq_epi32(l.smaller, zero),
                                               _mm256_cmpeq_epi32(l.smaller, l.larger));
    const __m256i ties = _mm256_andnot_si256(
        exactBlend,
        _mm256_or_si256(_mm256_cmpeq_epi32(scaled, boundA), _mm256_cmpeq_epi32(scaled, boundB)));
    const __m256i below =
        _mm256_or_si256(_mm256_cmpgt_epi32(boundA, scaled), _mm256_cmpgt_epi32(boundB, scaled));
    *candidates = _mm256_andnot_si256(_mm256_or_si256(excluded, below), _mm256_set1_epi32(-1));
    return _mm256_testz_si256(_mm256_andnot_si256(excluded, ties), ties) ? Decision::kDecided
                                                                         : Decision::kTie;
}

// Candidate masks of the eight points from the plain kernel's double operations, four
// lanes to a vector, for values below 2^15.
inline __m256i CandidatesInDoubles(const Lanes &l) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i divisor = _mm256_sub_epi32(l.larger, _mm256_cmpeq_epi32(l.larger, zero));
    const __m256i atLeastBoth = AtLeastBothInDoubles(l.centre, l.smaller, divisor, l.adjacentA,
                                                     l.diagonalA, l.adjacentB, l.diagonalB);
    return _mm256_andnot_si256(Excluded(l), atLeastBoth);
}

// Lanes of all ones or zeros stored as eight bytes of 128 or 0.
inline void StoreCandidates(__m256i lanes, uint8_t *out) {
    const __m128i words =
        _mm_packs_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
    const __m128i bytes = _mm_packs_epi16(words, words);
    const __m128i marked = _mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(kCannyCandidate)));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), marked);
}

}  // namespace

// The vectors with a tie, about one in seven on photographs and in no pattern a branch
// could predict, are listed as they pass, without a branch, and their bytes written
// again from the double comparisons after each block of vectors.
void SuppressRowAvx2(const int32_t *magnitude, const int32_t *dx, const int32_t *dy, size_t width,
                     size_t y, size_t begin, size_t end, uint8_t *out) {
    const auto w = static_cast<ptrdiff_t>(width);
    constexpr size_t kBlock = 64;
    size_t tied[kBlock];
    size_t x = begin;
    while (x + 8 <= end) {
        size_t count = 0;
        for (size_t v = 0; v < kBlock && x + 8 <= end; ++v, x += 8) {
            const size_t i = y * width + x;
            __m256i lanes;
            const Decision decision =
                CandidatesInIntegers(LanesAt(magnitude + i, w, dx + i, dy + i), &lanes);
            if (decision == Decision::kOutOfRange) {
                SuppressRowSse2(magnitude, dx, dy, width, y, x, x + 8, out);
                continue;
            }
            StoreCandidates(lanes, out + x);
            tied[count] = x;
            count += decision == Decision::kTie ? 1 : 0;
        }
        for (size_t k = 0; k < count; ++k) {
            const size_t i = y * width + tied[k];
            StoreCandidates(CandidatesInDoubles(LanesAt(magnitude + i, w, dx + i, dy + i)),
                            out + tied[k]);
        }
    }
    SuppressRowPortable(magnitude, dx, dy, width, y, x, end, out);
}

namespace {

// For each pattern of eight candidate lanes, the lanes that are set, in order, as
// indices for a permutation, and how many there are.
struct GatherPattern {
    int32_t lanes[8];
    int32_t count;
};

constexpr auto kGatherPatterns = [] {
    struct Table {
        GatherPattern pattern[256];
    } table{};
    for (int mask = 0; mask < 256; ++mask) {
        int32_t n = 0;
        for (int32_t lane = 0; lane < 8; ++lane)
            if ((mask >> lane) & 1) table.pattern[mask].lanes[n++] = lane;
        table.pattern[mask].count = n;
    }
    return table;
}();

}  // namespace

// Sixteen map bytes at a time. For each eight, their candidate lanes pick the
// magnitudes to keep, which a permutation moves to the front of a vector stored at
// the end of those kept. The kept magnitudes are the sixteen packed to 16 bits (the
// pack works within 128-bit halves, columns 0-3 8-11 | 4-7 12-15, which one
// permutation of 64-bit groups puts back in order) with the non-candidates cleared.
size_t GatherCandidatesAvx2(const uint8_t *row, const int32_t *magnitude, size_t width,
                            int32_t *gathered, uint16_t *kept) {
    size_t n = 0;
    size_t x = 0;
    const auto gatherEight = [&](unsigned mask, __m256i values) {
        const GatherPattern &pattern = kGatherPatterns.pattern[mask];
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(gathered + n),
                            _mm256_permutevar8x32_epi32(values, Load(pattern.lanes)));
        n += static_cast<size_t>(pattern.count);
    };
    for (; x + 16 <= width; x += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
        const auto candidates = static_cast<unsigned>(
            ~_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) & 0xFFFF);
        const __m256i first = Load(magnitude + x);
        const __m256i second = Load(magnitude + x + 8);
        gatherEight(candidates & 0xFF, first);
        gatherEight(candidates >> 8, second);
        const __m256i none =
            _mm256_cmpeq_epi16(_mm256_cvtepu8_epi16(bytes), _mm256_setzero_si256());
        const __m256i packed =
            _mm256_permute4x64_epi64(_mm256_packus_epi32(first, second), _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(kept + x),
                            _mm256_andnot_si256(none, packed));
    }
    return n + GatherCandidatesPortable(row + x, magnitude + x, width - x, gathered + n, kept + x);
}

}  // namespace velmora
