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

// Turns one row of weighted tap bytes into output bytes that match the scalar kernels bit for bit.
// Each entry point settles how to divide from the kernel's fields, then for every group adds up
// all taps, divides, keeps the low byte of the truncated quotient and stores. The index reached is
// handed to the portable kernel, which finishes the row from there. Tap rows must not overlap the
// output: FastConvolve points taps at or above the current row to its saved copies, and converted
// rows live in their own ring.
constexpr size_t kStep = 16;

__m128i LoadBytes(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Clears only the sign bit, so a NaN stays a NaN and still fails the ordered range comparisons
// made on the result.
__m256d Magnitude(__m256d v) {
    return _mm256_and_pd(v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)));
}

// The low bytes of the quotients of eight exact sums, as int32 lanes (0..255), for
// each kind of IntegerDivision.
struct ShiftQuotients {
    __m256i mask, bias;
    __m128i shift;
    bool negative;
    // Needs a shift of 0 to 31, which IntegerRowAvx2 checks before choosing this form. Shift 0
    // gives a bias of 0, so the sums pass through unchanged.
    explicit ShiftQuotients(const IntegerDivision &d)
        : mask(_mm256_set1_epi32(0xFF)),
          bias(_mm256_set1_epi32(static_cast<int32_t>((uint32_t{1} << d.shift) - 1))),
          shift(_mm_cvtsi32_si128(d.shift)),
          negative(d.negative) {}
    __m256i operator()(__m256i sums) const {
        // The arithmetic shift by 31 is all ones for a negative sum and zero otherwise, so only
        // negative sums get the bias and the addition cannot overflow. For divisor 2, sum -7
        // becomes -6, shifts to -3 and leaves 253; without the bias it would floor to -4.
        const __m256i toward = _mm256_and_si256(_mm256_srai_epi32(sums, 31), bias);
        __m256i q = _mm256_sra_epi32(_mm256_add_epi32(sums, toward), shift);
        if (negative) q = _mm256_sub_epi32(_mm256_setzero_si256(), q);
        return _mm256_and_si256(q, mask);
    }
};

struct ReciprocalQuotients {
    __m256d r, h;
    __m256i flip;
    explicit ReciprocalQuotients(const IntegerDivision &d)
        : r(_mm256_set1_pd(d.reciprocal)),
          h(_mm256_set1_pd(d.half)),
          flip(_mm256_set1_epi32(d.negative ? -1 : 0)) {}
    __m256i operator()(__m256i sums) const {
        const __m256d low = Magnitude(_mm256_cvtepi32_pd(_mm256_castsi256_si128(sums)));
        const __m256d high = Magnitude(_mm256_cvtepi32_pd(_mm256_extracti128_si256(sums, 1)));
        const __m128i nLow = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(low, r), h));
        const __m128i nHigh = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(high, r), h));
        const __m256i n = _mm256_inserti128_si256(_mm256_castsi128_si256(nLow), nHigh, 1);
        // All ones where exactly one of sum and divisor is negative; the xor and subtraction below
        // then negate those lanes in two's complement and leave the others as they are.
        const __m256i sign = _mm256_xor_si256(_mm256_srai_epi32(sums, 31), flip);
        const __m256i q = _mm256_sub_epi32(_mm256_xor_si256(n, sign), sign);
        return _mm256_and_si256(q, _mm256_set1_epi32(0xFF));
    }
};

// Takes divisors that have neither a shift nor a usable reciprocal, such as 2.5, through the
// scalar function lane by lane. It keeps a reference, so the division must outlive the row call.
struct DividedQuotients {
    const IntegerDivision &d;
    __m256i operator()(__m256i sums) const {
        int32_t lanes[8];
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes), sums);
        for (int32_t &lane : lanes) lane = IntegerQuotientByte(lane, d);
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lanes));
    }
};

