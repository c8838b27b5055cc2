// SSE2 kernel of ResizeBilinear: the four bytes of a pixel side by side, the
// quotient taken through a double reciprocal with a proven bound (below).
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "geometry/resize_bilinear_kernels.h"

namespace velmora {
namespace {

// The same quotients with the four bytes of a pixel side by side, for destinations
// that meet FitsLanes. The sum is regrouped as
//   wy0 * (upper-left * wx0 + upper-right * fx) + fy * (lower-left * wx0 + lower-right * fx)
// + half, the same integer. The row sums (at most 255 * (W - 1)) come from one 16-bit
// multiply-add per row, whose operands fit signed 16 bits while W - 1 <= 32767. The
// rest is carried in doubles, which hold every integer here exactly (at most
// 255.5 * D < 2^48), and the quotient S / D of the integer sum S is taken as
// trunc((S + 0.5) * r) with r = 1 / D rounded: (S + 0.5) / D lies at least 0.5 / D
// inside the open interval between floor(S / D) and the next integer, and the two
// roundings (of r and of the product) move a value below 256 by less than 2^-42 even
// under a directed rounding mode, which is less than 0.5 / D for D <= 2^40.
constexpr int64_t kMaxLaneSpan = 32767;
constexpr int64_t kMaxLaneWeightTotal = int64_t{1} << 40;

bool FitsLanes(int64_t width, int64_t height) {
    return width - 1 <= kMaxLaneSpan && (width - 1) * (height - 1) <= kMaxLaneWeightTotal;
}

__m128i LoadPixel(const uint8_t *pixel) {
    int32_t bytes;
    std::memcpy(&bytes, pixel, sizeof bytes);
    return _mm_cvtsi32_si128(bytes);
}

// upper-left * wx0 + upper-right * fx (or the lower pair) for the four bytes, as int32.
__m128i RowSums(const uint8_t *row, size_t left, size_t right, __m128i weights) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i leftWords = _mm_unpacklo_epi8(LoadPixel(row + left), zero);
    const __m128i rightWords = _mm_unpacklo_epi8(LoadPixel(row + right), zero);
    return _mm_madd_epi16(_mm_unpacklo_epi16(leftWords, rightWords), weights);
}

// The quotients of two bytes whose row sums sit in the low two int32 lanes.
__m128i Quotients(__m128i upperSums, __m128i lowerSums, __m128d upperWeight, __m128d lowerWeight,
                  __m128d bias, __m128d reciprocal) {
    const __m128d sum = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(upperSums), upperWeight),
                                              _mm_mul_pd(_mm_cvtepi32_pd(lowerSums), lowerWeight)),
                                   bias);
    return _mm_cvttpd_epi32(_mm_mul_pd(sum, reciprocal));
}

void ResampleRowsInLanes(const uint8_t *source, int64_t sourceWidth, int64_t sourceHeight,
                         uint8_t *destination, int64_t width, int64_t height) {
    const size_t sourceRowBytes = static_cast<size_t>(sourceWidth) * kBytesPerPixel;
    const size_t rowBytes = static_cast<size_t>(width) * kBytesPerPixel;
    CornerAlignedAxis rows(sourceHeight, height);
    CornerAlignedAxis firstColumn(sourceWidth, width);
    const int64_t total = rows.Span() * firstColumn.Span();
    const __m128d bias = _mm_set1_pd(static_cast<double>(total / 2) + 0.5);
    const __m128d reciprocal = _mm_set1_pd(1.0 / static_cast<double>(total));

    for (int64_t y = 0; y < height; ++y, rows.Advance()) {
        const uint8_t *upper = source + static_cast<size_t>(rows.Index()) * sourceRowBytes;
        const uint8_t *lower = source + static_cast<size_t>(rows.FarIndex()) * sourceRowBytes;
        const __m128d lowerWeight = _mm_set1_pd(static_cast<double>(rows.Fraction()));
        const __m128d upperWeight = _mm_set1_pd(static_cast<double>(rows.Span() - rows.Fraction()));
        uint8_t *out = destination + static_cast<size_t>(y) * rowBytes;

        // The four byte quotients of the pixel at the current column, as int32.
        CornerAlignedAxis columns = firstColumn;
        const auto pixel = [&]() {
            const size_t left = static_cast<size_t>(columns.Index()) * kBytesPerPixel;
            const size_t right = static_cast<size_t>(columns.FarIndex()) * kBytesPerPixel;
            const int32_t fx = static_cast<int32_t>(columns.Fraction());
            const int32_t wx0 = static_cast<int32_t>(columns.Span()) - fx;
            const __m128i weights = _mm_set1_epi32(wx0 | (fx << 16));
            const __m128i upperSums = RowSums(upper, left, right, weights);
            const __m128i lowerSums = RowSums(lower, left, right, weights);
            const __m128i low =
                Quotients(upperSums, lowerSums, upperWeight, lowerWeight, bias, reciprocal);
            const __m128i high =
                Quotients(_mm_shuffle_epi32(upperSums, 0xEE), _mm_shuffle_epi32(lowerSums, 0xEE),
                          upperWeight, lowerWeight, bias, reciprocal);
            columns.Advance();
            return _mm_unpacklo_epi64(low, high);
        };
        // The quotients are at most 255, so the saturating packs store them unchanged.
        int64_t x = 0;
        for (; x + 2 <= width; x += 2, out += 2 * kBytesPerPixel) {
            const __m128i first = pixel();
            const __m128i second = pixel();
            const __m128i words = _mm_packs_epi32(first, second);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(words, words));
        }
        if (x < width) {
            const __m128i words = _mm_packs_epi32(pixel(), _mm_setzero_si128());
            const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
            std::memcpy(out, &bytes, sizeof bytes);
        }
    }
}

}  // namespace

void ResampleRowsSse2(const uint8_t *source, int64_t sourceWidth, int64_t sourceHeight,
                      uint8_t *destination, int64_t width, int64_t height) {
    if (FitsLanes(width, height))
        ResampleRowsInLanes(source, sourceWidth, sourceHeight, destination, width, height);
    else
        ResampleRowsPlain(source, sourceWidth, sourceHeight, destination, width, height);
}

}  // namespace velmora
