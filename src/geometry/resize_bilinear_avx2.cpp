// AVX2 kernel of ResizeBilinear, separable and exact. The sum of a destination byte is
// regrouped as
//   S = wy0 * Hu + fy * Hl + half,  Hu = upper-left * wx0 + upper-right * fx
// (Hl likewise on the lower row), the same integer as the literal sum. The row
// sums H of a source row depend only on the row and the column, so they are formed
// once per source row and strip of columns (16-bit multiply-adds) and kept while
// destination rows use that row: an enlargement takes each source row for several
// destination rows, and consecutive destination rows on the same two source rows
// are blended in one pass over their sums (BlendTwoRowsInt32). The blend and the quotient S / D
// work on eight int32 lanes (two pixels) with an exact division by the constant D (below);
// destinations whose sums exceed int32 keep the row sums in float (exact, converted once per source
// row) and take a checked single-precision estimate of the quotient, with the exact quotient in
// double where the estimate is near a whole value (BlendRowFloat). Reductions in height share a
// source row between at most two destination rows and form their sums in registers
// (FusedReduction).
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "geometry/resize_bilinear_kernels.h"

namespace velmora {
namespace {

// With W - 1 <= 32767 the column weights fit signed 16 bits, and a row sum is at
// most 255 * (W - 1).
constexpr int64_t kMaxSpan = 32767;
// S <= 255 * D + D / 2 fits int32 up to this D.
constexpr int64_t kMaxInt32Total = 8405024;
// Past int32, the exact quotient where the estimate is uncertain holds S < 2^48 in
// double and is taken as the SSE2 kernel does (resize_bilinear_sse2.cpp), which is
// proven up to D = 2^40.
constexpr int64_t kMaxDoubleTotal = int64_t{1} << 40;
// Columns per strip: the strip's column table and two rows of sums (16 KiB, and
// 64 KiB of float sums, of stack); the int32 sums take half as many columns a strip
// (8 and 32 KiB). 2048 measured up to 20 % faster than 1024 with float sums (3840 x
// 2160 up by 1.5 and 2) and slower with int32 sums (1920 x 1080 twice up).
template <class Sum>
constexpr int64_t kStripColumns = std::is_same_v<Sum, float> ? 2048 : 1024;

// The division of every S < 2^31 by D >= 2 as floor(S * m / 2^shift) with
// m = ceil(2^(31 + l) / D), 2^(l - 1) < D <= 2^l, shift = 31 + l: m * D exceeds
// 2^shift by less than D <= 2^l, which makes the product's floor the quotient for
// every S below 2^31 (Granlund and Montgomery, "Division by invariant integers using
// multiplication", theorem 4.2). m < 2^32, so S * m fits 64 bits.
// Since shift >= 32 (D >= 2 gives l >= 1), the quotient is taken in two exact steps,
// floor(P / 2^shift) = floor(floor(P / 2^32) / 2^(l - 1)): the high half of each
// product P, which one blend gathers from the even and odd lanes' products, then one
// shift of all eight lanes. D = 1 has no such m and takes the SSE2 kernel.
struct Int32Division {
    explicit Int32Division(int64_t d) {
        int l = 0;
        while ((int64_t{1} << l) < d) ++l;
        const uint64_t numerator = uint64_t{1} << (31 + l);
        const uint64_t m = (numerator + static_cast<uint64_t>(d) - 1) / static_cast<uint64_t>(d);
        multiplier = _mm256_set1_epi64x(static_cast<int64_t>(m));
        shift = _mm_cvtsi32_si128(l - 1);
        productShift = _mm_cvtsi32_si128(31 + l);
    }
    // floor(S / D) of eight int32 lanes 0 <= S < 2^31.
    __m256i Quotients(__m256i sums) const {
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(sums, multiplier), 32);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(sums, 32), multiplier);
        return _mm256_srl_epi32(_mm256_blend_epi32(even, odd, 0xAA), shift);
    }
    // The same quotients with each product shifted by 31 + l and the odd lanes moved
    // back: one operation more, but measured faster in the blend of kept row sums
    // (BlendRowInt32), where the form above ran slower (1920 x 1080 twice up).
    __m256i QuotientsByProductShift(__m256i sums) const {
        const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(sums, multiplier), productShift);
        const __m256i odd = _mm256_srl_epi64(
            _mm256_mul_epu32(_mm256_srli_epi64(sums, 32), multiplier), productShift);
        return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
    }
    __m256i multiplier;
    __m128i shift;
    __m128i productShift;
};

