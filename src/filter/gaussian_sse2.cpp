// SSE2 rows of GaussianBlurGray's single-precision estimate, four columns at a time;
// the formulas of gaussian_rows.h, the ragged ends by the scalar ones.
#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filter/gaussian_rows.h"

namespace velmora {

namespace {

// Computes single-precision blur estimates and turns them into bytes wherever the error bound
// leaves one possible truncation. The horizontal entry point widens a row of bytes to floats and
// writes their weighted sums; the vertical one combines rows of estimates, stores bytes and lists
// the columns it could not settle. Both pick a template instance by half size: fixed loop counts
// for 1 to 6, a general version otherwise. Nothing is kept between calls, and the buffers belong
// to the caller.
constexpr size_t kLanes = 4;

// The formulas with the half size known at compile time (K > 0) or not (K == 0), so
// that the common kernels keep their weights in registers and their loops unrolled.
// With K == 0 the held arrays have one unused entry; the "% kHeld" indices keep that
// instantiation's dead branches in bounds.
template <size_t K>
void HorizontalRun(const float *floats, size_t width, const GaussianEstimate &e, float *out) {
    // A nonzero K has to equal e.half, as the switches in the entry points ensure; otherwise the
    // offsets and weights would not match the kernel.
    const size_t k = K > 0 ? K : e.half;
    constexpr size_t kHeld = K > 0 ? K : 1;
    __m128 weight[kHeld];
    for (size_t i = 0; i < kHeld && i < k; ++i) weight[i] = _mm_set1_ps(e.weights[i]);
    const __m128 centre = _mm_set1_ps(e.weights[k]);
    // Two sums per output, the even and the odd terms, added at the end: shorter
    // chains of dependent additions (the bound holds for any order of the terms).
    const auto estimate = [&](size_t at) {
        __m128 even = _mm_mul_ps(centre, _mm_loadu_ps(floats + at));
        __m128 odd = _mm_setzero_ps();
        for (size_t i = 0; i < k; ++i) {
            const __m128 pair =
                _mm_add_ps(_mm_loadu_ps(floats + at - k + i), _mm_loadu_ps(floats + at + k - i));
            const __m128 w = K > 0 ? weight[i % kHeld] : _mm_set1_ps(e.weights[i]);
            // The centre counts as term 0, so pair i is term i + 1 and pair 0 opens the odd sum.
            if (i % 2 == 0)
                odd = _mm_add_ps(odd, _mm_mul_ps(w, pair));
            else
                even = _mm_add_ps(even, _mm_mul_ps(w, pair));
        }
        return _mm_add_ps(even, odd);
    };
    size_t x = k;
    // The second vector reads up to floats[x + k + 7], hence the k in the condition. With width 20
    // and k = 3 this loop writes columns 3 to 10, the next one 11 to 14, and the scalar loop 15
    // and 16.
    for (; x + 2 * kLanes + k <= width; x += 2 * kLanes) {
        const __m128 first = estimate(x);
        const __m128 second = estimate(x + kLanes);
        _mm_storeu_ps(out + x, first);
        _mm_storeu_ps(out + x + kLanes, second);
    }
    for (; x + kLanes + k <= width; x += kLanes) _mm_storeu_ps(out + x, estimate(x));
    for (; x + k < width; ++x) out[x] = HorizontalEstimateAt(floats, x, e);
}

template <size_t K>
size_t VerticalRun(const float *const *rows, size_t begin, size_t end, const GaussianEstimate &e,
                   uint8_t *out, uint32_t *uncertain) {
    const size_t k = K > 0 ? K : e.half;
    constexpr size_t kHeld = K > 0 ? K : 1;
    __m128 weight[kHeld];
    const float *row[2 * kHeld + 1];
    for (size_t i = 0; i < kHeld && i < k; ++i) weight[i] = _mm_set1_ps(e.weights[i]);
    // Stores through the byte pointer out may alias the caller's pointer table, so local copies
    // spare the fixed-size instances from reloading it.
    for (size_t i = 0; i < 2 * kHeld + 1 && i <= 2 * k; ++i) row[i] = rows[i];
    const __m128 centre = _mm_set1_ps(e.weights[k]);
    const __m128 bound = _mm_set1_ps(e.bound);
    const auto estimate = [&](size_t at) {
        __m128 even = _mm_mul_ps(centre, _mm_loadu_ps((K > 0 ? row[k] : rows[k]) + at));
        __m128 odd = _mm_setzero_ps();
        for (size_t i = 0; i < k; ++i) {
            // Rows pair up around the centre because their weights are equal: for k = 2, rows 0
            // and 4, then 1 and 3. The remainders leave these indices unchanged when K > 0.
            const float *above = K > 0 ? row[i % (2 * kHeld + 1)] : rows[i];
            const float *below = K > 0 ? row[(2 * k - i) % (2 * kHeld + 1)] : rows[2 * k - i];
            const __m128 pair = _mm_add_ps(_mm_loadu_ps(above + at), _mm_loadu_ps(below + at));
            const __m128 w = K > 0 ? weight[i % kHeld] : _mm_set1_ps(e.weights[i]);
            if (i % 2 == 0)
                odd = _mm_add_ps(odd, _mm_mul_ps(w, pair));
            else
                even = _mm_add_ps(even, _mm_mul_ps(w, pair));
        }
        return _mm_add_ps(even, odd);
    };
    // Stores the truncations of eight estimates and returns the mask of the columns
    // whose truncation is not certain.
    const auto store = [&](size_t at, __m128 v) {
        const __m128 low = _mm_sub_ps(v, bound);
        const __m128 high = _mm_add_ps(v, bound);
        // Both ends of the interval are truncated toward zero and compared. With a bound of 0.01,
        // 41.5 gives 41 twice and is certain, while 41.995 gives 41 and 42 and is not.
        const __m128i lowInt = _mm_cvttps_epi32(low);
        const __m128i highInt = _mm_cvttps_epi32(high);
        const __m128 certain = _mm_castsi128_ps(_mm_cmpeq_epi32(lowInt, highInt));
        const __m128i words = _mm_packs_epi32(highInt, highInt);
        const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(out + at, &four, sizeof four);
        // Inverting also sets the bits above the four lanes, so they are masked off; bit j left
        // set means column at + j is uncertain.
        return ~static_cast<unsigned>(_mm_movemask_ps(certain)) & 0xFu;
    };
    size_t count = 0;
    const auto list = [&](size_t at, unsigned m) {
        // Clearing the lowest set bit each time lists columns in ascending order: at = 16 with
        // bits 1 and 5 set appends 17 and 21. The caller's array needs room for end - begin
        // entries, since every column may be uncertain.
        for (; m != 0; m &= m - 1)
            uncertain[count++] =
                static_cast<uint32_t>(at + static_cast<size_t>(std::countr_zero(m)));
    };
    size_t x = begin;
    for (; x + 2 * kLanes <= end; x += 2 * kLanes) {
        const __m128 first = estimate(x);
        const __m128 second = estimate(x + kLanes);
        // The second mask moves up four bits, so bit j of m stands for column x + j across both
        // vectors.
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

// The whole row is converted before any sum is formed, because an output reads k floats on either
// side of its column.
void HorizontalEstimateSse2(const uint8_t *row, size_t width, const GaussianEstimate &e,
                            float *floats, float *out) {
    size_t x = 0;
    for (; x + kLanes <= width; x += kLanes) {
        int32_t word = 0;
        std::memcpy(&word, row + x, sizeof word);
        const __m128i zero = _mm_setzero_si128();
        // Interleaving with zero bytes, then zero words, widens four unsigned bytes to 32-bit
        // integers; 200 stays 200 instead of turning negative.
        const __m128i ints =
            _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
        _mm_storeu_ps(floats + x, _mm_cvtepi32_ps(ints));
    }
    for (; x < width; ++x) floats[x] = static_cast<float>(row[x]);
    switch (e.half) {
        case 1: return HorizontalRun<1>(floats, width, e, out);
        case 2: return HorizontalRun<2>(floats, width, e, out);
        case 3: return HorizontalRun<3>(floats, width, e, out);
        case 4: return HorizontalRun<4>(floats, width, e, out);
        case 5: return HorizontalRun<5>(floats, width, e, out);
        case 6: return HorizontalRun<6>(floats, width, e, out);
        // Also takes a half size of 0, where the pair loop does not run and the output is the
        // centre weight times the input.
        default: return HorizontalRun<0>(floats, width, e, out);
    }
}

size_t VerticalEstimateSse2(const float *const *rows, size_t begin, size_t end,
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
