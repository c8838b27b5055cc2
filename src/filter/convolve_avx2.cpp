// AVX2 row kernels of ConvolveKernel, sixteen output bytes (four pixels) at a time;
// the ragged end of a row takes the scalar kernels of convolve.cpp. The arithmetic
// is that of convolve_sse2.cpp with twice the lanes: exact int32 sums from 16-bit
// multiply-adds for integer kernels, double lanes in row-major order otherwise.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "filter/convolve_kernels.h"

namespace velmora {
namespace {

constexpr size_t kStep = 16;

__m128i LoadBytes(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

__m256d Magnitude(__m256d v) {
    return _mm256_and_pd(v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)));
}

// The low bytes of the quotients of eight exact sums, as int32 lanes (0..255).
__m256i QuotientBytes(__m256i sums, const IntegerDivision &d) {
    if (d.byReciprocal) {
        const __m256d r = _mm256_set1_pd(d.reciprocal);
        const __m256d h = _mm256_set1_pd(d.half);
        const __m256d low = Magnitude(_mm256_cvtepi32_pd(_mm256_castsi256_si128(sums)));
        const __m256d high = Magnitude(_mm256_cvtepi32_pd(_mm256_extracti128_si256(sums, 1)));
        const __m128i nLow = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(low, r), h));
        const __m128i nHigh = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(high, r), h));
        const __m256i n = _mm256_inserti128_si256(_mm256_castsi128_si256(nLow), nHigh, 1);
        __m256i sign = _mm256_srai_epi32(sums, 31);
        if (d.negative) sign = _mm256_xor_si256(sign, _mm256_set1_epi32(-1));
        const __m256i q = _mm256_sub_epi32(_mm256_xor_si256(n, sign), sign);
        return _mm256_and_si256(q, _mm256_set1_epi32(0xFF));
    }
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), sums);
    for (int32_t &lane : lanes) lane = IntegerQuotientByte(lane, d);
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(lanes));
}

// Low bytes of the truncated quotients of one pixel's four doubles, as int32 lanes.
__m128i TruncatedBytes(__m256d q) {
    const __m256d bound = _mm256_set1_pd(2147483648.0);
    if (_mm256_movemask_pd(_mm256_cmp_pd(Magnitude(q), bound, _CMP_LT_OQ)) == 0xF)
        return _mm_and_si128(_mm256_cvttpd_epi32(q), _mm_set1_epi32(0xFF));
    alignas(32) double quotients[4];
    _mm256_store_pd(quotients, q);
    alignas(16) int32_t lanes[4];
    for (size_t i = 0; i < 4; ++i) lanes[i] = LowByteOfTruncated(quotients[i]);
    return _mm_load_si128(reinterpret_cast<const __m128i *>(lanes));
}

}  // namespace

void IntegerRowAvx2(const CorrelationRow &row, const IntegerKernel &kernel) {
    size_t j = 0;
    for (; j + kStep <= row.bytes; j += kStep) {
        // Within each 128-bit half the unpacks interleave the two taps' bytes: `low`
        // holds the sums of bytes 0-3 and 8-11, `high` those of 4-7 and 12-15, which
        // the half-wise packs below put back in order.
        __m256i low = _mm256_setzero_si256();
        __m256i high = _mm256_setzero_si256();
        for (const IntegerTapPair &p : kernel.pairs) {
            const __m256i a = _mm256_cvtepu8_epi16(LoadBytes(row.rows[p.rowA] + j + p.offsetA));
            const __m256i b = _mm256_cvtepu8_epi16(LoadBytes(row.rows[p.rowB] + j + p.offsetB));
            const __m256i w = _mm256_set1_epi32(static_cast<int32_t>(
                static_cast<uint32_t>(static_cast<uint16_t>(p.weightA)) |
                (static_cast<uint32_t>(static_cast<uint16_t>(p.weightB)) << 16)));
            low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w));
            high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w));
        }
        const __m256i words = _mm256_packs_epi32(QuotientBytes(low, kernel.division),
                                                 QuotientBytes(high, kernel.division));
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row.out + j), _mm256_castsi256_si128(bytes));
    }
    IntegerRowPortable(row, kernel, j);
}

void DoubleRowAvx2(const CorrelationRow &row, const DoubleKernel &kernel) {
    size_t j = 0;
    for (; j + kStep <= row.bytes; j += kStep) {
        __m256d sum[4];  // pixel k's blue, green, red and alpha
        for (__m256d &s : sum) s = _mm256_setzero_pd();
        for (const Tap &t : kernel.taps) {
            const __m256d w = _mm256_set1_pd(t.weight);
            const __m256i ints = _mm256_cvtepu8_epi32(_mm_loadl_epi64(
                reinterpret_cast<const __m128i *>(row.rows[t.row] + j + t.offset)));
            const __m256i more = _mm256_cvtepu8_epi32(_mm_loadl_epi64(
                reinterpret_cast<const __m128i *>(row.rows[t.row] + j + t.offset + 8)));
            sum[0] = _mm256_add_pd(sum[0], _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(ints)), w));
            sum[1] = _mm256_add_pd(sum[1], _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(ints, 1)), w));
            sum[2] = _mm256_add_pd(sum[2], _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(more)), w));
            sum[3] = _mm256_add_pd(sum[3], _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(more, 1)), w));
        }
        __m128i lanes[4];
        for (size_t k = 0; k < 4; ++k) {
            if (kernel.exactReciprocal != 0.0)
                sum[k] = _mm256_mul_pd(sum[k], _mm256_set1_pd(kernel.exactReciprocal));
            else if (!kernel.divisorIsOne)
                sum[k] = _mm256_div_pd(sum[k], _mm256_set1_pd(kernel.divisor));
            lanes[k] = TruncatedBytes(sum[k]);
        }
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(lanes[0], lanes[1]),
                                               _mm_packs_epi32(lanes[2], lanes[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row.out + j), bytes);
    }
    DoubleRowPortable(row, kernel, j);
}

}  // namespace velmora