// The columns of one strip: the byte offset of each left sample (the right one is
// the next pixel) and its weights, wx0 in the low and fx in the high 16 bits of a word,
// repeated over the column's four bytes as _mm256_madd_epi16 takes them (a vector per
// pair of columns).
template <class Sum>
struct ColumnStrip {
    uint32_t left[kStripColumns<Sum>];
    alignas(32) int32_t laneWeights[4 * kStripColumns<Sum>];

    void SetWeight(int64_t column, int32_t weight) {
        for (int k = 0; k < 4; ++k) laneWeights[4 * column + k] = weight;
    }
};

// Upper-left and upper-right of two columns as 16-bit lanes, in the order
// (left, right) per byte: what _mm256_madd_epi16 pairs with (wx0, fx).
inline __m256i PairedSamples(const uint8_t *row, const uint32_t *left) {
    const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + left[0]));
    const __m128i both = _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(first), reinterpret_cast<const double *>(row + left[1])));
    const __m128i order = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    return _mm256_cvtepu8_epi16(_mm_shuffle_epi8(both, order));
}

// The row sums of one source row over the strip, four int32 a column (one per byte);
// count is even (the strip is padded with a column of zero weights). The same columns
// of `next` (the following source row, or null) are fetched into the cache meanwhile,
// a line every eight columns: where eight columns span at most 16 pixels (down to a
// half) that touches every line the samples lie in.
// Destinations whose sums exceed int32 keep the row sums as floats (exact: below
// 255 * 32767 < 2^24), converted once per source row instead of once per destination
// row.
template <class Sum>
void RowSums(const uint8_t *row, const uint8_t *next, const ColumnStrip<Sum> &strip, int64_t count,
             Sum *sums) {
    for (int64_t i = 0; i < count; i += 2) {
        if (next != nullptr && i % 8 == 0)
            _mm_prefetch(reinterpret_cast<const char *>(next + strip.left[i]), _MM_HINT_T0);
        const __m256i weights =
            _mm256_load_si256(reinterpret_cast<const __m256i *>(strip.laneWeights + 4 * i));
        const __m256i rowSums = _mm256_madd_epi16(PairedSamples(row, strip.left + i), weights);
        if constexpr (std::is_same_v<Sum, int32_t>) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(sums + 4 * i), rowSums);
        } else {
            _mm256_storeu_ps(sums + 4 * i, _mm256_cvtepi32_ps(rowSums));
        }
    }
}

// Two rows of row sums, each tagged with its source row.
template <class Sum>
struct RowSumCache {
    Sum sums[2][4 * kStripColumns<Sum>];
    int64_t row[2] = {-1, -1};
    int next = 0;

    const Sum *For(const uint8_t *source, size_t sourceRowBytes, int64_t sourceHeight,
                   int64_t sourceRow, const ColumnStrip<Sum> &strip, int64_t count, int keep) {
        for (int k = 0; k < 2; ++k)
            if (row[k] == sourceRow) return sums[k];
        // Replace the slot that does not hold the row in use (keep), if any.
        int slot = next;
        if (keep >= 0 && slot == keep) slot = 1 - slot;
        const uint8_t *rowStart = source + static_cast<size_t>(sourceRow) * sourceRowBytes;
        RowSums(rowStart, sourceRow + 1 < sourceHeight ? rowStart + sourceRowBytes : nullptr, strip,
                count, sums[slot]);
        row[slot] = sourceRow;
        next = 1 - slot;
        return sums[slot];
    }
    int SlotOf(const Sum *p) const { return p == sums[0] ? 0 : 1; }
};

// Four pixels of quotients (four int32 vectors of two pixels each) packed to bytes;
// the quotients are at most 255, so the saturating packs keep them.
inline __m128i PackPixels(__m256i a, __m256i b) {
    // a holds pixels 0 and 1 (one per 128-bit half), b pixels 2 and 3: the packs give
    // pixels 0, 2 in the low half and 1, 3 in the high half, which one unpack orders.
    const __m256i words = _mm256_packs_epi32(a, b);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    return _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
}

