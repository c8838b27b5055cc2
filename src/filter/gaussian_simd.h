// The vector rows of GaussianBlurGray's single-precision estimate, written once over
// the traits of frame/simd.h and instantiated in gaussian_sse2.cpp (four columns a
// vector) and gaussian_avx2.cpp (eight): the formulas of gaussian_rows.h, the ragged
// ends by the scalar ones. In an unnamed namespace, so each file has its own copy.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
    // chains of dependent additions (the bound holds for any order of the terms). Q
    // vectors of outputs at a time, so that a weight read from memory (a run-time k)
    // serves several of them.
    const auto estimates = [&]<size_t Q>(size_t at, F(&v)[Q]) {
        F even[Q], odd[Q];
        const auto term = [&](size_t i, size_t q) {
            const float *p = floats + at + q * kLanes;
            const F w = K > 0 ? weight[i % kHeld] : V::SetFloats(e.weights[i]);
            return V::Mul(w, V::Add(V::Load(p - k + i), V::Load(p + k - i)));
        };
        // k >= 1: the odd sum starts from its first term.
        for (size_t q = 0; q < Q; ++q) {
            even[q] = V::Mul(centre, V::Load(floats + at + q * kLanes));
            odd[q] = term(0, q);
        }
        for (size_t i = 1; i < k; ++i)
            for (size_t q = 0; q < Q; ++q)
                if (i % 2 == 0)
                    odd[q] = V::Add(odd[q], term(i, q));
                else
                    even[q] = V::Add(even[q], term(i, q));
        for (size_t q = 0; q < Q; ++q) v[q] = V::Add(even[q], odd[q]);
    };
    // A known k keeps its weights in registers: two vectors one after the other
    // schedule best there; a run-time k takes four at a time.
    constexpr size_t kQ = K > 0 ? 1 : 4;
    constexpr size_t kGroups = K > 0 ? 2 : 1;
    size_t x = k;
    for (; x + kGroups * kQ * kLanes + k <= width; x += kGroups * kQ * kLanes) {
        F v[kGroups][kQ];
        for (size_t g = 0; g < kGroups; ++g) estimates(x + g * kQ * kLanes, v[g]);
        for (size_t g = 0; g < kGroups; ++g)
            for (size_t q = 0; q < kQ; ++q) V::Store(out + x + (g * kQ + q) * kLanes, v[g][q]);
    }
    for (; x + kLanes + k <= width; x += kLanes) {
        F v[1];
        estimates(x, v);
        V::Store(out + x, v[0]);
    }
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
    const auto estimates = [&]<size_t Q>(size_t at, F(&v)[Q]) {
        F even[Q], odd[Q];
        const float *middle = K > 0 ? row[k] : rows[k];
        const auto terms = [&](size_t i, const auto &add) {
            const float *above = K > 0 ? row[i % (2 * kHeld + 1)] : rows[i];
            const float *below = K > 0 ? row[(2 * k - i) % (2 * kHeld + 1)] : rows[2 * k - i];
            const F w = K > 0 ? weight[i % kHeld] : V::SetFloats(e.weights[i]);
            for (size_t q = 0; q < Q; ++q) {
                const size_t c = at + q * kLanes;
                add(q, V::Mul(w, V::Add(V::Load(above + c), V::Load(below + c))));
            }
        };
        for (size_t q = 0; q < Q; ++q) even[q] = V::Mul(centre, V::Load(middle + at + q * kLanes));
        terms(0, [&](size_t q, F t) { odd[q] = t; });
        for (size_t i = 1; i < k; ++i)
            if (i % 2 == 0)
                terms(i, [&](size_t q, F t) { odd[q] = V::Add(odd[q], t); });
            else
                terms(i, [&](size_t q, F t) { even[q] = V::Add(even[q], t); });
        for (size_t q = 0; q < Q; ++q) v[q] = V::Add(even[q], odd[q]);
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
    // Four vectors at a time, their truncations packed into one store of kBytes bytes
    // (the certain ones are 0 .. 255, so the saturation of the packs keeps them).
    constexpr size_t kQ = K > 0 ? 1 : 4;
    constexpr size_t kGroups = 4 / kQ;
    size_t x = begin;
    for (; x + 4 * kLanes <= end; x += 4 * kLanes) {
        F v[kGroups][kQ];
        for (size_t g = 0; g < kGroups; ++g) estimates(x + g * kQ * kLanes, v[g]);
        I high[4];
        unsigned m = 0;
        for (size_t j = 0; j < 4; ++j) {
            const F value = v[j / kQ][j % kQ];
            const I lowInt = V::Truncate(V::Sub(value, bound));
            high[j] = V::Truncate(V::Add(value, bound));
            m |= (~V::MaskBits32(V::Eq32(lowInt, high[j])) & kAllLanes) << (j * kLanes);
        }
        V::Store(out + x, V::PackWordsToBytes(high[0], high[1], high[2], high[3]));
        if (m != 0) list(x, m);
    }
    for (; x + kLanes <= end; x += kLanes) {
        F v[1];
        estimates(x, v);
        list(x, store(x, v[0]));
    }
    for (; x < end; ++x)
        if (!CertifiedByte(VerticalEstimateAt(rows, x, e), e.bound, out + x))
            uncertain[count++] = static_cast<uint32_t>(x);
    return count;
}

template <class V>
void HorizontalEstimates(const uint8_t *row, size_t width, const GaussianEstimate &e, uint8_t *copy,
                         float *floats, float *out) {
    // The row read once: each vector of bytes copied and converted while it is at hand.
    size_t x = 0;
    for (; x + V::kBytes <= width; x += V::kBytes) {
        V::Store(copy + x, V::Load(row + x));
        for (size_t j = 0; j < V::kBytes; j += V::kWords)
            V::Store(floats + x + j, V::ToFloats(V::LoadBytesAsWords(row + x + j)));
    }
    std::memcpy(copy + x, row + x, width - x);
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
