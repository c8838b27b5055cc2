// AVX2 rows of ResizeBilinearRegion: two pixels per step, each in one 128-bit half
// with its four bytes side by side. The column samples and weights are prepared once
// per strip of columns, and the samples of a source row, converted to float, once per
// strip and kept while destination rows use that row (an enlargement takes each source
// row for several destination rows). Every lane makes the plain kernel's float
// operations in the same order (the products of two weights are commutative), so the
// bytes are the same.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/numeric.h"
#include "frame/pixel.h"
#include "geometry/resize_region_kernels.h"

namespace velmora {
namespace {

// Columns per strip: the column table (24 KiB) and two rows of float samples (64 KiB)
// live on the stack.
constexpr int64_t kStripColumns = 1024;

// The columns of one strip: sample offsets and horizontal fractions, and per column
// its fraction and one minus it, each four times (one per byte), so that eight floats
// from column c on are the lanes of the pair c, c + 1.
struct ColumnStrip {
    uint32_t left[kStripColumns];
    uint32_t right[kStripColumns];
    float fracX[kStripColumns];
    alignas(32) float fx[4 * kStripColumns];
    alignas(32) float oneMinusFx[4 * kStripColumns];
    bool wholeColumns;  // every fraction of the strip is 0
};

void PrepareColumns(const RegionGeometry &g, int64_t first, int64_t begin, int64_t end,
                    ColumnStrip &strip) {
    const int64_t lastColumn = g.sourceWidth - 1;
    float px = static_cast<float>(first) * g.scaleX;
    for (int64_t x = first; x < begin; ++x) px += g.scaleX;
    strip.wholeColumns = true;
    for (int64_t x = begin; x < end; ++x, px += g.scaleX) {
        const int64_t ix = static_cast<int64_t>(px);
        const float fracX = px - static_cast<float>(ix);
        const auto i = static_cast<size_t>(x - begin);
        strip.left[i] = static_cast<uint32_t>(std::min(ix, lastColumn) * kBytesPerPixel);
        strip.right[i] = static_cast<uint32_t>(std::min(ix + 1, lastColumn) * kBytesPerPixel);
        strip.fracX[i] = fracX;
        strip.wholeColumns = strip.wholeColumns && fracX == 0.0f;
        for (size_t c = 0; c < 4; ++c) {
            strip.fx[4 * i + c] = fracX;
            strip.oneMinusFx[4 * i + c] = 1.0f - fracX;
        }
    }
    // After an odd last column, the lanes of its pair are set too.
    const auto count = static_cast<size_t>(end - begin);
    if (count % 2 != 0)
        for (size_t c = 0; c < 4; ++c) {
            strip.fx[4 * count + c] = strip.fx[4 * (count - 1)];
            strip.oneMinusFx[4 * count + c] = strip.oneMinusFx[4 * (count - 1)];
        }
}

// The four bytes of the pixels at p and q as floats, p in the low half.
inline __m256 PairFloats(const uint8_t *p, const uint8_t *q) {
    int32_t low = 0;
    int32_t high = 0;
    std::memcpy(&low, p, kBytesPerPixel);
    std::memcpy(&high, q, kBytesPerPixel);
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_setr_epi32(low, high, 0, 0)));
}

// The left and right samples of two columns whose right sample is the pixel after
// the left one, read as 8 bytes each: the left pair in `left`, the right pair in
// `right`, as floats.
inline void AdjacentPairFloats(const uint8_t *row, uint32_t a, uint32_t b, __m256 *left,
                               __m256 *right) {
    const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + a));
    const __m128i both = _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(first), reinterpret_cast<const double *>(row + b)));
    const __m128i order = _mm_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
    const __m128i sorted = _mm_shuffle_epi8(both, order);
    *left = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(sorted));
    *right = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_unpackhi_epi64(sorted, sorted)));
}