// Stores count pixels whose quotients the callable gives two at a time (quotients(i)
// holds pixels i and i + 1, one per 128-bit half).
// Stores the quotients of two pixels (one per 128-bit half), or of the first alone.
inline void StoreTwoPixels(uint8_t *out, bool both, __m256i q) {
    const __m128i words =
        _mm_packs_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
    const __m128i bytes = _mm_packus_epi16(words, words);
    if (both)
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), bytes);
    else
        StoreWord(out, static_cast<uint32_t>(_mm_cvtsi128_si32(bytes)));
}

template <class Quotients>
void StoreQuotientPixels(uint8_t *out, int64_t count, const Quotients &quotients) {
    int64_t i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * i),
                         PackPixels(quotients(i), quotients(i + 2)));
    for (; i < count; i += 2) StoreTwoPixels(out + 4 * i, i + 2 <= count, quotients(i));
}

// The blend and quotient of one destination row over the strip: int32 sums.
void BlendRowInt32(const int32_t *upper, const int32_t *lower, int32_t wy0, int32_t fy,
                   int32_t half, const Int32Division &division, int64_t count, uint8_t *out) {
    const __m256i upperWeight = _mm256_set1_epi32(wy0), lowerWeight = _mm256_set1_epi32(fy);
    const __m256i bias = _mm256_set1_epi32(half);
    const auto quotients = [&](int64_t i) {
        const __m256i hu = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(upper + 4 * i));
        const __m256i hl = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lower + 4 * i));
        const __m256i sums = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(hu, upperWeight),
                                                               _mm256_mullo_epi32(hl, lowerWeight)),
                                              bias);
        return division.QuotientsByProductShift(sums);
    };
    StoreQuotientPixels(out, count, quotients);
}

// Two destination rows that take the same pair of source rows (an enlargement in
// height), blended in one pass: each vector of row sums is loaded once for both, the
// same integers and quotients as BlendRowInt32 gives each row. Here the shorter form
// of the quotient measured faster (1920 x 1080 twice up, 9.1 -> 8.5 ms).
void BlendTwoRowsInt32(const int32_t *upper, const int32_t *lower, const int32_t (&wy0)[2],
                       const int32_t (&fy)[2], int32_t half, const Int32Division &division,
                       int64_t count, uint8_t *firstOut, uint8_t *secondOut) {
    const __m256i upperWeight0 = _mm256_set1_epi32(wy0[0]), lowerWeight0 = _mm256_set1_epi32(fy[0]);
    const __m256i upperWeight1 = _mm256_set1_epi32(wy0[1]), lowerWeight1 = _mm256_set1_epi32(fy[1]);
    const __m256i bias = _mm256_set1_epi32(half);
    const auto blend = [&](__m256i hu, __m256i hl, __m256i upperWeight, __m256i lowerWeight) {
        const __m256i sums = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(hu, upperWeight),
                                                               _mm256_mullo_epi32(hl, lowerWeight)),
                                              bias);
        return division.Quotients(sums);
    };
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const auto *u = reinterpret_cast<const __m256i *>(upper + 4 * i);
        const auto *l = reinterpret_cast<const __m256i *>(lower + 4 * i);
        const __m256i hu0 = _mm256_loadu_si256(u), hu1 = _mm256_loadu_si256(u + 1);
        const __m256i hl0 = _mm256_loadu_si256(l), hl1 = _mm256_loadu_si256(l + 1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(firstOut + 4 * i),
                         PackPixels(blend(hu0, hl0, upperWeight0, lowerWeight0),
                                    blend(hu1, hl1, upperWeight0, lowerWeight0)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(secondOut + 4 * i),
                         PackPixels(blend(hu0, hl0, upperWeight1, lowerWeight1),
                                    blend(hu1, hl1, upperWeight1, lowerWeight1)));
    }
    // The strip holds an even number of sums (RowSums pads it), so the last pair loads.
    for (; i < count; i += 2) {
        const __m256i hu = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(upper + 4 * i));
        const __m256i hl = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lower + 4 * i));
        StoreTwoPixels(firstOut + 4 * i, i + 2 <= count, blend(hu, hl, upperWeight0, lowerWeight0));
        StoreTwoPixels(secondOut + 4 * i, i + 2 <= count,
                       blend(hu, hl, upperWeight1, lowerWeight1));
    }
}