// Low bytes of the truncated quotients of one pixel's four doubles, as int32 lanes.
__m128i TruncatedBytes(__m256d q) {
    const __m256d bound = _mm256_set1_pd(2147483648.0);
    // The vector conversion holds only int32 results, so all four lanes must be below 2^31 in
    // magnitude. A quotient of 2^32 + 5 must store 5, but the conversion would yield 0x80000000
    // and store 0. NaN fails the ordered comparison too and gets its 0 from LowByteOfTruncated.
    if (_mm256_movemask_pd(_mm256_cmp_pd(Magnitude(q), bound, _CMP_LT_OQ)) == 0xF)
        return _mm_and_si128(_mm256_cvttpd_epi32(q), _mm_set1_epi32(0xFF));
    double quotients[4];
    _mm256_storeu_pd(quotients, q);
    int32_t lanes[4];
    for (size_t i = 0; i < 4; ++i) lanes[i] = LowByteOfTruncated(quotients[i]);
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(lanes));
}

// The sums of sixteen output bytes from `at` on. Within each 128-bit half the unpacks
// interleave the two taps' bytes: `low` gets the sums of bytes 0-3 and 8-11, `high`
// those of 4-7 and 12-15, which the half-wise packs of StoreQuotients put back in order.
struct Sums {
    __m256i low, high;
};

// The bytes of `a` must be the first of each interleaved pair, because the packed weight holds
// weightA in its low half. Bytes 10 and 20 with weights 3 and -1 add 30 - 20 = 10 to their lane.
void AddPair(Sums &s, const uint8_t *a, const uint8_t *b, __m256i w) {
    const __m256i x = _mm256_cvtepu8_epi16(LoadBytes(a));
    const __m256i y = _mm256_cvtepu8_epi16(LoadBytes(b));
    s.low = _mm256_add_epi32(s.low, _mm256_madd_epi16(_mm256_unpacklo_epi16(x, y), w));
    s.high = _mm256_add_epi32(s.high, _mm256_madd_epi16(_mm256_unpackhi_epi16(x, y), w));
}

template <class Quotients>
void StoreQuotients(uint8_t *out, const Sums &s, const Quotients &quotients) {
    // Both packs saturate, so the quotients must already be masked to 0..255: an unmasked 300
    // would end as 255 instead of 44.
    const __m256i words = _mm256_packs_epi32(quotients(s.low), quotients(s.high));
    // Each half now holds its eight bytes twice; 0x08 picks quadwords 0 and 2, which brings bytes
    // 0-7 and 8-15 together in the low half.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(bytes));
}

template <class Quotients>
void IntegerRowWith(const CorrelationRow &row, const IntegerKernel &kernel,
                    const Quotients &quotients) {
    const size_t pairs = kernel.pairs.size();
    const IntegerTapPair *weights = kernel.pairs.data();
    const uint8_t *const *taps = row.taps;
    size_t j = 0;
    // Two groups share each broadcast weight. A row of 52 bytes takes 0-31 here, 32-47 in the
    // single-group loop and 48-51 in the portable kernel, so no load passes the row's end.
    for (; j + 2 * kStep <= row.bytes; j += 2 * kStep) {
        Sums first = {_mm256_setzero_si256(), _mm256_setzero_si256()};
        Sums second = first;
        for (size_t i = 0; i < pairs; ++i) {
            const __m256i w = _mm256_set1_epi32(weights[i].packed);
            const uint8_t *a = taps[2 * i] + j;
            const uint8_t *b = taps[2 * i + 1] + j;
            AddPair(first, a, b, w);
            AddPair(second, a + kStep, b + kStep, w);
        }
        StoreQuotients(row.out + j, first, quotients);
        StoreQuotients(row.out + j + kStep, second, quotients);
    }
    for (; j + kStep <= row.bytes; j += kStep) {
        Sums sums = {_mm256_setzero_si256(), _mm256_setzero_si256()};
        for (size_t i = 0; i < pairs; ++i)
            AddPair(sums, taps[2 * i] + j, taps[2 * i + 1] + j,
                    _mm256_set1_epi32(weights[i].packed));
        StoreQuotients(row.out + j, sums, quotients);
    }
    IntegerRowPortable(row, kernel, j);
}

}  // namespace