// Blue, green and red of eight truncated int32 lanes (two pixels, each below 256)
// into the destination, alpha kept.
inline void StorePair(uint8_t *out, __m256 sum) {
    const __m256i values = _mm256_cvttps_epi32(sum);
    const __m128i words =
        _mm_packus_epi32(_mm256_castsi256_si128(values), _mm256_extracti128_si256(values, 1));
    const __m128i bytes = _mm_packus_epi16(words, words);
    const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(out));
    const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(kAlphaWordMask));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out),
                     _mm_or_si128(_mm_and_si128(old, alpha), _mm_andnot_si128(alpha, bytes)));
}

// Four pixels: the sums of columns 0 and 1 in `first`, of 2 and 3 in `second`. The
// packs work within 128-bit halves, so the pixels come out as 0, 2 | 1, 3 and are put
// back in order.
inline void StoreQuad(uint8_t *out, __m256 first, __m256 second) {
    const __m256i words =
        _mm256_packus_epi32(_mm256_cvttps_epi32(first), _mm256_cvttps_epi32(second));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words),
                                                      _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5));
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i *>(out));
    const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(kAlphaWordMask));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                     _mm_blendv_epi8(_mm256_castsi256_si128(bytes), old, alpha));
}

// The left and right samples of every column of the strip in one source row, as four
// floats a column.
struct RowSamples {
    alignas(32) float left[4 * kStripColumns];
    alignas(32) float right[4 * kStripColumns];
};

void ConvertRowSamples(const uint8_t *row, const ColumnStrip &strip, int64_t count,
                       RowSamples &samples) {
    int64_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const auto a = static_cast<size_t>(i), b = a + 1;
        __m256 left, right;
        if (strip.right[a] == strip.left[a] + kBytesPerPixel &&
            strip.right[b] == strip.left[b] + kBytesPerPixel) {
            AdjacentPairFloats(row, strip.left[a], strip.left[b], &left, &right);
        } else {  // a sample held at the last source column
            left = PairFloats(row + strip.left[a], row + strip.left[b]);
            right = PairFloats(row + strip.right[a], row + strip.right[b]);
        }
        _mm256_store_ps(samples.left + 4 * a, left);
        _mm256_store_ps(samples.right + 4 * a, right);
    }
    if (i < count) {
        const auto a = static_cast<size_t>(i);
        // The column twice, so that the pair's lanes after it are set.
        _mm256_store_ps(samples.left + 4 * a, PairFloats(row + strip.left[a], row + strip.left[a]));
        _mm256_store_ps(samples.right + 4 * a,
                        PairFloats(row + strip.right[a], row + strip.right[a]));
    }
}

// Two source rows of samples, each tagged with its row.
struct SampleCache {
    RowSamples rows[2];
    int64_t row[2] = {-1, -1};

    const RowSamples &For(const RegionGeometry &g, int64_t sourceRow, const ColumnStrip &strip,
                          int64_t count, const RowSamples *keep) {
        for (int k = 0; k < 2; ++k)
            if (row[k] == sourceRow) return rows[k];
        const int slot = keep == &rows[0] ? 1 : (keep == &rows[1] ? 0 : (row[0] < row[1] ? 0 : 1));
        const size_t sourceRowBytes = static_cast<size_t>(g.sourceWidth) * kBytesPerPixel;
        ConvertRowSamples(g.source + static_cast<size_t>(sourceRow) * sourceRowBytes, strip, count,
                          rows[slot]);
        row[slot] = sourceRow;
        return rows[slot];
    }
};