// The same for sums past int32 as a certified estimate, two pixels a step: the row
// sums are exact in float (below 255 * 32767 < 2^24), and
//   v' = ((fl(Hu * wy0) + fl(Hl * fy)) + half) * fl(1 / D)
// in single precision estimates v = (S + half) / D, S = wy0 * Hu + fy * Hl, whose
// floor is the byte. Every term of v' passes through at most seven roundings (wy0,
// fy and half converted, the products, the two additions, the reciprocal taken in
// double and narrowed, the last product), each a factor 1 + d with |d| < 2^-23 in
// any rounding mode; all terms are positive, so |v' - v| < v * ((1 + 2^-23)^7 - 1)
// < 255.5 * 7.1 * 2^-23 < 2.2e-4. The bounds fl(v' - e) and fl(v' + e), e = 2^-11,
// round by at most an ulp of 256 (2^-15 < 3.1e-5), so they still lie below and above
// v (e = 4.9e-4 > 2.2e-4 + 3.1e-5); both are positive (v >= half / D > 0.49). Where
// their truncations agree, that is floor(v). Where they do not (v within about e of
// an integer), the two pixels take the exact quotient in double: S + half + 0.5 is
// exact (below 2^48) and trunc((S + half + 0.5) * r) with r = 1 / D rounded is
// floor(v), as in the SSE2 kernel (resize_bilinear_sse2.cpp).
void BlendRowFloat(const float *upper, const float *lower, int32_t wy0, int32_t fy, int64_t half,
                   double reciprocal, int64_t count, uint8_t *out) {
    const __m256 upperWeight = _mm256_set1_ps(static_cast<float>(wy0));
    const __m256 lowerWeight = _mm256_set1_ps(static_cast<float>(fy));
    const __m256 bias = _mm256_set1_ps(static_cast<float>(half));
    const __m256 r = _mm256_set1_ps(static_cast<float>(reciprocal));
    const __m256 margin = _mm256_set1_ps(1.0f / 2048);
    const __m256d upperWeightExact = _mm256_set1_pd(wy0), lowerWeightExact = _mm256_set1_pd(fy);
    const __m256d biasExact = _mm256_set1_pd(static_cast<double>(half) + 0.5);
    const __m256d rExact = _mm256_set1_pd(reciprocal);
    // The quotients of one pixel from its exact sums (four lanes).
    const auto exact = [&](__m128 hu, __m128 hl) {
        const __m256d sums =
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(hu), upperWeightExact),
                                        _mm256_mul_pd(_mm256_cvtps_pd(hl), lowerWeightExact)),
                          biasExact);
        return _mm256_cvttpd_epi32(_mm256_mul_pd(sums, rExact));
    };
    const auto quotients = [&](int64_t i) {
        const __m256 hu = _mm256_loadu_ps(upper + 4 * i);
        const __m256 hl = _mm256_loadu_ps(lower + 4 * i);
        const __m256 estimate = _mm256_mul_ps(
            _mm256_add_ps(
                _mm256_add_ps(_mm256_mul_ps(hu, upperWeight), _mm256_mul_ps(hl, lowerWeight)),
                bias),
            r);
        const __m256i below = _mm256_cvttps_epi32(_mm256_sub_ps(estimate, margin));
        const __m256i above = _mm256_cvttps_epi32(_mm256_add_ps(estimate, margin));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(below, above)) == -1) return below;
        return _mm256_setr_m128i(exact(_mm256_castps256_ps128(hu), _mm256_castps256_ps128(hl)),
                                 exact(_mm256_extractf128_ps(hu, 1), _mm256_extractf128_ps(hl, 1)));
    };
    StoreQuotientPixels(out, count, quotients);
}

// ---- Reductions in height ----
//
// When H < source height, destination row y + 1 starts at least one source row below
// row y, so a source row serves at most two destination rows (none at all when
// (source height - 1) / (H - 1) >= 2), and keeping row sums costs more than it saves
// (measured: 3/4 and 2/3 of 1920 x 1080 about 20 % faster this way). These
// destinations form each group of four pixels in registers instead: the row sums Hu
// and Hl of the group, then the blend and the quotient, with the same integers as the
// kernel above (the same regrouping of the sum and the same division), so the bytes
// are the same by construction.

