// SSE2 row kernels of ConvolveKernel, sixteen output bytes (four pixels) at a time;
// the ragged end of a row takes the scalar kernels of convolve.cpp.
//  - Integer kernels: exact int32 sums from 16-bit multiply-adds, then the quotient of
//    IntegerQuotientByte lane by lane (the same double operations).
//  - Other kernels: each output byte's products added in row-major order in its own
//    double lane, then divided as the plain path divides; vector multiplications,
//    additions and divisions round exactly like scalar ones, lane by lane.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filter/convolve_kernels.h"

namespace velmora {
namespace {

constexpr size_t kStep = 16;

__m128i LoadBytes(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Four int32 values as two pairs of doubles.
__m128d LowDoubles(__m128i v) { return _mm_cvtepi32_pd(v); }
__m128d HighDoubles(__m128i v) { return _mm_cvtepi32_pd(_mm_shuffle_epi32(v, 0xEE)); }

// The low bytes of the quotients of four exact sums, as int32 lanes (0..255), for
// each kind of IntegerDivision.
struct ShiftQuotients {
    __m128i bias, shift;
    bool negative;
    explicit ShiftQuotients(const IntegerDivision &d)
        : bias(_mm_set1_epi32(static_cast<int32_t>((uint32_t{1} << d.shift) - 1))),
          shift(_mm_cvtsi32_si128(d.shift)),
          negative(d.negative) {}
    __m128i operator()(__m128i sums) const {
        const __m128i toward = _mm_and_si128(_mm_srai_epi32(sums, 31), bias);
        __m128i q = _mm_sra_epi32(_mm_add_epi32(sums, toward), shift);
        if (negative) q = _mm_sub_epi32(_mm_setzero_si128(), q);
        return _mm_and_si128(q, _mm_set1_epi32(0xFF));
    }
};

struct ReciprocalQuotients {
    __m128d r, h;
    __m128i flip;
    explicit ReciprocalQuotients(const IntegerDivision &d)
        : r(_mm_set1_pd(d.reciprocal)),
          h(_mm_set1_pd(d.half)),
          flip(_mm_set1_epi32(d.negative ? -1 : 0)) {}
    __m128i operator()(__m128i sums) const {
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
        const __m128d low = _mm_and_pd(LowDoubles(sums), magnitude);
        const __m128d high = _mm_and_pd(HighDoubles(sums), magnitude);
        const __m128i n = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(low, r), h)),
                                             _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(high, r), h)));
        const __m128i sign = _mm_xor_si128(_mm_srai_epi32(sums, 31), flip);
        const __m128i q = _mm_sub_epi32(_mm_xor_si128(n, sign), sign);
        return _mm_and_si128(q, _mm_set1_epi32(0xFF));
    }
};

struct DividedQuotients {
    const IntegerDivision &d;
    __m128i operator()(__m128i sums) const {
        int32_t lanes[4];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes), sums);
        for (int32_t &lane : lanes) lane = IntegerQuotientByte(lane, d);
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(lanes));
    }
};

// Low bytes of the truncated quotients of four doubles, as int32 lanes.
__m128i TruncatedBytes(__m128d low, __m128d high) {
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d bound = _mm_set1_pd(2147483648.0);
    const int inRange = _mm_movemask_pd(_mm_cmplt_pd(_mm_and_pd(low, magnitude), bound)) &
                        _mm_movemask_pd(_mm_cmplt_pd(_mm_and_pd(high, magnitude), bound));
    if (inRange == 3) {
        const __m128i q = _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
        return _mm_and_si128(q, _mm_set1_epi32(0xFF));
    }
    double quotients[4];
    _mm_storeu_pd(quotients, low);
    _mm_storeu_pd(quotients + 2, high);
    int32_t lanes[4];
    for (size_t i = 0; i < 4; ++i) lanes[i] = LowByteOfTruncated(quotients[i]);
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(lanes));
}

// Sixteen int32 lanes of values 0..255 (in order) to sixteen bytes.
void StoreBytes(uint8_t *out, __m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
}

}  // namespace

namespace {

template <class Quotients>
void IntegerRowWith(const CorrelationRow &row, const IntegerKernel &kernel,
                    const Quotients &quotients) {
    const __m128i zero = _mm_setzero_si128();
    const size_t pairs = kernel.pairs.size();
    const IntegerTapPair *weights = kernel.pairs.data();
    const uint8_t *const *taps = row.taps;
    size_t j = 0;
    for (; j + kStep <= row.bytes; j += kStep) {
        __m128i sum[4] = {zero, zero, zero, zero};  // bytes 0-3, 4-7, 8-11, 12-15
        for (size_t i = 0; i < pairs; ++i) {
            const __m128i a = LoadBytes(taps[2 * i] + j);
            const __m128i b = LoadBytes(taps[2 * i + 1] + j);
            const __m128i aLow = _mm_unpacklo_epi8(a, zero), aHigh = _mm_unpackhi_epi8(a, zero);
            const __m128i bLow = _mm_unpacklo_epi8(b, zero), bHigh = _mm_unpackhi_epi8(b, zero);
            const __m128i w = _mm_set1_epi32(weights[i].packed);
            sum[0] = _mm_add_epi32(sum[0], _mm_madd_epi16(_mm_unpacklo_epi16(aLow, bLow), w));
            sum[1] = _mm_add_epi32(sum[1], _mm_madd_epi16(_mm_unpackhi_epi16(aLow, bLow), w));
            sum[2] = _mm_add_epi32(sum[2], _mm_madd_epi16(_mm_unpacklo_epi16(aHigh, bHigh), w));
            sum[3] = _mm_add_epi32(sum[3], _mm_madd_epi16(_mm_unpackhi_epi16(aHigh, bHigh), w));
        }
        StoreBytes(row.out + j, quotients(sum[0]), quotients(sum[1]), quotients(sum[2]),
                   quotients(sum[3]));
    }
    IntegerRowPortable(row, kernel, j);
}

}  // namespace