// A row whose fractions are all 0 (a scale of a whole number, or positions that land
// on source pixels): each weight is then 1 or 0, the products with 0 are +0 and adding
// them leaves a value unchanged, so the plain sum is the upper-left sample itself,
// exactly, and its truncated low byte is that byte. The row copies blue, green and
// red of the upper-left samples, eight pixels a gather, and keeps alpha.
void CopyWholeRow(const uint8_t *upper, const ColumnStrip &strip, int64_t count, uint8_t *out) {
    const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(kAlphaWordMask));
    int64_t i = 0;
    for (; i + 8 <= count; i += 8, out += 8 * kBytesPerPixel) {
        const __m256i offsets =
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(strip.left + i));
        const __m256i samples =
            _mm256_i32gather_epi32(reinterpret_cast<const int *>(upper), offsets, 1);
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(out));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                            _mm256_blendv_epi8(samples, old, alpha));
    }
    for (; i < count; ++i, out += kBytesPerPixel)
        StoreWord(out, (LoadWord(upper + strip.left[i]) & kColorWordMask) |
                           (LoadWord(out) & kAlphaWordMask));
}

// The samples of the pair of columns c, c + 1 (c, c at an odd last column) in the two
// source rows, as floats: from the rows kept in the cache...
struct CachedPairs {
    const RowSamples &upper, &lower;
    void operator()(size_t c, __m256 &upperLeft, __m256 &upperRight, __m256 &lowerLeft,
                    __m256 &lowerRight) const {
        upperLeft = _mm256_load_ps(upper.left + 4 * c);
        upperRight = _mm256_load_ps(upper.right + 4 * c);
        lowerLeft = _mm256_load_ps(lower.left + 4 * c);
        lowerRight = _mm256_load_ps(lower.right + 4 * c);
    }
};

// ... or converted where they are used, when the destination rows do not take a source
// row more than once or twice (a vertical reduction), which spares storing them.
struct DirectPairs {
    const uint8_t *upper, *lower;
    const ColumnStrip &strip;
    size_t count;
    void operator()(size_t c, __m256 &upperLeft, __m256 &upperRight, __m256 &lowerLeft,
                    __m256 &lowerRight) const {
        const size_t d = c + 1 < count ? c + 1 : c;
        if (strip.right[c] == strip.left[c] + kBytesPerPixel &&
            strip.right[d] == strip.left[d] + kBytesPerPixel) {
            AdjacentPairFloats(upper, strip.left[c], strip.left[d], &upperLeft, &upperRight);
            AdjacentPairFloats(lower, strip.left[c], strip.left[d], &lowerLeft, &lowerRight);
        } else {  // a sample held at the last source column
            upperLeft = PairFloats(upper + strip.left[c], upper + strip.left[d]);
            upperRight = PairFloats(upper + strip.right[c], upper + strip.right[d]);
            lowerLeft = PairFloats(lower + strip.left[c], lower + strip.left[d]);
            lowerRight = PairFloats(lower + strip.right[c], lower + strip.right[d]);
        }
    }
};

template <class Pairs>
void InterpolatePairs(float fracY, const ColumnStrip &strip, int64_t count, const Pairs &pairs,
                      uint8_t *out) {
    const float oneMinusFracY = 1.0f - fracY;
    const __m256 fy = _mm256_set1_ps(fracY);
    const __m256 oneMinusFy = _mm256_set1_ps(oneMinusFracY);
    // The sums of columns c (low half) and c + 1 (high half).
    const auto sumPair = [&](size_t c) {
        const __m256 fx = _mm256_load_ps(strip.fx + 4 * c);
        const __m256 oneMinusFx = _mm256_load_ps(strip.oneMinusFx + 4 * c);
        const __m256 weightUpperLeft = _mm256_mul_ps(oneMinusFy, oneMinusFx);
        const __m256 weightUpperRight = _mm256_mul_ps(oneMinusFy, fx);
        const __m256 weightLowerLeft = _mm256_mul_ps(oneMinusFx, fy);
        const __m256 weightLowerRight = _mm256_mul_ps(fy, fx);
        __m256 upperLeft, upperRight, lowerLeft, lowerRight;
        pairs(c, upperLeft, upperRight, lowerLeft, lowerRight);
        // Added in the order lower-left, upper-left, upper-right, lower-right.
        __m256 sum = _mm256_mul_ps(lowerLeft, weightLowerLeft);
        sum = _mm256_add_ps(sum, _mm256_mul_ps(upperLeft, weightUpperLeft));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(upperRight, weightUpperRight));
        return _mm256_add_ps(sum, _mm256_mul_ps(lowerRight, weightLowerRight));
    };
    // Each weight lies in [0, 1] and they add up to 1 within rounding, so a sum is at
    // least 0 and below 256: the saturating packs keep the truncated value, which is
    // its own low byte.
    int64_t i = 0;
    for (; i + 4 <= count; i += 4, out += 4 * kBytesPerPixel) {
        const auto c = static_cast<size_t>(i);
        StoreQuad(out, sumPair(c), sumPair(c + 2));
    }
    // A last odd column is computed as a pair with itself (its weights repeat in the
    // tables after it), and stored alone.
    for (; i < count; i += 2, out += 2 * kBytesPerPixel) {
        const auto c = static_cast<size_t>(i);
        if (i + 1 < count) {
            StorePair(out, sumPair(c));
        } else {
            uint8_t pair[2 * kBytesPerPixel];
            std::memcpy(pair, out, kBytesPerPixel);
            StorePair(pair, sumPair(c));
            std::memcpy(out, pair, kBytesPerPixel);
        }
    }
}