// Columns per pass of the fused rows: one pass over a destination row of up to 2048
// pixels, and a table of 40 KiB of stack.
constexpr int64_t kFusedColumns = 2048;

// The columns of one pass, padded to a whole pair of groups of four. The weights of
// each group of four columns are kept as the two vectors _mm256_madd_epi16 takes,
// each column's word repeated over its four bytes: columns 0 and 2, then 1 and 3.
struct FusedColumns {
    uint32_t left[kFusedColumns + 8];
    alignas(32) int32_t laneWeights[4 * (kFusedColumns + 8)];

    void SetWeight(int64_t column, int32_t weight) {
        // Within its group, column c goes to vector c % 2, half c / 2.
        const int64_t group = column / 4, c = column % 4;
        int32_t *lanes = laneWeights + 16 * group + 8 * (c % 2) + 4 * (c / 2);
        for (int k = 0; k < 4; ++k) lanes[k] = weight;
    }
};

// The eight source pixels of a group of four columns, each column's left and right
// sample side by side: columns 0 and 1 in the low 128 bits, 2 and 3 in the high.
// A source column step of exactly two pixels puts them in one 32-byte run (the last
// right sample is inside the row, so the load is too); other groups load each pair.
inline __m256i GroupPixels(const uint8_t *row, const uint32_t *left, bool contiguous) {
    if (contiguous) return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + left[0]));
    const auto pair = [&](uint32_t a, uint32_t b) {
        const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + a));
        return _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(first), reinterpret_cast<const double *>(row + b)));
    };
    return _mm256_setr_m128i(pair(left[0], left[1]), pair(left[2], left[3]));
}

// The row sums of a group on one source row: columns 0 and 2 in `even`, 1 and 3 in
// `odd`. Each shuffle zero-extends one column per 128-bit half into (left, right)
// pairs of 16-bit samples per byte, which _mm256_madd_epi16 weights by (wx0, fx).
inline void GroupRowSums(const uint8_t *row, const uint32_t *left, bool contiguous,
                         __m256i weightsEven, __m256i weightsOdd, __m256i &even, __m256i &odd) {
    const __m256i pixels = GroupPixels(row, left, contiguous);
    const __m256i firstOrder =
        _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1,  //
                         0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i secondOrder =
        _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1,  //
                         8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    even = _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, firstOrder), weightsEven);
    odd = _mm256_madd_epi16(_mm256_shuffle_epi8(pixels, secondOrder), weightsOdd);
}