// The shift is tested first because a divisor such as 4 has both a shift and byReciprocal set.
void IntegerRowAvx2(const CorrelationRow &row, const IntegerKernel &kernel) {
    const IntegerDivision &d = kernel.division;
    if (d.shift >= 0)
        IntegerRowWith(row, kernel, ShiftQuotients(d));
    else if (d.byReciprocal)
        IntegerRowWith(row, kernel, ReciprocalQuotients(d));
    else
        IntegerRowWith(row, kernel, DividedQuotients{d});
}

// Serves double kernels too tall for FastConvolve's converted ring, so bytes are widened at every
// tap. Multiplication and addition stay separate: a fused operation would round once instead of
// twice and could change a stored byte.
void DoubleRowAvx2(const CorrelationRow &row, const DoubleKernel &kernel) {
    size_t j = 0;
    for (; j + kStep <= row.bytes; j += kStep) {
        __m256d sum[4];  // pixel k's blue, green, red and alpha
        for (__m256d &s : sum) s = _mm256_setzero_pd();
        for (size_t i = 0; i < kernel.taps.size(); ++i) {
            const __m256d w = _mm256_set1_pd(kernel.taps[i].weight);
            const uint8_t *p = row.taps[i] + j;
            const __m256i ints =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
            const __m256i more =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + 8)));
            sum[0] = _mm256_add_pd(
                sum[0], _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(ints)), w));
            sum[1] = _mm256_add_pd(
                sum[1], _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(ints, 1)), w));
            sum[2] = _mm256_add_pd(
                sum[2], _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(more)), w));
            sum[3] = _mm256_add_pd(
                sum[3], _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(more, 1)), w));
        }
        __m128i lanes[4];
        for (size_t k = 0; k < 4; ++k) {
            // An exactReciprocal of 0.0 means there is none, not a factor to multiply by.
            if (kernel.exactReciprocal != 0.0)
                sum[k] = _mm256_mul_pd(sum[k], _mm256_set1_pd(kernel.exactReciprocal));
            else if (!kernel.divisorIsOne)
                sum[k] = _mm256_div_pd(sum[k], _mm256_set1_pd(kernel.divisor));
            lanes[k] = TruncatedBytes(sum[k]);
        }
        // These are 128-bit packs, so the pixels come out in order without the permutation
        // StoreQuotients needs.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(lanes[0], lanes[1]),
                                               _mm_packs_epi32(lanes[2], lanes[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row.out + j), bytes);
    }
    DoubleRowPortable(row, kernel, j);
}

namespace {

// The division of the plain path, one kind per instantiation: none (divisor 1), a
// multiplication by an exact reciprocal, or a division.
enum class Divide { kNone, kByReciprocal, kByDivisor };

// Low bytes of the truncated quotients of `n` vectors of sums, packed in order.
template <Divide kDivide, size_t n>
[[gnu::always_inline]] inline void StoreConverted(uint8_t *out, __m256d (&sum)[n],
                                                  const DoubleKernel &kernel) {
    const __m256d bound = _mm256_set1_pd(2147483648.0);
    __m256d inRange = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
    for (__m256d &s : sum) {
        if constexpr (kDivide == Divide::kByReciprocal)
            s = _mm256_mul_pd(s, _mm256_set1_pd(kernel.exactReciprocal));
        if constexpr (kDivide == Divide::kByDivisor)
            s = _mm256_div_pd(s, _mm256_set1_pd(kernel.divisor));
        inRange = _mm256_and_pd(inRange, _mm256_cmp_pd(Magnitude(s), bound, _CMP_LT_OQ));
    }
    __m128i lanes[n];
    if (_mm256_movemask_pd(inRange) == 0xF) {
        const __m128i mask = _mm_set1_epi32(0xFF);
        for (size_t k = 0; k < n; ++k) lanes[k] = _mm_and_si128(_mm256_cvttpd_epi32(sum[k]), mask);
    } else {
        for (size_t k = 0; k < n; ++k) lanes[k] = TruncatedBytes(sum[k]);
    }
    for (size_t k = 0; k < n; k += 4) {
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(lanes[k], lanes[k + 1]),
                                               _mm_packs_epi32(lanes[k + 2], lanes[k + 3]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * k), bytes);
    }
}

