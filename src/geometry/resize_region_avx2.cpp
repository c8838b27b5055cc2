// AVX2 rows of ResizeBilinearRegion: two pixels per step, each in one 128-bit half
// with its four bytes side by side. The column samples and weights are prepared once
// per strip of columns; every lane makes the plain kernel's float operations in the
// same order (the products of two weights are commutative), so the bytes are the same.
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

// Wide enough for most rows to be one strip, so each row of the source is read in
// one sweep; the table takes 24 KiB of stack.
constexpr int64_t kStripColumns = 2048;

// The columns of one strip: sample offsets and horizontal fractions.
struct ColumnStrip {
    uint32_t left[kStripColumns];
    uint32_t right[kStripColumns];
    float fracX[kStripColumns];
};

void PrepareColumns(const RegionGeometry &g, int64_t first, int64_t begin, int64_t end,
                    ColumnStrip &strip) {
    const int64_t lastColumn = g.sourceWidth - 1;
    float px = static_cast<float>(first) * g.scaleX;
    for (int64_t x = first; x < begin; ++x) px += g.scaleX;
    for (int64_t x = begin; x < end; ++x, px += g.scaleX) {
        const int64_t ix = static_cast<int64_t>(px);
        const float fracX = px - static_cast<float>(ix);
        const auto i = static_cast<size_t>(x - begin);
        strip.left[i] = static_cast<uint32_t>(std::min(ix, lastColumn) * kBytesPerPixel);
        strip.right[i] = static_cast<uint32_t>(std::min(ix + 1, lastColumn) * kBytesPerPixel);
        strip.fracX[i] = fracX;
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

void InterpolateRow(const RegionGeometry &g, int64_t y, float py, int64_t begin,
                    const ColumnStrip &strip, int64_t count) {
    const int64_t lastRow = g.sourceHeight - 1;
    const int64_t iy = static_cast<int64_t>(py);
    const float fracY = py - static_cast<float>(iy);
    const float oneMinusFracY = 1.0f - fracY;
    const size_t sourceRowBytes = static_cast<size_t>(g.sourceWidth) * kBytesPerPixel;
    const uint8_t *upper = g.source + static_cast<size_t>(std::min(iy, lastRow)) * sourceRowBytes;
    const uint8_t *lower =
        g.source + static_cast<size_t>(std::min(iy + 1, lastRow)) * sourceRowBytes;
    const __m256 fy = _mm256_set1_ps(fracY);
    const __m256 oneMinusFy = _mm256_set1_ps(oneMinusFracY);

    uint8_t *out = g.destination + (static_cast<size_t>(y) * static_cast<size_t>(g.width) +
                                    static_cast<size_t>(begin)) *
                                       kBytesPerPixel;
    // The sums of columns a (low half) and b (high half).
    const auto sumPair = [&](size_t a, size_t b) {
        const __m256 fx =
            _mm256_setr_m128(_mm_broadcast_ss(&strip.fracX[a]), _mm_broadcast_ss(&strip.fracX[b]));
        const __m256 oneMinusFx = _mm256_sub_ps(_mm256_set1_ps(1.0f), fx);
        const __m256 weightUpperLeft = _mm256_mul_ps(oneMinusFy, oneMinusFx);
        const __m256 weightUpperRight = _mm256_mul_ps(oneMinusFy, fx);
        const __m256 weightLowerLeft = _mm256_mul_ps(oneMinusFx, fy);
        const __m256 weightLowerRight = _mm256_mul_ps(fy, fx);
        __m256 upperLeft, upperRight, lowerLeft, lowerRight;
        if (strip.right[a] == strip.left[a] + kBytesPerPixel &&
            strip.right[b] == strip.left[b] + kBytesPerPixel) {
            AdjacentPairFloats(upper, strip.left[a], strip.left[b], &upperLeft, &upperRight);
            AdjacentPairFloats(lower, strip.left[a], strip.left[b], &lowerLeft, &lowerRight);
        } else {  // a sample held at the last source column
            upperLeft = PairFloats(upper + strip.left[a], upper + strip.left[b]);
            upperRight = PairFloats(upper + strip.right[a], upper + strip.right[b]);
            lowerLeft = PairFloats(lower + strip.left[a], lower + strip.left[b]);
            lowerRight = PairFloats(lower + strip.right[a], lower + strip.right[b]);
        }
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
        StoreQuad(out, sumPair(c, c + 1), sumPair(c + 2, c + 3));
    }
    // A last odd column takes a pair with itself, stored once.
    for (; i < count; i += 2, out += 2 * kBytesPerPixel) {
        const auto c = static_cast<size_t>(i);
        if (i + 1 < count) {
            StorePair(out, sumPair(c, c + 1));
        } else {
            uint8_t pair[2 * kBytesPerPixel];
            std::memcpy(pair, out, kBytesPerPixel);
            StorePair(pair, sumPair(c, c));
            std::memcpy(out, pair, kBytesPerPixel);
        }
    }
}

}  // namespace

// A strip of columns at a time; the vertical position is restarted for every strip
// with the same additions, so each row sees the same value.
void InterpolateRegionRowsAvx2(const RegionGeometry &g, int64_t rowBegin, int64_t rowEnd,
                               int64_t begin, int64_t end) {
    ColumnStrip strip;
    for (int64_t first = begin; first < end; first += kStripColumns) {
        const int64_t count = std::min(kStripColumns, end - first);
        PrepareColumns(g, begin, first, first + count, strip);
        float py = static_cast<float>(rowBegin) * g.scaleY;
        for (int64_t y = rowBegin; y < rowEnd; ++y, py += g.scaleY)
            InterpolateRow(g, y, py, first, strip, count);
    }
}

}  // namespace velmora