// One destination row of the pass: count columns from the table. A row whose
// fraction is 0 has no lower sample and skips its sums. kContiguous: every column of
// the pass steps by exactly two pixels (a reduction to 1/2), so every whole group of
// four reads one 32-byte run and none needs its own test; the last, padded group of
// a pass tests its columns, as every group does otherwise.
// The samples of the next destination row (its rows `nextUpper` and `nextLower`) are
// fetched into the cache meanwhile, two lines every eight columns (eight columns of a
// reduction to 3/4 span about 11 pixels, of a reduction to 1/2, 16); eight columns
// stepping by exactly two span one line's worth, and the line after each block's start
// is the next block's first.
template <bool kLowerRow, bool kContiguous>
void FusedRow(const uint8_t *upperRow, const uint8_t *lowerRow, const uint8_t *nextUpper,
              const uint8_t *nextLower, const FusedColumns &columns, int64_t count, int32_t wy0,
              int32_t fy, int32_t half, const Int32Division &division, uint8_t *out) {
    const __m256i upperWeight = _mm256_set1_epi32(wy0), lowerWeight = _mm256_set1_epi32(fy);
    const __m256i bias = _mm256_set1_epi32(half);
    // The quotients of columns i..i + 3 as 16-bit words: columns 0, 1 in the low half
    // and 2, 3 in the high half.
    const auto groupWords = [&](int64_t i, bool wholeGroups) {
        const uint32_t *left = columns.left + i;
        // Every step between columns is the whole step or one more pixel, so three
        // steps span six pixels only when each is exactly two. A padded column has
        // offset 0, so a group holding one never passes the test.
        const bool contiguous = (kContiguous && wholeGroups) ||
                                int64_t{left[3]} - int64_t{left[0]} == 6 * kBytesPerPixel;
        const int32_t *lanes = columns.laneWeights + 4 * i;
        const __m256i weightsEven = _mm256_load_si256(reinterpret_cast<const __m256i *>(lanes));
        const __m256i weightsOdd = _mm256_load_si256(reinterpret_cast<const __m256i *>(lanes + 8));
        __m256i upperEven, upperOdd;
        GroupRowSums(upperRow, left, contiguous, weightsEven, weightsOdd, upperEven, upperOdd);
        __m256i sumsEven = _mm256_add_epi32(_mm256_mullo_epi32(upperEven, upperWeight), bias);
        __m256i sumsOdd = _mm256_add_epi32(_mm256_mullo_epi32(upperOdd, upperWeight), bias);
        if constexpr (kLowerRow) {
            __m256i lowerEven, lowerOdd;
            GroupRowSums(lowerRow, left, contiguous, weightsEven, weightsOdd, lowerEven, lowerOdd);
            sumsEven = _mm256_add_epi32(sumsEven, _mm256_mullo_epi32(lowerEven, lowerWeight));
            sumsOdd = _mm256_add_epi32(sumsOdd, _mm256_mullo_epi32(lowerOdd, lowerWeight));
        }
        // Quotients of at most 255: the saturating packs keep them.
        return _mm256_packs_epi32(division.Quotients(sumsEven), division.Quotients(sumsOdd));
    };
    // Two groups packed to bytes hold columns 0, 1, 4, 5 in the low half and 2, 3, 6, 7
    // in the high half; one permutation orders them.
    const auto eightPixels = [&](int64_t i, bool wholeGroups) {
        for (const uint8_t *row : {nextUpper, nextLower}) {
            const char *ahead = reinterpret_cast<const char *>(row + columns.left[i]);
            if (!kContiguous) _mm_prefetch(ahead, _MM_HINT_T0);
            _mm_prefetch(ahead + 64, _MM_HINT_T0);
        }
        const __m256i bytes =
            _mm256_packus_epi16(groupWords(i, wholeGroups), groupWords(i + 4, wholeGroups));
        return _mm256_permute4x64_epi64(bytes, _MM_SHUFFLE(3, 1, 2, 0));
    };
    int64_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * i), eightPixels(i, true));
    if (i < count) {
        alignas(32) uint8_t group[32];
        _mm256_store_si256(reinterpret_cast<__m256i *>(group), eightPixels(i, false));
        std::memcpy(out + 4 * i, group, static_cast<size_t>(count - i) * kBytesPerPixel);
    }
}

// Rows of a pass through FusedRow with the lower row where the fraction is not 0.
template <bool kContiguous>
void FusedPassRow(const uint8_t *upper, const uint8_t *lower, const uint8_t *nextUpper,
                  const uint8_t *nextLower, const FusedColumns &columns, int64_t count, int32_t wy0,
                  int32_t fy, int32_t half, const Int32Division &division, uint8_t *out) {
    if (fy != 0)
        FusedRow<true, kContiguous>(upper, lower, nextUpper, nextLower, columns, count, wy0, fy,
                                    half, division, out);
    else
        FusedRow<false, kContiguous>(upper, upper, nextUpper, nextLower, columns, count, wy0, fy,
                                     half, division, out);
}

