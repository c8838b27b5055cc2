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

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "analysis/canny_kernels.h"
#include "analysis/canny_stages.h"
#include "analysis/sobel_avx2_sums.h"
#include "analysis/sobel_simd.h"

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

// ---- The row pass in sixteen-bit lanes ----
//
// Every value of the row pass fits sixteen bits: derivatives within +-1020,
// magnitudes within 0 .. 1442. Sixteen columns a vector instead of eight, and the
// products of the suppression test formed by one multiply-add per side.

namespace {

inline __m256i Load16(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }
inline void Store16(void *p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i *>(p), v); }

// trunc(sqrt(s) + 0.5) for eight sums of squares s of the derivatives, which are
// below 2^22 and so exact as floats: the certified root of the magnitude row's vector
// kernel (sobel_simd.h), which the magnitude row's tests check for every pair.
inline __m256i RoundedRoot(__m256i sums) {
    return RoundedRootOf<Simd256>(_mm256_cvtepi32_ps(sums));
}

// The plain formula for one entry.
inline int16_t RoundedLength(int32_t gx, int32_t gy) {
    const double sum = static_cast<double>(gx * gx) + static_cast<double>(gy * gy);
    return static_cast<int16_t>(std::sqrt(sum) + 0.5);
}

}  // namespace

int32_t SobelRow16Avx2(const uint8_t *above, const uint8_t *row, const uint8_t *below, size_t width,
                       int16_t *rowDx, int16_t *rowDy, int16_t *rowMagnitude) {
    rowDx[0] = rowDx[width - 1] = 0;
    rowDy[0] = rowDy[width - 1] = 0;
    rowMagnitude[0] = rowMagnitude[width - 1] = 0;
    __m256i largest = _mm256_setzero_si256();
    size_t x = 1;
    // Columns x .. x + 15 read columns x - 1 .. x + 16, at most width - 1.
    for (; x + 17 <= width; x += 16) {
        __m256i gx, gy;
        SobelDerivatives16(above, row, below, x, &gx, &gy);
        Store16(rowDx + x, gx);
        Store16(rowDy + x, gy);
        // dx^2 + dy^2 of the columns 0-3 8-11 and 4-7 12-15 of the vector, exact in
        // 32 bits; the pack puts the roots back in column order.
        const __m256i first = _mm256_unpacklo_epi16(gx, gy);
        const __m256i second = _mm256_unpackhi_epi16(gx, gy);
        const __m256i magnitude =
            _mm256_packs_epi32(RoundedRoot(_mm256_madd_epi16(first, first)),
                               RoundedRoot(_mm256_madd_epi16(second, second)));
        Store16(rowMagnitude + x, magnitude);
        largest = _mm256_max_epi16(largest, magnitude);
    }
    const __m128i half =
        _mm_max_epi16(_mm256_castsi256_si128(largest), _mm256_extracti128_si256(largest, 1));
    // The largest of eight non-negative 16-bit lanes: 0x7FFF minus the smallest of
    // their distances to 0x7FFF.
    const __m128i top = _mm_set1_epi16(0x7FFF);
    int32_t result = 0x7FFF - _mm_extract_epi16(_mm_minpos_epu16(_mm_sub_epi16(top, half)), 0);
    for (; x + 1 < width; ++x) {
        const int32_t r = above[x + 1] + 2 * row[x + 1] + below[x + 1];
        const int32_t l = above[x - 1] + 2 * row[x - 1] + below[x - 1];
        const int32_t lo = below[x - 1] + 2 * below[x] + below[x + 1];
        const int32_t up = above[x - 1] + 2 * above[x] + above[x + 1];
        rowDx[x] = static_cast<int16_t>(r - l);
        rowDy[x] = static_cast<int16_t>(lo - up);
        rowMagnitude[x] = RoundedLength(r - l, lo - up);
        result = std::max<int32_t>(result, rowMagnitude[x]);
    }
    return result;
}

