// Row kernels of the mean scan (see MeanBoxRows in median_mean_kernels.h), written
// once over the traits of frame/simd.h and instantiated in mean_box_sse2.cpp and
// mean_box_avx2.cpp, V::kWords lanes of 32 bits a vector.
//
// The quotient: for a window sum s < 2^24 and a count n <= 65536, s and n are exact
// floats, and the correctly rounded float quotient truncates to floor(s / n): if
// s / n = q exactly, it is q; otherwise q < s / n <= q + 1 - 1 / n with q + 1 <= 256,
// and 1 / n >= 2^-16 is more than the half unit in the last place of any float below
// 256 (at most 2^-17), so rounding can reach neither q + 1 nor fall below q. Each lane
// divides on its own, so this holds for any number of lanes. In an unnamed namespace,
// so each file has its own copy.
//
// Counts up to kMaxReciprocalMeanCount multiply instead, as a division costs several
// multiplications: q = trunc(fl(fl(s + 1/2) * r)) with r = fl(1 / n). Write s = q n + f,
// 0 <= f <= n - 1; then x = (s + 1/2) / n = q + (f + 1/2) / n lies in
// [q + 1 / (2n), q + 1 - 1 / (2n)]. s + 1/2 is exact (s <= 255 n < 2^22), and
// fl(fl(s + 1/2) * r) = x (1 + e1)(1 + e2) with |e1|, |e2| <= 2^-24, so it differs from
// x by at most x (2^-23 + 2^-48) < 256 * 2^-23 * 1.0001 < 3.1e-5, while the distance
// from x to q or to q + 1 is at least 1 / (2n) >= 1 / 16384 > 6.1e-5. The truncation
// is therefore q = floor(s / n) for every sum.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/mean_box_rows.h"
#include "filter/median_mean_kernels.h"
#include "frame/simd.h"