// All columns but the last of a destination lower than its source, with int32 sums.
void FusedReduction(const uint8_t *source, int64_t sourceWidth, int64_t sourceHeight,
                    uint8_t *destination, int64_t width, int64_t height) {
    const int64_t total = (width - 1) * (height - 1);
    const Int32Division division(total);
    const auto half = static_cast<int32_t>(total / 2);
    const size_t sourceRowBytes = static_cast<size_t>(sourceWidth) * kBytesPerPixel;
    const size_t rowBytes = static_cast<size_t>(width) * kBytesPerPixel;
    CornerAlignedAxis axis(sourceWidth, width);
    FusedColumns columns{};  // zeroed: entries past the padding are never read, but defined
    for (int64_t begin = 0; begin < width - 1; begin += kFusedColumns) {
        const int64_t count = std::min(kFusedColumns, width - 1 - begin);
        for (int64_t i = 0; i < count; ++i, axis.Advance()) {
            const auto fx = static_cast<uint32_t>(axis.Fraction());
            const auto wx0 = static_cast<uint32_t>(axis.Span()) - fx;
            columns.left[i] = static_cast<uint32_t>(axis.Index() * kBytesPerPixel);
            columns.SetWeight(i, static_cast<int32_t>(wx0 | (fx << 16)));
        }
        // The last group is padded with columns of zero weights on the first pixel,
        // whose quotients are formed and not stored.
        for (int64_t i = count; i < count + 8; ++i) {
            columns.left[i] = 0;
            columns.SetWeight(i, 0);
        }
        bool contiguous = true;
        for (int64_t i = 1; i < count; ++i)
            contiguous = contiguous && columns.left[i] - columns.left[i - 1] == 2 * kBytesPerPixel;
        CornerAlignedAxis rows(sourceHeight, height);
        for (int64_t y = 0; y < height; ++y, rows.Advance()) {
            const uint8_t *upper = source + static_cast<size_t>(rows.Index()) * sourceRowBytes;
            const uint8_t *lower = source + static_cast<size_t>(rows.FarIndex()) * sourceRowBytes;
            CornerAlignedAxis nextRows = rows;
            if (y + 1 < height) nextRows.Advance();
            const uint8_t *nextUpper =
                source + static_cast<size_t>(nextRows.Index()) * sourceRowBytes;
            const uint8_t *nextLower =
                source + static_cast<size_t>(nextRows.FarIndex()) * sourceRowBytes;
            const auto fy = static_cast<int32_t>(rows.Fraction());
            const auto wy0 = static_cast<int32_t>(rows.Span()) - fy;
            uint8_t *out = destination + static_cast<size_t>(y) * rowBytes +
                           static_cast<size_t>(begin) * kBytesPerPixel;
            if (contiguous)
                FusedPassRow<true>(upper, lower, nextUpper, nextLower, columns, count, wy0, fy,
                                   half, division, out);
            else
                FusedPassRow<false>(upper, lower, nextUpper, nextLower, columns, count, wy0, fy,
                                    half, division, out);
        }
    }
}

// The last column samples the last source column alone (its fraction is 0).
void LastColumn(const uint8_t *source, int64_t sourceWidth, int64_t sourceHeight,
                uint8_t *destination, int64_t width, int64_t height) {
    const int64_t total = (width - 1) * (height - 1);
    const size_t sourceRowBytes = static_cast<size_t>(sourceWidth) * kBytesPerPixel;
    const size_t rowBytes = static_cast<size_t>(width) * kBytesPerPixel;
    CornerAlignedAxis rows(sourceHeight, height);
    const size_t last = static_cast<size_t>(sourceWidth - 1) * kBytesPerPixel;
    for (int64_t y = 0; y < height; ++y, rows.Advance()) {
        const uint8_t *upper = source + static_cast<size_t>(rows.Index()) * sourceRowBytes;
        const uint8_t *lower = source + static_cast<size_t>(rows.FarIndex()) * sourceRowBytes;
        uint8_t *out = destination + static_cast<size_t>(y) * rowBytes +
                       static_cast<size_t>(width - 1) * kBytesPerPixel;
        ResamplePixel(upper, lower, last, last, 0, width - 1, rows.Fraction(),
                      rows.Span() - rows.Fraction(), total, out);
    }
}

