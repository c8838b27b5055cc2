// The vector kernel of the Sobel magnitude, written once over the traits of
// frame/simd.h and instantiated in sobel_sse2.cpp and sobel_avx2.cpp: V::kWords
// entries at a time in single precision, certified against the double formula.
//
// For |gx|, |gy| <= 1020 the sum of squares s is below 2^22, so s, 4s and the squares
// of odd numbers up to 2 * 1443 + 1 are exact in float. The double formula rounds half
// up: it gives the r with (r - 1/2)^2 <= s < (r + 1/2)^2, since sqrt(s) is never
// within a double rounding of a half (s would be k^2 + k + 1/4). A float square root
// gives a candidate at most one away from r, and the exact test
// (2r - 1)^2 <= 4s < (2r + 1)^2 then moves it to r. Nothing here depends on the
// number of lanes. In an unnamed namespace, so each file has its own copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/sobel_magnitude.h"
#include "frame/simd.h"

namespace velmora {
namespace {

// The rounded root r of each lane of `sum`, a sum of squares of two values within
// +-1020 held exactly as a float.
template <class V>
typename V::Ints RoundedRootOf(typename V::Floats sum) {
    using F = typename V::Floats;
    using I = typename V::Ints;
    const F half = V::SetFloats(0.5F);
    const F one = V::SetFloats(1.0F);
    const F four = V::SetFloats(4.0F);
    const I guess = V::Truncate(V::Add(V::Sqrt(sum), half));
    const F twice = V::Add(V::ToFloats(guess), V::ToFloats(guess));
    // For a guess of 0 (only s = 0) the lower bound is 0, not (-1)^2.
    const F below = V::Max(V::Sub(twice, one), V::ZeroFloats());
    const F above = V::Add(twice, one);
    const F sum4 = V::Mul(sum, four);
    // All-ones masks: -1 where the guess is one too large, and where too small.
    const I tooLarge = V::Less(sum4, V::Mul(below, below));
    const I tooSmall = V::GreaterEqual(sum4, V::Mul(above, above));
    return V::Sub32(V::Add32(guess, tooLarge), tooSmall);
}

// Entries [0, count - count % V::kWords); returns how many it did.
template <class V>
size_t SobelMagnitudeVectors(const int32_t *dx, const int32_t *dy, size_t count,
                             int32_t *magnitude) {
    using F = typename V::Floats;
    size_t i = 0;
    for (; i + V::kWords <= count; i += V::kWords) {
        const F x = V::ToFloats(V::Load(dx + i));
        const F y = V::ToFloats(V::Load(dy + i));
        V::Store(magnitude + i, RoundedRootOf<V>(V::Add(V::Mul(x, x), V::Mul(y, y))));
    }
    return i;
}

}  // namespace
}  // namespace velmora