// The sums of n * 4 output bytes from `at` on, each in row-major tap order. The first
// product starts the sum instead of being added to 0.0: the two differ only in the
// sign of a zero (0.0 + -0.0 is +0.0), and no later step lets that sign reach a byte
// (a zero sum, divided or not, truncates to 0; a nonzero addend absorbs it).
template <size_t n>
[[gnu::always_inline]] inline void ConvertedSums(__m256d (&sum)[n], const ConvertedRow &row,
                                                 const DoubleKernel &kernel, size_t at) {
    // Local accumulators: the input doubles could alias `sum`, which would force a
    // store of every partial sum.
    __m256d acc[n];
    const size_t taps = kernel.taps.size();
    {
        const __m256d w = _mm256_set1_pd(kernel.taps[0].weight);
        const double *p = row.taps[0] + at;
        for (size_t k = 0; k < n; ++k) acc[k] = _mm256_mul_pd(_mm256_loadu_pd(p + 4 * k), w);
    }
    for (size_t i = 1; i < taps; ++i) {
        const __m256d w = _mm256_set1_pd(kernel.taps[i].weight);
        const double *p = row.taps[i] + at;
        for (size_t k = 0; k < n; ++k)
            acc[k] = _mm256_add_pd(acc[k], _mm256_mul_pd(_mm256_loadu_pd(p + 4 * k), w));
    }
    for (size_t k = 0; k < n; ++k) sum[k] = acc[k];
}

// Two groups of sixteen bytes per step (eight independent chains of additions, enough
// to hide their latency), then one.
template <Divide kDivide>
void ConvertedRowWith(const ConvertedRow &row, const DoubleKernel &kernel) {
    size_t j = 0;
    if (!kernel.taps.empty()) {
        for (; j + 2 * kStep <= row.bytes; j += 2 * kStep) {
            __m256d sum[8];
            ConvertedSums(sum, row, kernel, j);
            StoreConverted<kDivide>(row.out + j, sum, kernel);
        }
        for (; j + kStep <= row.bytes; j += kStep) {
            __m256d sum[4];
            ConvertedSums(sum, row, kernel, j);
            StoreConverted<kDivide>(row.out + j, sum, kernel);
        }
    }
    ConvertedRowPortable(row, kernel, j);
}

}  // namespace

// DoubleKernelOf leaves exactReciprocal at 0.0 for divisor 1, so the first two cases never
// overlap. Divisor 16 multiplies by 0.0625, while 3 has no exact reciprocal and is divided.
void ConvertedRowAvx2(const ConvertedRow &row, const DoubleKernel &kernel) {
    if (kernel.exactReciprocal != 0.0)
        ConvertedRowWith<Divide::kByReciprocal>(row, kernel);
    else if (kernel.divisorIsOne)
        ConvertedRowWith<Divide::kNone>(row, kernel);
    else
        ConvertedRowWith<Divide::kByDivisor>(row, kernel);
}

void BytesToDoublesAvx2(const uint8_t *bytes, double *to, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i ints =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(bytes + i)));
        _mm256_storeu_pd(to + i, _mm256_cvtepi32_pd(_mm256_castsi256_si128(ints)));
        _mm256_storeu_pd(to + i + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(ints, 1)));
    }
    BytesToDoublesPortable(bytes + i, to + i, count - i);
}

}  // namespace velmora