namespace {

// The inputs of the comparisons of sixteen points, in 16-bit lanes.
struct Lanes16 {
    __m256i centre, smaller, larger;
    __m256i adjacentA, diagonalA, adjacentB, diagonalB;
};

// As LanesAt, for column x of rows of 16-bit magnitudes above, at and below the row.
inline Lanes16 Lanes16At(const int16_t *up, const int16_t *mid, const int16_t *down,
                         const int16_t *dx, const int16_t *dy, size_t x) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i gx = Load16(dx + x);
    const __m256i gy = Load16(dy + x);
    const __m256i ax = _mm256_abs_epi16(gx);
    const __m256i ay = _mm256_abs_epi16(gy);
    const __m256i steep = _mm256_cmpgt_epi16(ay, ax);
    const __m256i agree = _mm256_or_si256(
        _mm256_and_si256(_mm256_cmpgt_epi16(gx, zero), _mm256_cmpgt_epi16(gy, zero)),
        _mm256_and_si256(_mm256_cmpgt_epi16(zero, gx), _mm256_cmpgt_epi16(zero, gy)));
    const __m256i above = Load16(up + x), below = Load16(down + x);
    const __m256i left = Load16(mid + x - 1), right = Load16(mid + x + 1);
    const __m256i upLeft = Load16(up + x - 1), upRight = Load16(up + x + 1);
    const __m256i downLeft = Load16(down + x - 1), downRight = Load16(down + x + 1);
    Lanes16 lanes;
    lanes.centre = Load16(mid + x);
    lanes.smaller = _mm256_min_epi16(ax, ay);
    lanes.larger = _mm256_max_epi16(ax, ay);
    lanes.adjacentA = Select(steep, above, right);
    lanes.adjacentB = Select(steep, below, left);
    lanes.diagonalA = Select(agree, Select(steep, upLeft, downRight), upRight);
    lanes.diagonalB = Select(agree, Select(steep, downRight, upLeft), downLeft);
    return lanes;
}

// 32-bit masks of l * (adjacent - m) + s * (diagonal - adjacent) > 0 (the neighbour's
// blend above m: (l - s) * adjacent + s * diagonal > m * l) and == 0, for the lanes
// 0-3 8-11 (kHigh false) or 4-7 12-15 (kHigh true) of the vectors; every product and
// sum is exact in 32 bits (at most 1020 * 1442 twice).
struct SideTest {
    __m256i above, equal;
};
inline SideTest SideOf(__m256i largerSmaller, __m256i centre, __m256i adjacent, __m256i diagonal,
                       bool high) {
    const __m256i toAdjacent = _mm256_sub_epi16(adjacent, centre);
    const __m256i toDiagonal = _mm256_sub_epi16(diagonal, adjacent);
    const __m256i pairs = high ? _mm256_unpackhi_epi16(toAdjacent, toDiagonal)
                               : _mm256_unpacklo_epi16(toAdjacent, toDiagonal);
    const __m256i value = _mm256_madd_epi16(largerSmaller, pairs);
    const __m256i zero = _mm256_setzero_si256();
    return {_mm256_cmpgt_epi32(value, zero), _mm256_cmpeq_epi32(value, zero)};
}

// Candidate masks of the sixteen points in 16-bit lanes from the integer
// comparisons; returns the lanes where an equality at a blend strictly between 0 and
// 1 leaves the decision to the doubles (see the top of this file).
inline __m256i Candidates16InIntegers(const Lanes16 &l, __m256i *candidates) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_unpacklo_epi16(l.larger, l.smaller);
    const __m256i hi = _mm256_unpackhi_epi16(l.larger, l.smaller);
    const SideTest aLo = SideOf(lo, l.centre, l.adjacentA, l.diagonalA, false);
    const SideTest aHi = SideOf(hi, l.centre, l.adjacentA, l.diagonalA, true);
    const SideTest bLo = SideOf(lo, l.centre, l.adjacentB, l.diagonalB, false);
    const SideTest bHi = SideOf(hi, l.centre, l.adjacentB, l.diagonalB, true);
    // The packs put the lanes back in column order.
    const __m256i below = _mm256_packs_epi32(_mm256_or_si256(aLo.above, bLo.above),
                                             _mm256_or_si256(aHi.above, bHi.above));
    const __m256i equal = _mm256_packs_epi32(_mm256_or_si256(aLo.equal, bLo.equal),
                                             _mm256_or_si256(aHi.equal, bHi.equal));
    const __m256i excluded =
        _mm256_or_si256(_mm256_cmpeq_epi16(l.centre, zero), _mm256_cmpeq_epi16(l.larger, zero));
    const __m256i exactBlend = _mm256_or_si256(_mm256_cmpeq_epi16(l.smaller, zero),
                                               _mm256_cmpeq_epi16(l.smaller, l.larger));
    *candidates = _mm256_andnot_si256(_mm256_or_si256(excluded, below), _mm256_set1_epi16(-1));
    return _mm256_andnot_si256(_mm256_or_si256(excluded, exactBlend), equal);
}

// Sixteen candidate masks stored as map bytes (128 or 0) and the kept magnitudes.
inline void StoreCandidates16(__m256i mask, __m256i centre, uint8_t *out, uint16_t *kept) {
    const __m128i bytes =
        _mm_packs_epi16(_mm256_castsi256_si128(mask), _mm256_extracti128_si256(mask, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                     _mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(kCannyCandidate))));
    Store16(kept, _mm256_and_si256(mask, centre));
}

