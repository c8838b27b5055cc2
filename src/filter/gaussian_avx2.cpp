// AVX2 rows of GaussianBlurGray's single-precision estimate, eight columns at a time;
// the formulas of gaussian_rows.h, the ragged ends by the scalar ones.
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "filter/gaussian_rows.h"

namespace velmora {

namespace {

// Floats in one 256-bit register. VerticalRun also shifts its second block's mask by this amount,
// so it must match the width of the mask that store returns.
constexpr size_t kLanes = 8;

// The formulas with the half size known at compile time (K > 0) or not (K == 0), so
// that the common kernels keep their weights in registers and their loops unrolled.
// With K == 0 the held arrays have one unused entry; the "% kHeld" indices keep that
// instantiation's dead branches in bounds.
template <size_t K>
void HorizontalRun(const float *floats, size_t width, const GaussianEstimate &e, float *out) {
    const size_t k = K > 0 ? K : e.half;
    constexpr size_t kHeld = K > 0 ? K : 1;
    __m256 weight[kHeld];
    // Only the weights before the centre are held. Each one serves two mirrored samples, which
    // relies on the symmetry that EstimateOf checks.
    for (size_t i = 0; i < kHeld && i < k; ++i) weight[i] = _mm256_set1_ps(e.weights[i]);
    const __m256 centre = _mm256_set1_ps(e.weights[k]);
    // Two sums per output, the even and the odd terms, added at the end: shorter
    // chains of dependent additions (the bound holds for any order of the terms).
    const auto estimate = [&](size_t at) {
        __m256 even = _mm256_mul_ps(centre, _mm256_loadu_ps(floats + at));
        __m256 odd = _mm256_setzero_ps();
        // Term i joins the samples k - i to the left and right of the column. With k = 2, weight 0
        // takes at - 2 and at + 2, and weight 1 takes at - 1 and at + 1.
        for (size_t i = 0; i < k; ++i) {
            const __m256 pair = _mm256_add_ps(_mm256_loadu_ps(floats + at - k + i),
                                              _mm256_loadu_ps(floats + at + k - i));
            const __m256 w = K > 0 ? weight[i % kHeld] : _mm256_set1_ps(e.weights[i]);
            // The centre term already sits in even, so pair 0 starts the other chain. With k = 3,
            // even gets the centre and pair 1, and odd gets pairs 0 and 2.
            if (i % 2 == 0)
                odd = _mm256_add_ps(odd, _mm256_mul_ps(w, pair));
            else
                even = _mm256_add_ps(even, _mm256_mul_ps(w, pair));
        }
        return _mm256_add_ps(even, odd);
    };
    size_t x = k;
    // The last float read is at x + 15 + k, hence the k in the limit. With width 32 and k = 2,
    // this loop writes columns 2 to 17, the next one 18 to 25 and the scalar one 26 to 29. The k
    // columns at either side of out stay unwritten.
    for (; x + 2 * kLanes + k <= width; x += 2 * kLanes) {
        const __m256 first = estimate(x);
        const __m256 second = estimate(x + kLanes);
        _mm256_storeu_ps(out + x, first);
        _mm256_storeu_ps(out + x + kLanes, second);
    }
    for (; x + kLanes + k <= width; x += kLanes) _mm256_storeu_ps(out + x, estimate(x));
    for (; x + k < width; ++x) out[x] = HorizontalEstimateAt(floats, x, e);
}

// Writes columns begin to end - 1 of one output row and returns how many column numbers it put in
// uncertain, which needs room for end - begin entries. The byte left in out at a listed column is
// not a result, and the caller has to replace it.
template <size_t K>
size_t VerticalRun(const float *const *rows, size_t begin, size_t end, const GaussianEstimate &e,
                   uint8_t *out, uint32_t *uncertain) {
    const size_t k = K > 0 ? K : e.half;
    constexpr size_t kHeld = K > 0 ? K : 1;
    __m256 weight[kHeld];
    const float *row[2 * kHeld + 1];
    for (size_t i = 0; i < kHeld && i < k; ++i) weight[i] = _mm256_set1_ps(e.weights[i]);
    // With K == 0 the array has three entries, so the first limit stops the copy there, and
    // estimate reads rows directly instead.
    for (size_t i = 0; i < 2 * kHeld + 1 && i <= 2 * k; ++i) row[i] = rows[i];
    const __m256 centre = _mm256_set1_ps(e.weights[k]);
    const __m256 bound = _mm256_set1_ps(e.bound);
    const auto estimate = [&](size_t at) {
        __m256 even = _mm256_mul_ps(centre, _mm256_loadu_ps((K > 0 ? row[k] : rows[k]) + at));
        __m256 odd = _mm256_setzero_ps();
        for (size_t i = 0; i < k; ++i) {
            const float *above = K > 0 ? row[i % (2 * kHeld + 1)] : rows[i];
            const float *below = K > 0 ? row[(2 * k - i) % (2 * kHeld + 1)] : rows[2 * k - i];
            const __m256 pair =
                _mm256_add_ps(_mm256_loadu_ps(above + at), _mm256_loadu_ps(below + at));
            const __m256 w = K > 0 ? weight[i % kHeld] : _mm256_set1_ps(e.weights[i]);
            if (i % 2 == 0)
                odd = _mm256_add_ps(odd, _mm256_mul_ps(w, pair));
            else
                even = _mm256_add_ps(even, _mm256_mul_ps(w, pair));
        }
        return _mm256_add_ps(even, odd);
    };
    // Stores the truncations of eight estimates and returns the mask of the columns
    // whose truncation is not certain.
    const auto store = [&](size_t at, __m256 v) {
        // The same test as CertifiedByte. With a bound of 0.01, an estimate of 99.5 gives 99 at
        // both ends and is certain, while 99.995 gives 99 and 100 and is not.
        const __m256 low = _mm256_sub_ps(v, bound);
        const __m256 high = _mm256_add_ps(v, bound);
        const __m256i lowInt = _mm256_cvttps_epi32(low);
        const __m256i highInt = _mm256_cvttps_epi32(high);
        const __m256 certain = _mm256_castsi256_ps(_mm256_cmpeq_epi32(lowInt, highInt));
        // The two halves are packed as 128-bit vectors because the 256-bit pack works within each
        // half and would leave the columns out of order.
        const __m128i words =
            _mm_packs_epi32(_mm256_castsi256_si128(highInt), _mm256_extracti128_si256(highInt, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + at), _mm_packus_epi16(words, words));
        // A set bit in the movemask means certain, so it is inverted and cut to eight bits. If
        // only column at + 2 is uncertain, 0xFB becomes 0x04.
        return ~static_cast<unsigned>(_mm256_movemask_ps(certain)) & 0xFFu;
    };
    size_t count = 0;
    const auto list = [&](size_t at, unsigned m) {
        // Clearing the lowest set bit each time lists the columns in ascending order. For at = 32
        // and m = 0x104 they are 34 and 40.
        for (; m != 0; m &= m - 1)
            uncertain[count++] =
                static_cast<uint32_t>(at + static_cast<size_t>(std::countr_zero(m)));
    };
    size_t x = begin;
    for (; x + 2 * kLanes <= end; x += 2 * kLanes) {
        const __m256 first = estimate(x);
        const __m256 second = estimate(x + kLanes);
        const unsigned m = store(x, first) | (store(x + kLanes, second) << kLanes);
        if (m != 0) list(x, m);
    }
    for (; x + kLanes <= end; x += kLanes) list(x, store(x, estimate(x)));
    for (; x < end; ++x)
        if (!CertifiedByte(VerticalEstimateAt(rows, x, e), e.bound, out + x))
            uncertain[count++] = static_cast<uint32_t>(x);
    return count;
}

}  // namespace

void HorizontalEstimateAvx2(const uint8_t *row, size_t width, const GaussianEstimate &e,
                            float *floats, float *out) {
    size_t x = 0;
    // The whole row is converted before any estimate, since each estimate reads floats up to k
    // columns to its right.
    for (; x + kLanes <= width; x += kLanes) {
        // Loads exactly eight bytes, so the last full step does not read past the row.
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + x));
        _mm256_storeu_ps(floats + x, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)));
    }
    for (; x < width; ++x) floats[x] = static_cast<float>(row[x]);
    // Any other half size takes the K == 0 form, which reads the size from e.half at run time.
    switch (e.half) {
        case 1: return HorizontalRun<1>(floats, width, e, out);
        case 2: return HorizontalRun<2>(floats, width, e, out);
        case 3: return HorizontalRun<3>(floats, width, e, out);
        case 4: return HorizontalRun<4>(floats, width, e, out);
        case 5: return HorizontalRun<5>(floats, width, e, out);
        case 6: return HorizontalRun<6>(floats, width, e, out);
        default: return HorizontalRun<0>(floats, width, e, out);
    }
}

// rows holds 2 * e.half + 1 pointers, top to bottom, with the output row's own estimates in the
// middle. FastBlur passes only interior columns and recomputes the listed ones in double
// precision.
size_t VerticalEstimateAvx2(const float *const *rows, size_t begin, size_t end,
                            const GaussianEstimate &e, uint8_t *out, uint32_t *uncertain) {
    switch (e.half) {
        case 1: return VerticalRun<1>(rows, begin, end, e, out, uncertain);
        case 2: return VerticalRun<2>(rows, begin, end, e, out, uncertain);
        case 3: return VerticalRun<3>(rows, begin, end, e, out, uncertain);
        case 4: return VerticalRun<4>(rows, begin, end, e, out, uncertain);
        case 5: return VerticalRun<5>(rows, begin, end, e, out, uncertain);
        case 6: return VerticalRun<6>(rows, begin, end, e, out, uncertain);
        default: return VerticalRun<0>(rows, begin, end, e, out, uncertain);
    }
}

}  // namespace velmora