// All columns but the last through row sums kept per source row: int32 sums with
// the exact division by the constant D, or float sums and checked quotients.
template <class Sum>
void CachedRows(const uint8_t *source, int64_t sourceWidth, int64_t sourceHeight,
                uint8_t *destination, int64_t width, int64_t height) {
    const int64_t total = (width - 1) * (height - 1);
    const Int32Division division(std::is_same_v<Sum, int32_t> ? total : 2);
    const double reciprocal = 1.0 / static_cast<double>(total);
    const size_t sourceRowBytes = static_cast<size_t>(sourceWidth) * kBytesPerPixel;
    const size_t rowBytes = static_cast<size_t>(width) * kBytesPerPixel;
    CornerAlignedAxis columns(sourceWidth, width);
    ColumnStrip<Sum> strip;
    RowSumCache<Sum> cache;
    // Every column but the last has its right sample inside the row (with at least
    // two source columns, its index is below the last one), so two samples load as
    // one 8-byte read.
    const int64_t stripColumns = kStripColumns<Sum>;
    for (int64_t begin = 0; begin < width - 1; begin += stripColumns) {
        const int64_t count = std::min(stripColumns, width - 1 - begin);
        for (int64_t i = 0; i < count; ++i, columns.Advance()) {
            const auto fx = static_cast<uint32_t>(columns.Fraction());
            const auto wx0 = static_cast<uint32_t>(columns.Span()) - fx;
            strip.left[i] = static_cast<uint32_t>(columns.Index() * kBytesPerPixel);
            strip.SetWeight(i, static_cast<int32_t>(wx0 | (fx << 16)));
        }
        // An odd strip is padded with a column of zero weights on the first pixel,
        // whose sums are computed and not stored.
        const int64_t even = count + (count & 1);
        if (even != count) {
            strip.left[count] = 0;
            strip.SetWeight(count, 0);
        }
        cache.row[0] = cache.row[1] = -1;
        CornerAlignedAxis rows(sourceHeight, height);
        for (int64_t y = 0; y < height; ++y, rows.Advance()) {
            const Sum *upper =
                cache.For(source, sourceRowBytes, sourceHeight, rows.Index(), strip, even, -1);
            const Sum *lower = cache.For(source, sourceRowBytes, sourceHeight, rows.FarIndex(),
                                         strip, even, cache.SlotOf(upper));
            const auto fy = static_cast<int32_t>(rows.Fraction());
            const auto wy0 = static_cast<int32_t>(rows.Span()) - fy;
            uint8_t *out = destination + static_cast<size_t>(y) * rowBytes +
                           static_cast<size_t>(begin) * kBytesPerPixel;
            if constexpr (std::is_same_v<Sum, int32_t>) {
                CornerAlignedAxis nextRow = rows;
                nextRow.Advance();
                if (y + 1 < height && nextRow.Index() == rows.Index() &&
                    nextRow.FarIndex() == rows.FarIndex()) {
                    const auto nextFy = static_cast<int32_t>(nextRow.Fraction());
                    const int32_t weights[2] = {wy0, static_cast<int32_t>(rows.Span()) - nextFy};
                    const int32_t fractions[2] = {fy, nextFy};
                    BlendTwoRowsInt32(upper, lower, weights, fractions,
                                      static_cast<int32_t>(total / 2), division, count, out,
                                      out + rowBytes);
                    ++y;
                    rows.Advance();
                } else {
                    BlendRowInt32(upper, lower, wy0, fy, static_cast<int32_t>(total / 2), division,
                                  count, out);
                }
            } else
                BlendRowFloat(upper, lower, wy0, fy, total / 2, reciprocal, count, out);
        }
    }
}

}  // namespace

void ResampleRowsAvx2(const uint8_t *source, int64_t sourceWidth, int64_t sourceHeight,
                      uint8_t *destination, int64_t width, int64_t height) {
    const int64_t total = (width - 1) * (height - 1);
    // A source one pixel wide has no pixel after its only column; a 2 x 2 destination
    // (D = 1) has no multiplier for the division below.
    if (sourceWidth < 2 || total < 2 || width - 1 > kMaxSpan || total > kMaxDoubleTotal) {
        ResampleRowsSse2(source, sourceWidth, sourceHeight, destination, width, height);
        return;
    }
    const bool int32Sums = total <= kMaxInt32Total;
    if (int32Sums && height < sourceHeight) {
        FusedReduction(source, sourceWidth, sourceHeight, destination, width, height);
        LastColumn(source, sourceWidth, sourceHeight, destination, width, height);
        return;
    }
    if (int32Sums)
        CachedRows<int32_t>(source, sourceWidth, sourceHeight, destination, width, height);
    else
        CachedRows<float>(source, sourceWidth, sourceHeight, destination, width, height);
    LastColumn(source, sourceWidth, sourceHeight, destination, width, height);
}

}  // namespace velmora
