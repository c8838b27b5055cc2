// AVX2 kernel of ResizeBilinear: two pixels (eight bytes) per step. The column
// samples and weights are prepared once per strip of columns, the row sums come from
// 16-bit multiply-adds, the vertical blend is exact in int32 and the quotient is
// taken through a double reciprocal as in the SSE2 kernel.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "geometry/resize_bilinear_kernels.h"

namespace velmora {
namespace {

// With W - 1 <= 32767 the column weights fit signed 16 bits. The doubled sum
// 2 * S + 1 = 2 * wy0 * Hu + 2 * fy * Hl + 2 * (D / 2) + 1, with row sums
// Hu, Hl <= 255 * (W - 1), is at most 511 * D + 1 and so fits int32 while
// D <= 4,000,000. Its quotient by 2 * D is floor(S / D): it is taken as
// trunc((2S + 1) * (r / 2)) with r = 1 / D rounded, where r / 2 is exact, so the
// product is the SSE2 kernel's (S + 0.5) * r scaled by two and rounds to the same
// value; that bound holds (see resize_bilinear_sse2.cpp).
constexpr int64_t kMaxSpan = 32767;
constexpr int64_t kMaxWeightTotal = 4000000;
// Wide enough for most rows to be one strip, so each source row is read in one sweep.
constexpr int64_t kStripColumns = 2048;

// The columns of one strip: the byte offset of each left sample (the right one is
// the next pixel) and its weights, wx0 in the low and fx in the high 16 bits of a
// word (16 KiB of stack).
struct ColumnStrip {
    uint32_t left[kStripColumns];
    int32_t weights[kStripColumns];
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

// Quotients of eight doubled sums (two pixels) as int32.
inline __m128i QuotientsOf(__m256i doubledSums, __m256d halfReciprocal, int low) {
    const __m128i part =
        low != 0 ? _mm256_castsi256_si128(doubledSums) : _mm256_extracti128_si256(doubledSums, 1);
    return _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(part), halfReciprocal));
}

// Columns [begin, end) of every row, end - begin <= kStripColumns, all below the last
// destination column (their right sample is the next source pixel of the row).
void ResampleStrip(const uint8_t *source, size_t sourceRowBytes, int64_t sourceHeight,
                   uint8_t *destination, size_t rowBytes, int64_t height, int64_t begin,
                   const ColumnStrip &strip, int64_t count, int64_t total) {
    const __m256d halfReciprocal = _mm256_set1_pd(0.5 / static_cast<double>(total));
    const __m256i bias = _mm256_set1_epi32(static_cast<int32_t>(2 * (total / 2) + 1));
    CornerAlignedAxis rows(sourceHeight, height);
    for (int64_t y = 0; y < height; ++y, rows.Advance()) {
        const uint8_t *upper = source + static_cast<size_t>(rows.Index()) * sourceRowBytes;
        const uint8_t *lower = source + static_cast<size_t>(rows.FarIndex()) * sourceRowBytes;
        const auto fy = static_cast<int32_t>(rows.Fraction());
        const __m256i upperWeight = _mm256_set1_epi32(2 * (static_cast<int32_t>(rows.Span()) - fy));
        const __m256i lowerWeight = _mm256_set1_epi32(2 * fy);
        uint8_t *out = destination + static_cast<size_t>(y) * rowBytes +
                       static_cast<size_t>(begin) * kBytesPerPixel;
        int64_t i = 0;
        for (; i + 2 <= count; i += 2, out += 2 * kBytesPerPixel) {
            const __m256i weights = _mm256_setr_m128i(_mm_set1_epi32(strip.weights[i]),
                                                      _mm_set1_epi32(strip.weights[i + 1]));
            const __m256i upperSums =
                _mm256_madd_epi16(PairedSamples(upper, strip.left + i), weights);
            const __m256i lowerSums =
                _mm256_madd_epi16(PairedSamples(lower, strip.left + i), weights);
            const __m256i doubled =
                _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(upperSums, upperWeight),
                                                  _mm256_mullo_epi32(lowerSums, lowerWeight)),
                                 bias);
            // The quotients are at most 255, so the saturating packs keep them.
            const __m128i words = _mm_packs_epi32(QuotientsOf(doubled, halfReciprocal, 1),
                                                  QuotientsOf(doubled, halfReciprocal, 0));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(words, words));
        }
        if (i < count) {
            const int32_t weights = strip.weights[i];
            ResamplePixel(upper, lower, strip.left[i], strip.left[i] + kBytesPerPixel,
                          weights >> 16, weights & 0xFFFF, fy, rows.Span() - fy, total, out);
        }
    }
}

}  // namespace

void ResampleRowsAvx2(const uint8_t *source, int64_t sourceWidth, int64_t sourceHeight,
                      uint8_t *destination, int64_t width, int64_t height) {
    // A source one pixel wide has no pixel after its only column.
    if (sourceWidth < 2 || width - 1 > kMaxSpan || (width - 1) * (height - 1) > kMaxWeightTotal) {
        ResampleRowsSse2(source, sourceWidth, sourceHeight, destination, width, height);
        return;
    }
    const size_t sourceRowBytes = static_cast<size_t>(sourceWidth) * kBytesPerPixel;
    const size_t rowBytes = static_cast<size_t>(width) * kBytesPerPixel;
    const int64_t total = (width - 1) * (height - 1);
    CornerAlignedAxis columns(sourceWidth, width);
    ColumnStrip strip;
    // Every column but the last has its right sample inside the row (with at least
    // two source columns, its index is below the last one), so two samples load as
    // one 8-byte read.
    for (int64_t begin = 0; begin < width - 1; begin += kStripColumns) {
        const int64_t count = std::min(kStripColumns, width - 1 - begin);
        for (int64_t i = 0; i < count; ++i, columns.Advance()) {
            const auto fx = static_cast<int32_t>(columns.Fraction());
            const auto wx0 = static_cast<int32_t>(columns.Span()) - fx;
            strip.left[i] = static_cast<uint32_t>(columns.Index() * kBytesPerPixel);
            const auto weights = static_cast<int32_t>(static_cast<uint32_t>(wx0) |
                                                      (static_cast<uint32_t>(fx) << 16));
            strip.weights[i] = weights;
        }
        ResampleStrip(source, sourceRowBytes, sourceHeight, destination, rowBytes, height, begin,
                      strip, count, total);
    }
    // The last column samples the last source column alone (its fraction is 0).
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

}  // namespace velmora