void IntegerRowSse2(const CorrelationRow &row, const IntegerKernel &kernel) {
    const IntegerDivision &d = kernel.division;
    if (d.shift >= 0)
        IntegerRowWith(row, kernel, ShiftQuotients(d));
    else if (d.byReciprocal)
        IntegerRowWith(row, kernel, ReciprocalQuotients(d));
    else
        IntegerRowWith(row, kernel, DividedQuotients{d});
}

void DoubleRowSse2(const CorrelationRow &row, const DoubleKernel &kernel) {
    const __m128i zero = _mm_setzero_si128();
    size_t j = 0;
    for (; j + kStep <= row.bytes; j += kStep) {
        // Pixel k's blue and green in low[k], red and alpha in high[k].
        __m128d low[4], high[4];
        for (size_t k = 0; k < 4; ++k) low[k] = high[k] = _mm_setzero_pd();
        for (size_t i = 0; i < kernel.taps.size(); ++i) {
            const __m128d w = _mm_set1_pd(kernel.taps[i].weight);
            const __m128i bytes = LoadBytes(row.taps[i] + j);
            const __m128i words[2] = {_mm_unpacklo_epi8(bytes, zero),
                                      _mm_unpackhi_epi8(bytes, zero)};
            for (size_t k = 0; k < 4; ++k) {
                const __m128i ints = k % 2 == 0 ? _mm_unpacklo_epi16(words[k / 2], zero)
                                                : _mm_unpackhi_epi16(words[k / 2], zero);
                low[k] = _mm_add_pd(low[k], _mm_mul_pd(LowDoubles(ints), w));
                high[k] = _mm_add_pd(high[k], _mm_mul_pd(HighDoubles(ints), w));
            }
        }
        __m128i lanes[4];
        for (size_t k = 0; k < 4; ++k) {
            if (kernel.exactReciprocal != 0.0) {
                const __m128d r = _mm_set1_pd(kernel.exactReciprocal);
                low[k] = _mm_mul_pd(low[k], r);
                high[k] = _mm_mul_pd(high[k], r);
            } else if (!kernel.divisorIsOne) {
                const __m128d by = _mm_set1_pd(kernel.divisor);
                low[k] = _mm_div_pd(low[k], by);
                high[k] = _mm_div_pd(high[k], by);
            }
            lanes[k] = TruncatedBytes(low[k], high[k]);
        }
        StoreBytes(row.out + j, lanes[0], lanes[1], lanes[2], lanes[3]);
    }
    DoubleRowPortable(row, kernel, j);
}

namespace {

// The division of the plain path, one kind per instantiation: none (divisor 1), a
// multiplication by an exact reciprocal, or a division.
enum class Divide { kNone, kByReciprocal, kByDivisor };

template <Divide kDivide>
void ConvertedRowWith(const ConvertedRow &row, const DoubleKernel &kernel) {
    const __m128d reciprocal = _mm_set1_pd(kernel.exactReciprocal);
    const __m128d divisor = _mm_set1_pd(kernel.divisor);
    const size_t taps = kernel.taps.size();
    size_t j = 0;
    for (; j + kStep <= row.bytes; j += kStep) {
        __m128d sum[8];  // bytes 2 m and 2 m + 1 in sum[m]
        for (__m128d &s : sum) s = _mm_setzero_pd();
        for (size_t i = 0; i < taps; ++i) {
            const __m128d w = _mm_set1_pd(kernel.taps[i].weight);
            const double *p = row.taps[i] + j;
            for (size_t m = 0; m < 8; ++m)
                sum[m] = _mm_add_pd(sum[m], _mm_mul_pd(_mm_loadu_pd(p + 2 * m), w));
        }
        for (__m128d &s : sum) {
            if constexpr (kDivide == Divide::kByReciprocal) s = _mm_mul_pd(s, reciprocal);
            if constexpr (kDivide == Divide::kByDivisor) s = _mm_div_pd(s, divisor);
        }
        StoreBytes(row.out + j, TruncatedBytes(sum[0], sum[1]), TruncatedBytes(sum[2], sum[3]),
                   TruncatedBytes(sum[4], sum[5]), TruncatedBytes(sum[6], sum[7]));
    }
    ConvertedRowPortable(row, kernel, j);
}

}  // namespace

void ConvertedRowSse2(const ConvertedRow &row, const DoubleKernel &kernel) {
    if (kernel.exactReciprocal != 0.0)
        ConvertedRowWith<Divide::kByReciprocal>(row, kernel);
    else if (kernel.divisorIsOne)
        ConvertedRowWith<Divide::kNone>(row, kernel);
    else
        ConvertedRowWith<Divide::kByDivisor>(row, kernel);
}

}  // namespace velmora