// The plain kernel's decision for one point, from the 16-bit rows.
bool IsCandidate16(const int16_t *up, const int16_t *mid, const int16_t *down, const int16_t *dx,
                   const int16_t *dy, size_t x) {
    const int32_t m = mid[x];
    if (m == 0) return false;
    const int32_t gx = dx[x];
    const int32_t gy = dy[x];
    const int32_t ax = gx < 0 ? -gx : gx;
    const int32_t ay = gy < 0 ? -gy : gy;
    const bool agree = (gx > 0 && gy > 0) || (gx < 0 && gy < 0);
    const auto blend = [](double t, int32_t adjacent, int32_t diagonal) {
        return (1.0 - t) * static_cast<double>(adjacent) + t * static_cast<double>(diagonal);
    };
    double a = 0.0;
    double b = 0.0;
    if (ay > ax) {
        const double t = std::fabs(static_cast<double>(gx)) / std::fabs(static_cast<double>(gy));
        a = blend(t, up[x], agree ? up[x - 1] : up[x + 1]);
        b = blend(t, down[x], agree ? down[x + 1] : down[x - 1]);
    } else {
        const double t = std::fabs(static_cast<double>(gy)) / std::fabs(static_cast<double>(gx));
        a = blend(t, mid[x + 1], agree ? down[x + 1] : up[x + 1]);
        b = blend(t, mid[x - 1], agree ? up[x - 1] : down[x - 1]);
    }
    const double md = static_cast<double>(m);
    return md >= a && md >= b;
}

}  // namespace

namespace {

// The inputs of the comparisons of four points, as 32-bit lanes, from 16-bit rows.
struct Lanes4 {
    __m128i centre, smaller, larger;
    __m128i adjacentA, diagonalA, adjacentB, diagonalB;
};

inline Lanes4 Lanes4At(const int16_t *up, const int16_t *mid, const int16_t *down,
                       const int16_t *dx, const int16_t *dy, size_t x) {
    const auto load = [](const int16_t *p) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    };
    const auto select = [](__m128i mask, __m128i a, __m128i b) {
        return _mm_blendv_epi8(b, a, mask);
    };
    const __m128i zero = _mm_setzero_si128();
    const __m128i gx = load(dx + x);
    const __m128i gy = load(dy + x);
    const __m128i ax = _mm_abs_epi16(gx);
    const __m128i ay = _mm_abs_epi16(gy);
    const __m128i steep = _mm_cmpgt_epi16(ay, ax);
    const __m128i agree =
        _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi16(gx, zero), _mm_cmpgt_epi16(gy, zero)),
                     _mm_and_si128(_mm_cmpgt_epi16(zero, gx), _mm_cmpgt_epi16(zero, gy)));
    const __m128i above = load(up + x), below = load(down + x);
    const __m128i left = load(mid + x - 1), right = load(mid + x + 1);
    const __m128i upLeft = load(up + x - 1), upRight = load(up + x + 1);
    const __m128i downLeft = load(down + x - 1), downRight = load(down + x + 1);
    Lanes4 lanes;
    lanes.centre = _mm_cvtepi16_epi32(load(mid + x));
    lanes.smaller = _mm_cvtepi16_epi32(_mm_min_epi16(ax, ay));
    lanes.larger = _mm_cvtepi16_epi32(_mm_max_epi16(ax, ay));
    lanes.adjacentA = _mm_cvtepi16_epi32(select(steep, above, right));
    lanes.adjacentB = _mm_cvtepi16_epi32(select(steep, below, left));
    lanes.diagonalA = _mm_cvtepi16_epi32(select(agree, select(steep, upLeft, downRight), upRight));
    lanes.diagonalB = _mm_cvtepi16_epi32(select(agree, select(steep, downRight, upLeft), downLeft));
    return lanes;
}

// The candidates among four points (bit j for point j) by the plain kernel's double
// operations in its order, as AtLeastBothHalf makes them.
inline unsigned CandidatesInDoubles4(const Lanes4 &l) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i divisor = _mm_sub_epi32(l.larger, _mm_cmpeq_epi32(l.larger, zero));
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d t = _mm256_div_pd(_mm256_cvtepi32_pd(l.smaller), _mm256_cvtepi32_pd(divisor));
    const __m256d rest = _mm256_sub_pd(one, t);
    const __m256d a = _mm256_add_pd(_mm256_mul_pd(rest, _mm256_cvtepi32_pd(l.adjacentA)),
                                    _mm256_mul_pd(t, _mm256_cvtepi32_pd(l.diagonalA)));
    const __m256d b = _mm256_add_pd(_mm256_mul_pd(rest, _mm256_cvtepi32_pd(l.adjacentB)),
                                    _mm256_mul_pd(t, _mm256_cvtepi32_pd(l.diagonalB)));
    const __m256d md = _mm256_cvtepi32_pd(l.centre);
    const __m256d both =
        _mm256_and_pd(_mm256_cmp_pd(md, a, _CMP_GE_OQ), _mm256_cmp_pd(md, b, _CMP_GE_OQ));
    const __m128i excluded =
        _mm_or_si128(_mm_cmpeq_epi32(l.centre, zero), _mm_cmpeq_epi32(l.larger, zero));
    return static_cast<unsigned>(_mm256_movemask_pd(both)) &
           ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(excluded)));
}