void InterpolateRow(const RegionGeometry &g, int64_t y, float py, int64_t begin,
                    const ColumnStrip &strip, int64_t count, SampleCache &cache) {
    const int64_t lastRow = g.sourceHeight - 1;
    const int64_t iy = static_cast<int64_t>(py);
    const float fracY = py - static_cast<float>(iy);
    if (fracY == 0.0f && strip.wholeColumns) {
        const size_t sourceRowBytes = static_cast<size_t>(g.sourceWidth) * kBytesPerPixel;
        CopyWholeRow(g.source + static_cast<size_t>(std::min(iy, lastRow)) * sourceRowBytes, strip,
                     count,
                     g.destination + (static_cast<size_t>(y) * static_cast<size_t>(g.width) +
                                      static_cast<size_t>(begin)) *
                                         kBytesPerPixel);
        return;
    }
    uint8_t *out = g.destination + (static_cast<size_t>(y) * static_cast<size_t>(g.width) +
                                    static_cast<size_t>(begin)) *
                                       kBytesPerPixel;
    if (g.scaleY < 1.0f) {
        const RowSamples &upper = cache.For(g, std::min(iy, lastRow), strip, count, nullptr);
        const RowSamples &lower = cache.For(g, std::min(iy + 1, lastRow), strip, count, &upper);
        InterpolatePairs(fracY, strip, count, CachedPairs{upper, lower}, out);
    } else {
        const size_t sourceRowBytes = static_cast<size_t>(g.sourceWidth) * kBytesPerPixel;
        InterpolatePairs(
            fracY, strip, count,
            DirectPairs{g.source + static_cast<size_t>(std::min(iy, lastRow)) * sourceRowBytes,
                        g.source + static_cast<size_t>(std::min(iy + 1, lastRow)) * sourceRowBytes,
                        strip, static_cast<size_t>(count)},
            out);
    }
}

}  // namespace

// A strip of columns at a time; the vertical position is restarted for every strip
// with the same additions, so each row sees the same value.
void InterpolateRegionRowsAvx2(const RegionGeometry &g, int64_t rowBegin, int64_t rowEnd,
                               int64_t begin, int64_t end) {
    ColumnStrip strip;
    SampleCache cache;
    for (int64_t first = begin; first < end; first += kStripColumns) {
        const int64_t count = std::min(kStripColumns, end - first);
        PrepareColumns(g, begin, first, first + count, strip);
        cache.row[0] = cache.row[1] = -1;
        float py = static_cast<float>(rowBegin) * g.scaleY;
        for (int64_t y = rowBegin; y < rowEnd; ++y, py += g.scaleY)
            InterpolateRow(g, y, py, first, strip, count, cache);
    }
}

}  // namespace velmora