namespace velmora {
namespace {

template <class V>
void AccumulateRow(uint32_t *columns, uint32_t *prefix, const uint8_t *added,
                   const uint8_t *removed, size_t rowBytes, size_t lanes) {
    using I = typename V::Ints;
    constexpr size_t kVectors = V::kWidenVectors;
    constexpr size_t kStep = kVectors * V::kWords;
    size_t i = 0;
    for (; i + kStep <= rowBytes; i += kStep) {
        I change[kVectors];
        if (removed != nullptr)
            V::LoadByteDifferencesAsWords(added + i, removed + i, change);
        else
            V::LoadBytesAsWords(added + i, change);
        for (size_t k = 0; k < kVectors; ++k) {
            uint32_t *at = columns + i + k * V::kWords;
            V::Store(at, V::Add32(V::Load(at), change[k]));
        }
    }
    AccumulateColumns(columns, added, removed, i, rowBytes);
    if (prefix == nullptr) return;
    if (lanes != 4) {
        for (size_t c = 0; c < lanes; ++c) prefix[c] = 0;
        RunningSums(columns, prefix, 0, rowBytes, lanes);
        return;
    }
    // One pixel of four lanes per step, whatever the width of V; two steps a turn
    // of the loop, which is bound by the chain of additions.
    Simd128::Ints sum = Simd128::Zero();
    Simd128::Store(prefix, sum);
    size_t at = 0;
    for (; at + 8 <= rowBytes; at += 8) {
        sum = Simd128::Add32(sum, Simd128::Load(columns + at));
        Simd128::Store(prefix + at + 4, sum);
        sum = Simd128::Add32(sum, Simd128::Load(columns + at + 4));
        Simd128::Store(prefix + at + 8, sum);
    }
    if (at < rowBytes)
        Simd128::Store(prefix + at + 4, Simd128::Add32(sum, Simd128::Load(columns + at)));
}

constexpr uint32_t kMaxReciprocalMeanCount = 8192;

// The truncated quotients of the window sums at `at`: by the reciprocal `factor`
// (kByReciprocal), else divided by the count `factor`.
template <class V, bool kByReciprocal>
typename V::Ints MeanWords(const uint32_t *prefix, size_t lanes, size_t halfWidth,
                           typename V::Floats factor, size_t at) {
    const typename V::Ints sum = V::Sub32(V::Load(prefix + at + (halfWidth + 1) * lanes),
                                          V::Load(prefix + at - halfWidth * lanes));
    if constexpr (kByReciprocal)
        return V::Truncate(V::Mul(V::Add(V::ToFloats(sum), V::SetFloats(0.5F)), factor));
    else
        return V::Truncate(V::Div(V::ToFloats(sum), factor));
}

template <class V, bool kByReciprocal>
void QuotientVectors(const uint32_t *prefix, size_t lanes, size_t halfWidth, size_t begin,
                     size_t end, typename V::Floats factor, uint8_t *out) {
    // Means are at most 255: the saturating packs keep them as they are.
    const auto vector = [&](size_t at) {
        constexpr size_t w = V::kWords;
        const auto words = [&](size_t a) {
            return MeanWords<V, kByReciprocal>(prefix, lanes, halfWidth, factor, a);
        };
        V::Store(out + at, V::PackWordsToBytes(words(at), words(at + w), words(at + 2 * w),
                                               words(at + 3 * w)));
    };
    size_t at = begin;
    for (; at + V::kBytes <= end; at += V::kBytes) vector(at);
    // The last vector overlaps the one before; the sums it reads are not written here.
    if (at < end) vector(end - V::kBytes);
}

template <class V>
void QuotientsRow(const uint32_t *prefix, size_t lanes, size_t halfWidth, size_t rowBytes,
                  uint32_t count, uint8_t *out) {
    const size_t begin = halfWidth * lanes;
    const size_t end = rowBytes - halfWidth * lanes;
    if (end - begin < V::kBytes) {
        for (size_t at = begin; at < end; ++at)
            out[at] = MeanAt(prefix, lanes, halfWidth, count, at);
        return;
    }
    const auto n = static_cast<float>(count);
    if (count <= kMaxReciprocalMeanCount)
        QuotientVectors<V, true>(prefix, lanes, halfWidth, begin, end, V::SetFloats(1.0F / n), out);
    else
        QuotientVectors<V, false>(prefix, lanes, halfWidth, begin, end, V::SetFloats(n), out);
}

// The window sums of the lanes [a, a + kWords) straight from the column sums of 4-byte
// pixels, 2 * halfWidth + 1 pixels each.
template <class V>
typename V::Ints WindowSums(const uint32_t *columns, size_t halfWidth, size_t a) {
    typename V::Ints sum = V::Load(columns + a - 4 * halfWidth);
    for (size_t k = 1; k <= 2 * halfWidth; ++k)
        sum = V::Add32(sum, V::Load(columns + a - 4 * halfWidth + 4 * k));
    return sum;
}

// The window sums of the lanes [a + kWords, a + 2 kWords) from those of [a, a + kWords):
// the window moves kWords / 4 pixels to the right, taking in the columns beyond its right
// end and giving up its first ones. Sums modulo 2^32 in any order are the same.
template <class V>
typename V::Ints NextWindowSums(typename V::Ints sums, const uint32_t *columns, size_t halfWidth,
                                size_t a) {
    constexpr size_t kPixels = V::kWords / 4;
    typename V::Ints entering = V::Load(columns + a + 4 * halfWidth + 4);
    typename V::Ints leaving = V::Load(columns + a - 4 * halfWidth);
    for (size_t j = 1; j < kPixels; ++j) {
        entering = V::Add32(entering, V::Load(columns + a + 4 * halfWidth + 4 + 4 * j));
        leaving = V::Add32(leaving, V::Load(columns + a - 4 * halfWidth + 4 * j));
    }
    return V::Add32(sums, V::Sub32(entering, leaving));
}

template <class V, bool kByReciprocal>
typename V::Ints MeansOf(typename V::Ints sums, typename V::Floats factor) {
    if constexpr (kByReciprocal)
        return V::Truncate(V::Mul(V::Add(V::ToFloats(sums), V::SetFloats(0.5F)), factor));
    else
        return V::Truncate(V::Div(V::ToFloats(sums), factor));
}

// The means of a row of 4-byte pixels whose outputs [begin, end) span at least one
// vector, from the column sums alone: the window sums of each vector of lanes follow
// from those before it (NextWindowSums), a chain of one addition per vector, so no
// running sums are stored and read back. The last vector is moved back to end at end
// and starts its own chain: the window sums, and so the means, are the same.
template <class V, bool kByReciprocal>
void WindowMeanVectors(const uint32_t *columns, size_t halfWidth, size_t begin, size_t end,
                       typename V::Floats factor, uint8_t *out) {
    constexpr size_t w = V::kWords;
    const auto vector = [&](size_t at, typename V::Ints first) {
        const typename V::Ints second = NextWindowSums<V>(first, columns, halfWidth, at);
        const typename V::Ints third = NextWindowSums<V>(second, columns, halfWidth, at + w);
        const typename V::Ints fourth = NextWindowSums<V>(third, columns, halfWidth, at + 2 * w);
        V::Store(out + at, V::PackWordsToBytes(MeansOf<V, kByReciprocal>(first, factor),
                                               MeansOf<V, kByReciprocal>(second, factor),
                                               MeansOf<V, kByReciprocal>(third, factor),
                                               MeansOf<V, kByReciprocal>(fourth, factor)));
        return fourth;
    };
    size_t at = begin;
    typename V::Ints sums = WindowSums<V>(columns, halfWidth, at);
    for (;;) {
        const typename V::Ints fourth = vector(at, sums);
        if (at + 2 * V::kBytes > end) break;
        sums = NextWindowSums<V>(fourth, columns, halfWidth, at + 3 * w);
        at += V::kBytes;
    }
    at += V::kBytes;
    if (at < end) vector(end - V::kBytes, WindowSums<V>(columns, halfWidth, end - V::kBytes));
}

template <class V>
void WindowMeansRow(const uint32_t *columns, size_t halfWidth, size_t rowBytes, uint32_t count,
                    uint8_t *out) {
    const size_t begin = halfWidth * 4;
    const size_t end = rowBytes - halfWidth * 4;
    const auto n = static_cast<float>(count);
    if (count <= kMaxReciprocalMeanCount)
        WindowMeanVectors<V, true>(columns, halfWidth, begin, end, V::SetFloats(1.0F / n), out);
    else
        WindowMeanVectors<V, false>(columns, halfWidth, begin, end, V::SetFloats(n), out);
}

template <class V>
MeanBoxRows MeanBoxRowsFor() {
    return {&AccumulateRow<V>, &QuotientsRow<V>, &WindowMeansRow<V>, V::kBytes};
}

}  // namespace
}  // namespace velmora