// Map bytes (128 or 0) of four points from their candidate bits, and masks of their
// kept magnitudes.
constexpr auto kQuarterPatterns = [] {
    struct Table {
        uint8_t bytes[16][4];
        uint16_t kept[16][4];
    } table{};
    for (unsigned bits = 0; bits < 16; ++bits)
        for (unsigned j = 0; j < 4; ++j) {
            const bool set = ((bits >> j) & 1) != 0;
            table.bytes[bits][j] = set ? kCannyCandidate : kCannyNotCandidate;
            table.kept[bits][j] = set ? 0xFFFF : 0;
        }
    return table;
}();

}  // namespace

// The tied points are redone by groups of four columns: the groups with a tie are
// listed as they pass, without a branch, and their bytes and kept magnitudes written
// again from the double comparisons after each block of vectors (ties come one or two
// to a vector, so most groups of a tied vector need no doubles).
void SuppressRow16Avx2(const int16_t *up, const int16_t *mid, const int16_t *down,
                       const int16_t *dx, const int16_t *dy, size_t begin, size_t end, uint8_t *out,
                       uint16_t *kept) {
    constexpr size_t kBlock = 64;
    size_t tied[4 * kBlock];
    size_t x = begin;
    while (x + 16 <= end) {
        size_t count = 0;
        for (size_t v = 0; v < kBlock && x + 16 <= end; ++v, x += 16) {
            const Lanes16 lanes = Lanes16At(up, mid, down, dx, dy, x);
            __m256i candidates;
            const auto ties = static_cast<uint32_t>(
                _mm256_movemask_epi8(Candidates16InIntegers(lanes, &candidates)));
            StoreCandidates16(candidates, lanes.centre, out + x, kept + x);
            for (unsigned q = 0; q < 4; ++q) {
                tied[count] = x + 4 * q;
                count += ((ties >> (8 * q)) & 0xFF) != 0 ? 1 : 0;
            }
        }
        for (size_t k = 0; k < count; ++k) {
            const size_t at = tied[k];
            const unsigned bits = CandidatesInDoubles4(Lanes4At(up, mid, down, dx, dy, at));
            std::memcpy(out + at, kQuarterPatterns.bytes[bits], 4);
            uint64_t masks = 0;
            uint64_t values = 0;
            std::memcpy(&masks, kQuarterPatterns.kept[bits], 8);
            std::memcpy(&values, mid + at, 8);
            values &= masks;
            std::memcpy(kept + at, &values, 8);
        }
    }
    for (; x < end; ++x) {
        const bool candidate = IsCandidate16(up, mid, down, dx, dy, x);
        out[x] = candidate ? kCannyCandidate : kCannyNotCandidate;
        kept[x] = candidate ? static_cast<uint16_t>(mid[x]) : 0;
    }
}

size_t GatherKeptAvx2(const uint16_t *kept, size_t width, uint16_t *packed) {
    size_t n = 0;
    size_t x = 0;
    const auto gatherEight = [&](unsigned mask, __m256i values) {
        const GatherPattern &pattern = kGatherPatterns.pattern[mask];
        const __m256i moved = _mm256_permutevar8x32_epi32(values, Load(pattern.lanes));
        // The same values in 16 bits: the pack doubles each half, the low 64-bit
        // group of each half then holds four of them.
        const __m256i narrow =
            _mm256_permute4x64_epi64(_mm256_packus_epi32(moved, moved), _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(packed + n), _mm256_castsi256_si128(narrow));
        n += static_cast<size_t>(pattern.count);
    };
    for (; x + 16 <= width; x += 16) {
        const __m256i values = Load16(kept + x);
        const __m256i none = _mm256_cmpeq_epi16(values, _mm256_setzero_si256());
        const __m128i noneBytes =
            _mm_packs_epi16(_mm256_castsi256_si128(none), _mm256_extracti128_si256(none, 1));
        const auto candidates = static_cast<unsigned>(~_mm_movemask_epi8(noneBytes) & 0xFFFF);
        gatherEight(candidates & 0xFF, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(values)));
        gatherEight(candidates >> 8, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(values, 1)));
    }
    for (; x < width; ++x) {
        packed[n] = kept[x];
        n += kept[x] != 0 ? 1 : 0;
    }
    return n;
}

}  // namespace velmora
