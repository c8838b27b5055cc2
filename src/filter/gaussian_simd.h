// The vector rows of GaussianBlurGray's single-precision estimate, written once over
// the traits of frame/simd.h and instantiated in gaussian_sse2.cpp (four columns a
// vector) and gaussian_avx2.cpp (eight): the formulas of gaussian_rows.h, the ragged
// ends by the scalar ones. In an unnamed namespace, so each file has its own copy.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "filter/gaussian_rows.h"
#include "frame/simd.h"

namespace velmora {
namespace {

// The formulas with the half size known at compile time (K > 0) or not (K == 0), so
// that the common kernels keep their weights in registers and their loops unrolled.
// With K == 0 the held arrays have one unused entry; the "% kHeld" indices keep that
// instantiation's dead branches in bounds.
template <class V, size_t K>
void HorizontalRun(const float *floats, size_t width, const GaussianEstimate &e, float *out) {
    using F = typename V::Floats;
    constexpr size_t kLanes = V::kWords;
    const size_t k = K > 0 ? K : e.half;
    constexpr size_t kHeld = K > 0 ? K : 1;
    F weight[kHeld];
    for (size_t i = 0; i < kHeld && i < k; ++i) weight[i] = V::SetFloats(e.weights[i]);
    const F centre = V::SetFloats(e.weights[k]);
    // Two sums per output, the even and the odd terms, added at the end: shorter
    // chains of dependent additions (the bound holds for any order of the terms).
    const auto term = [&](size_t at, size_t i) {
        const F pair = V::Add(V::Load(floats + at - k + i), V::Load(floats + at + k - i));
        return V::Mul(K > 0 ? weight[i % kHeld] : V::SetFloats(e.weights[i]), pair);
    };
    // k >= 1: the odd sum starts from its first term.
    const auto estimate = [&](size_t at) {
        F even = V::Mul(centre, V::Load(floats + at));
        F odd = term(at, 0);
        for (size_t i = 1; i < k; ++i)
            if (i % 2 == 0)
                odd = V::Add(odd, term(at, i));
            else
                even = V::Add(even, term(at, i));
        return V::Add(even, odd);
    };
    size_t x = k;
    for (; x + 2 * kLanes + k <= width; x += 2 * kLanes) {
        const F first = estimate(x);
        const F second = estimate(x + kLanes);
        V::Store(out + x, first);
        V::Store(out + x + kLanes, second);
    }
    for (; x + kLanes + k <= width; x += kLanes) V::Store(out + x, estimate(x));
    for (; x + k < width; ++x) out[x] = HorizontalEstimateAt(floats, x, e);
}

template <class V, size_t K>
size_t VerticalRun(const float *const *rows, size_t begin, size_t end, const GaussianEstimate &e,
                   uint8_t *out, uint32_t *uncertain) {
    using F = typename V::Floats;
    using I = typename V::Ints;
    constexpr size_t kLanes = V::kWords;
    constexpr unsigned kAllLanes = (1u << kLanes) - 1u;
    const size_t k = K > 0 ? K : e.half;
    constexpr size_t kHeld = K > 0 ? K : 1;
    F weight[kHeld];
    const float *row[2 * kHeld + 1];
    for (size_t i = 0; i < kHeld && i < k; ++i) weight[i] = V::SetFloats(e.weights[i]);
    for (size_t i = 0; i < 2 * kHeld + 1 && i <= 2 * k; ++i) row[i] = rows[i];
    const F centre = V::SetFloats(e.weights[k]);
    const F bound = V::SetFloats(e.bound);
    const auto term = [&](size_t at, size_t i) {
        const float *above = K > 0 ? row[i % (2 * kHeld + 1)] : rows[i];
        const float *below = K > 0 ? row[(2 * k - i) % (2 * kHeld + 1)] : rows[2 * k - i];
        const F pair = V::Add(V::Load(above + at), V::Load(below + at));
        return V::Mul(K > 0 ? weight[i % kHeld] : V::SetFloats(e.weights[i]), pair);
    };
    const auto estimate = [&](size_t at) {
        F even = V::Mul(centre, V::Load((K > 0 ? row[k] : rows[k]) + at));
        F odd = term(at, 0);
        for (size_t i = 1; i < k; ++i)
            if (i % 2 == 0)
                odd = V::Add(odd, term(at, i));
            else
                even = V::Add(even, term(at, i));
        return V::Add(even, odd);
    };
    // Stores the truncations of the kLanes estimates of one vector and returns the
    // mask of the columns whose truncation is not certain.
    const auto store = [&](size_t at, F v) {
        const I lowInt = V::Truncate(V::Sub(v, bound));
        const I highInt = V::Truncate(V::Add(v, bound));
        V::StoreWordsAsBytes(out + at, highInt);
        return ~V::MaskBits32(V::Eq32(lowInt, highInt)) & kAllLanes;
    };
    size_t count = 0;
    const auto list = [&](size_t at, unsigned m) {
        for (; m != 0; m &= m - 1)
            uncertain[count++] =
                static_cast<uint32_t>(at + static_cast<size_t>(std::countr_zero(m)));
    };
    size_t x = begin;
    for (; x + 2 * kLanes <= end; x += 2 * kLanes) {
        const F first = estimate(x);
        const F second = estimate(x + kLanes);
        const unsigned m = store(x, first) | (store(x + kLanes, second) << kLanes);
        if (m != 0) list(x, m);
    }
    for (; x + kLanes <= end; x += kLanes) list(x, store(x, estimate(x)));
    for (; x < end; ++x)
        if (!CertifiedByte(VerticalEstimateAt(rows, x, e), e.bound, out + x))
            uncertain[count++] = static_cast<uint32_t>(x);
    return count;
}

template <class V>
void HorizontalEstimates(const uint8_t *row, size_t width, const GaussianEstimate &e, float *floats,
                         float *out) {
    size_t x = 0;
    for (; x + V::kWords <= width; x += V::kWords)
        V::Store(floats + x, V::ToFloats(V::LoadBytesAsWords(row + x)));
    for (; x < width; ++x) floats[x] = static_cast<float>(row[x]);
    switch (e.half) {
        case 1: return HorizontalRun<V, 1>(floats, width, e, out);
        case 2: return HorizontalRun<V, 2>(floats, width, e, out);
        case 3: return HorizontalRun<V, 3>(floats, width, e, out);
        case 4: return HorizontalRun<V, 4>(floats, width, e, out);
        case 5: return HorizontalRun<V, 5>(floats, width, e, out);
        case 6: return HorizontalRun<V, 6>(floats, width, e, out);
        default: return HorizontalRun<V, 0>(floats, width, e, out);
    }
}

template <class V>
size_t VerticalEstimates(const float *const *rows, size_t begin, size_t end,
                         const GaussianEstimate &e, uint8_t *out, uint32_t *uncertain) {
    switch (e.half) {
        case 1: return VerticalRun<V, 1>(rows, begin, end, e, out, uncertain);
        case 2: return VerticalRun<V, 2>(rows, begin, end, e, out, uncertain);
        case 3: return VerticalRun<V, 3>(rows, begin, end, e, out, uncertain);
        case 4: return VerticalRun<V, 4>(rows, begin, end, e, out, uncertain);
        case 5: return VerticalRun<V, 5>(rows, begin, end, e, out, uncertain);
        case 6: return VerticalRun<V, 6>(rows, begin, end, e, out, uncertain);
        default: return VerticalRun<V, 0>(rows, begin, end, e, out, uncertain);
    }
}

}  // namespace
}  // namespace velmora
